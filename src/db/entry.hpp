#pragma once
// How a command runs on a workspace: its database locked for the whole body.
// The lock poisons only on a fault; a refusal (a sentence or a database
// message) passes out as the answer and leaves the workspace usable.
#include <string>
#include <type_traits>
#include <utility>

#include "db/automations/automations.hpp"
#include "dispatch/command.hpp"
#include "store/app_state.hpp"

namespace db {

template <class F>
auto with_db(const kelvra::DbRef& ref, F&& body) -> std::invoke_result_t<F, DbInner&> {
  auto lock = ref->lock();
  return std::forward<F>(body)(*lock);
}

// The calling window's workspace (the dispatcher has set the label).
template <class F>
kelvra::Json with_here(dispatch::Call& c, F&& body) {
  return with_db(c.state.db_here(), std::forward<F>(body));
}

// A row-changing edit between the automation hooks: auto_end runs only after
// the edit succeeded, and when automations were armed the reply is the table
// as they left it.
template <class F>
DatasetInfo with_automations(DbInner& db, const std::string& id, const std::vector<std::pair<int64_t, size_t>>& cells,
                             F&& edit) {
  auto before = auto_begin(db, id, cells);
  DatasetInfo info = edit();
  auto_end(db, before);
  if (before) {
    for (const auto& d : db.datasets)
      if (d.info.id == id) return d.info;
  }
  return info;
}

}  // namespace db
