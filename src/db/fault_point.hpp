// Named points between two writes that must land together, where a test can stop the process.
#pragma once
#include <functional>
#include <string_view>

namespace db {

// Does nothing unless a test set a hook; the kill tests stop the process
// here to show that what a command wrote is all there or not at all.
void fault_point(std::string_view where);
void set_fault_hook(std::function<void(std::string_view)> hook);

}  // namespace db
