// Phase totals and the longest lock hold of a team cycle, appended to the file KELVRA_TEAM_TRACE names.
#include "team/trace.hpp"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace db::team::trace {

namespace {

struct Totals {
  std::vector<std::pair<std::string, double>> phases;  // in the order first met
  double longest_hold = 0;
  int holds = 0;
};

thread_local Totals t_totals;

const char* file() {
  static const char* f = [] {
    const char* v = getenv("KELVRA_TEAM_TRACE");
    return v && *v ? v : nullptr;
  }();
  return f;
}

}  // namespace

bool on() { return file() != nullptr; }

void add(const char* phase, double ms) {
  if (!on()) return;
  for (auto& [name, total] : t_totals.phases)
    if (name == phase) {
      total += ms;
      return;
    }
  t_totals.phases.emplace_back(phase, ms);
}

void held(double ms) {
  if (!on()) return;
  t_totals.longest_hold = std::max(t_totals.longest_hold, ms);
  add(("hold " + std::to_string(++t_totals.holds)).c_str(), ms);
}

void flush() {
  if (!on()) return;
  {
    std::ofstream out(file(), std::ios::app);
    for (const auto& [name, ms] : t_totals.phases) out << "phase " << name << " " << ms << "\n";
    out << "lock_hold_ms " << t_totals.longest_hold << "\n";
  }
  t_totals = Totals{};
}

}  // namespace db::team::trace
