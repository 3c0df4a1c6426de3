// Where a command's time goes: named phases timed on this thread, kept only while a benchmark listens.
#pragma once
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kelvra::phases {

// From now on this thread's phases are kept (or, with false, no longer).
void listen(bool on);
bool listening();
// Adds ms to the phase's total on this thread.
void add(const char* name, double ms);
// The phases kept since the last take, in the order first seen, and starts afresh.
std::vector<std::pair<std::string, double>> take();

// Times its own scope as one phase; costs one test when nobody listens.
class Phase {
 public:
  explicit Phase(const char* name) : name_(name), t0_(listening() ? Clock::now() : Clock::time_point{}) {}
  ~Phase() { stop(); }
  // Ends the phase before its scope does.
  void stop() {
    if (t0_ == Clock::time_point{}) return;
    add(name_, std::chrono::duration<double, std::milli>(Clock::now() - t0_).count());
    t0_ = {};
  }
  Phase(const Phase&) = delete;
  Phase& operator=(const Phase&) = delete;

 private:
  using Clock = std::chrono::steady_clock;
  const char* name_;
  Clock::time_point t0_;
};

}  // namespace kelvra::phases
