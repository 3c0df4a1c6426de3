// Closing a table hides its tab without deleting anything; other kinds of
// table (comparisons) are deleted instead.
#include "db/db_inner.hpp"

namespace db {

void DbInner::close(const std::string& id) {
  for (size_t i = 0; i < datasets.size(); ++i) {
    if (datasets[i].info.id != id) continue;
    if (datasets[i].info.kind == "data") {
      closed.insert(id);
      persist_closed();
      audit_at(i, "Closed table", datasets[i].info.name);
    } else {
      drop_dataset(i);
    }
    return;
  }
}

DatasetInfo DbInner::reopen(const std::string& id) {
  size_t pos = idx(id);
  closed.erase(id);
  persist_closed();
  audit_at(pos, "Reopened table", datasets[pos].info.name);
  return datasets[pos].info;
}

}  // namespace db
