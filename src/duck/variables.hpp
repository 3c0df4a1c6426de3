// Values a big statement reads as session variables instead of "?" placeholders.
#pragma once
#include <string>
#include <vector>

#include "duck/duck.hpp"

namespace duck {

// The engine plans a statement with placeholders twice, first without their values and again with them
// (so filters on them reach the table scan), every time it runs. A statement whose plan is dear (the
// money reader's SQL form) pays that twice. Each value here is set by a small statement of its own,
// still bound, and read by the big one as a constant, which is planned once.
class Variables {
 public:
  explicit Variables(Connection& con) : con_(con) {}
  // Unsets them; where that fails (an aborted transaction) they stay, unread: names are never reused.
  ~Variables();
  Variables(const Variables&) = delete;
  Variables& operator=(const Variables&) = delete;

  // Sets a new variable to the value and answers the SQL text that reads it.
  std::string add(const Bind& value);

 private:
  Connection& con_;
  std::vector<std::string> names_;
};

}  // namespace duck
