// Window labels: what a side window's label may be, and which labels get the bridge.
#pragma once
#include <string_view>

namespace windows {

// "w-" then 0 to 38 of "-", ASCII digits and letters (2 to 40 bytes in all).
bool valid_side_label(std::string_view label);

// Windows whose page may use the bridge and the shell's services: "main" and "w-*".
bool granted_label(std::string_view label);

}  // namespace windows
