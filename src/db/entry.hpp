#pragma once
// How a table command runs: the calling window's workspace database, locked
// for the whole body. A refusal (a sentence or a database message) leaves the
// workspace sound, so it is carried out of the lock instead of poisoning it;
// anything else unwinds through the lock and poisons it.
#include <optional>
#include <string>
#include <utility>

#include "db/automations/automations.hpp"
#include "dispatch/command.hpp"
#include "duck/duck.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"

namespace db {

template <class F>
auto with_db(const kelvra::DbRef& ref, F&& body) -> decltype(body(std::declval<DbInner&>())) {
  using R = decltype(body(std::declval<DbInner&>()));
  std::optional<std::string> refusal;
  std::optional<R> out;
  {
    auto lock = ref->lock();
    try {
      out.emplace(body(*lock));
    } catch (const kelvra::UserError& e) {
      refusal = e.what();
    } catch (const duck::Error& e) {
      refusal = e.what();
    }
  }
  if (refusal) throw kelvra::UserError(*refusal);
  return std::move(*out);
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
