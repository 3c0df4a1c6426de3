// Session variables set from bound values, unset when done.
#include "duck/variables.hpp"

#include <atomic>

namespace duck {

std::string Variables::add(const Bind& value) {
  // A variable's type is fixed as it is set, and NULL's would not fit where text is compared;
  // the literal takes its type from where it stands, as a bound NULL does.
  if (std::holds_alternative<std::monostate>(value)) return "NULL";
  static std::atomic<unsigned long long> next{0};
  // Our own name, letters and digits only, so it is written as it is.
  std::string name = "__bound_" + std::to_string(++next);
  con_.query("SET VARIABLE " + name + " = ?", {value});
  names_.push_back(name);
  return "getvariable('" + name + "')";
}

Variables::~Variables() {
  for (const auto& n : names_) {
    try {
      con_.exec("RESET VARIABLE " + n);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace duck
