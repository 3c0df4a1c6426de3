// Where a team cycle's time goes: phase times and the longest workspace-lock hold, written for the benchmark.
#pragma once
#include <chrono>

namespace db::team::trace {

// True when KELVRA_TEAM_TRACE names a file; read once.
bool on();
// Adds ms to the phase's total for the cycle running on this thread.
void add(const char* phase, double ms);
// Keeps the longest workspace-lock hold of the cycle.
void held(double ms);
// Appends "phase <name> <ms>" lines and "lock_hold_ms <ms>" to the file, then starts afresh.
void flush();

// Times its own scope as one phase.
class Phase {
 public:
  explicit Phase(const char* name) : name_(name), t0_(on() ? std::chrono::steady_clock::now() : Clock::time_point{}) {}
  ~Phase() {
    if (t0_ != Clock::time_point{}) add(name_, std::chrono::duration<double, std::milli>(Clock::now() - t0_).count());
  }
  Phase(const Phase&) = delete;
  Phase& operator=(const Phase&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  const char* name_;
  Clock::time_point t0_;
};

}  // namespace db::team::trace
