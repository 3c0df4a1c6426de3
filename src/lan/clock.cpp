// The LAN clock and its test replacement.
#include "lan/clock.hpp"

#include <chrono>
#include <mutex>

namespace lan {

namespace {
std::mutex& clock_m() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static auto* m = new std::mutex;
  return *m;
}
std::function<int64_t()>& clock_fn() {
  static auto* f = new std::function<int64_t()>;
  return *f;
}
}  // namespace

int64_t now() {
  {
    std::lock_guard<std::mutex> g(clock_m());
    // Runs with the lock held, so the test clock must not call now() or set_clock_for_testing.
    if (clock_fn()) return clock_fn()();
  }
  auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A system clock set before 1970 gives 0.
  return s.count() < 0 ? 0 : s.count();
}

void set_clock_for_testing(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> g(clock_m());
  clock_fn() = std::move(clock);
}

}  // namespace lan
