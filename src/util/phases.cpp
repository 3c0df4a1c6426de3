// Phase times kept per thread for the benchmarks.
#include "util/phases.hpp"

namespace kelvra::phases {

namespace {
thread_local bool t_on = false;
thread_local std::vector<std::pair<std::string, double>> t_kept;
}  // namespace

void listen(bool on) { t_on = on; }
bool listening() { return t_on; }

void add(const char* name, double ms) {
  if (!t_on) return;
  // A linear search keeps first-seen order: adding a 2, b 1, a 3 leaves a 5, b 1.
  for (auto& [n, total] : t_kept)
    if (n == name) {
      total += ms;
      return;
    }
  t_kept.emplace_back(name, ms);
}

std::vector<std::pair<std::string, double>> take() {
  auto out = std::move(t_kept);
  // A moved-from vector has unspecified contents; clearing it makes the next round start empty.
  t_kept.clear();
  return out;
}

}  // namespace kelvra::phases
