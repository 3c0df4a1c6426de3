// Which columns of a CSV export hold a character a reader could take for the
// dialect, noted by the engine as it writes the rows, with no pass of its own.
#pragma once
#include <cstdint>
#include <string>

#include "duck/duck.hpp"

namespace db {

class DialectMarks {
 public:
  DialectMarks(duck::Connection& c, size_t columns);
  ~DialectMarks();
  DialectMarks(const DialectMarks&) = delete;
  DialectMarks& operator=(const DialectMarks&) = delete;

  // expr unchanged, noted as column col's values while the statement runs.
  std::string note(size_t col, const std::string& expr) const;
  // Did any value of the column hold ';', '|', a tab or a single quote?
  bool marked(size_t col) const;

 private:
  int64_t number_;
};

}  // namespace db
