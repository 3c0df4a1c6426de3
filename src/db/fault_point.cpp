// The test hook behind the named fault points.
#include "db/fault_point.hpp"

#include <utility>

namespace db {

namespace {

std::function<void(std::string_view)>& hook() {
  static std::function<void(std::string_view)> h;
  return h;
}

}  // namespace

void fault_point(std::string_view where) {
  if (auto& h = hook()) h(where);
}

void set_fault_hook(std::function<void(std::string_view)> h) { hook() = std::move(h); }

}  // namespace db
