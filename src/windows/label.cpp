// The checks of side-window labels and of labels granted the bridge.
#include "windows/label.hpp"

namespace windows {

bool valid_side_label(std::string_view label) {
  if (label.size() < 2 || label.size() > 40 || !label.starts_with("w-")) return false;
  for (char c : label) {
    bool ok = c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ok) return false;
  }
  return true;
}

bool granted_label(std::string_view label) { return label == "main" || label.starts_with("w-"); }

}  // namespace windows
