// How a command runs on a workspace (its database locked for the whole body),
// and how settings commands treat a stored setting that no longer reads.
#pragma once
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "dispatch/command.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"

namespace db {

// The lock poisons only on a fault; a refusal (a sentence or a database
// message) passes out as the answer and leaves the workspace usable.
template <class F>
auto with_db(const kelvra::DbRef& ref, F&& body) -> std::invoke_result_t<F, DbInner&> {
  using R = std::invoke_result_t<F, DbInner&>;
  auto lock = ref->lock();
  const HeldSettings held(*lock);
  // Before: the tables written below carry their clocks out. After: so do tables
  // the body made, wherever their descriptions go next.
  clock_tables(*lock);
  if constexpr (std::is_void_v<R>) {
    std::forward<F>(body)(*lock);
    clock_tables(*lock);
  } else {
    R out = std::forward<F>(body)(*lock);
    clock_tables(*lock);
    return out;
  }
}

// The calling window's workspace (the dispatcher has set the label).
template <class F>
kelvra::Json with_here(dispatch::Call& c, F&& body) {
  return with_db(c.state.db_here(), std::forward<F>(body));
}

// The stored text of a setting that is about to be changed: nothing when the
// key is missing; a refusal when it can't be read, so a change never saves a
// fresh record over settings that are only unreadable.
std::optional<std::string> setting_for_change(DbInner& db, const std::string& key, const std::string& what);
// The refusal for a stored setting whose text does not read.
[[noreturn]] void refuse_unreadable(const std::string& what, const std::string& detail);

}  // namespace db
