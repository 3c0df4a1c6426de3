// The calling window's label for the length of one synchronous command, on the
// thread that runs it. Unset means the main window.
#pragma once
#include <optional>
#include <string>

namespace db {

using Label = std::optional<std::string>;

// Sets the label and returns the previous value, which restore_here puts back.
Label set_here(Label label);
void restore_here(Label previous);
const Label& here();

// Sets on construction, restores on every way out.
class HereGuard {
 public:
  explicit HereGuard(Label label) : prev_(set_here(std::move(label))) {}
  ~HereGuard() { restore_here(std::move(prev_)); }
  HereGuard(const HereGuard&) = delete;
  HereGuard& operator=(const HereGuard&) = delete;

 private:
  Label prev_;
};

}  // namespace db
