// A row-changing edit run between the automation hooks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "automations/hooks.hpp"
#include "db/db_inner.hpp"
#include "db/whole_change.hpp"

namespace db {

// auto_end runs only after the edit succeeded, and when automations were armed
// the edit and what they write land as one change: a kill keeps both or neither.
// The rules' writes keep undo steps of their own, so a first undo takes back what
// they wrote and the next the edit, as with a person's own changes.
template <class F>
DatasetInfo with_automations(
    DbInner& db, const std::string& id, const std::vector<std::pair<int64_t, size_t>>& cells, F&& edit) {
  auto before = auto_begin(db, id, cells);
  if (!before) return edit();
  WholeChange change(db);
  DatasetInfo info = edit();
  auto_end(db, before);
  change.commit();
  for (const auto& d : db.datasets)
    if (d.info.id == id) return d.info;
  return info;
}

}  // namespace db
