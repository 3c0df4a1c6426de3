#pragma once
// Settings commands: how they run on the calling window's workspace, and how
// they treat a stored setting that no longer reads.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "db/entry.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"

namespace db {

// The stored text of a setting that is about to be changed: nothing when the
// key is missing; a refusal when it can't be read, so a change never saves a
// fresh record over settings that are only unreadable.
std::optional<std::string> setting_for_change(DbInner& db, const std::string& key, const std::string& what);
// The refusal for a stored setting whose text does not read.
[[noreturn]] void refuse_unreadable(const std::string& what, const std::string& detail);

}  // namespace db
