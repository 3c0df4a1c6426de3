// The LAN code's one clock: whole Unix seconds, replaceable by tests that need to stand at 120 or 181 seconds.
#pragma once
#include <cstdint>
#include <functional>

namespace lan {

// 0 when the system clock reads before 1970.
int64_t now();
// An empty function puts the system clock back.
void set_clock_for_testing(std::function<int64_t()> clock);

}  // namespace lan
