// The least form of adding a column, which field_add needs; the column
// commands with their undo steps replace it.
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"

namespace db {

DatasetInfo DbInner::add_column(const std::string& id, size_t pos, const std::string& name) {
  size_t i = idx(id);
  Dataset& d = datasets[i];
  if (auto e = check_structure(d.info.name, std::nullopt)) throw kelvra::UserError(*e);
  conn->exec("ALTER TABLE " + qident(d.tbl) + " ADD COLUMN " + qident(name) + " VARCHAR DEFAULT ''");
  ColumnInfo c;
  c.name = name;
  d.info.columns.insert(d.info.columns.begin() + static_cast<long>(std::min(pos, d.info.columns.size())), c);
  persist_meta();
  audit_full(d.info.id, d.info.name, "Added column", name, std::nullopt, std::nullopt, std::nullopt);
  return d.info;
}

}  // namespace db
