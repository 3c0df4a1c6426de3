// Semantic versions read strictly and put in order (build metadata ignored).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// <0, 0 or >0 as a is older than, equal to or newer than b; nullopt when either is not a version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace updater
