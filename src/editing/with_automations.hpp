// A row-changing edit run between the automation hooks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "automations/hooks.hpp"
#include "db/db_inner.hpp"

namespace db {

// auto_end runs only after the edit succeeded, and when automations were armed
// the reply is the table as they left it.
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
