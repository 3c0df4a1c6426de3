// Stand-ins for the table-editing services that fields and locks call (audit
// writer, actor, row recount, row-id set, adding a column, refreshing
// dependent columns). They do the least
// those callers rely on; delete this file when the editing subsystem's own
// definitions land.
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"

namespace db {

// An override counts only if text is left after trimming: override "  " with identity " Ana "
// gives "Ana", and "You" when both are blank.
std::string DbInner::actor() {
  if (actor_override) {
    auto t = kelvra::trimmed(*actor_override);
    if (!t.empty()) return t;
  }
  auto n = kelvra::trimmed(identity_name);
  return n.empty() ? "You" : n;
}

void DbInner::audit_full(const std::string& dsid, const std::string& tname, const std::string& action,
                         const std::string& detail, std::optional<int64_t> rid, std::optional<size_t> col,
                         std::nullopt_t) noexcept {
  // Leaving before the counter moves means a trial uses up no audit number.
  if (trial_mode) return;
  uint64_t s = ++audit_seq;
  try {
    conn->query(
        "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail, rid, col, uid, account, changes, "
        "changed_n) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {static_cast<int64_t>(s), now_ts(), actor(), dsid, tname, action, detail,
         rid ? duck::Bind(*rid) : duck::Bind(std::monostate{}),
         col ? duck::Bind(static_cast<int64_t>(*col)) : duck::Bind(std::monostate{}),
         install_id + ":" + std::to_string(s), account_email, std::monostate{}, std::monostate{}});
  } catch (const std::exception&) {
  }
  // Stored even when the insert failed: the number is already spent, so a failed entry leaves a
  // gap and its number isn't handed out again.
  try_set_kv("audit_seq", std::to_string(s));
}

void DbInner::refresh_rows(size_t pos) {
  // The new count is set before the recompute, so it stays in place if that step reports an error
  // and this throws.
  datasets.at(pos).info.rows = static_cast<uint64_t>(count_table(*conn, datasets.at(pos).tbl));
  if (auto e = recompute_template(pos)) throw kelvra::UserError(*e);
}

void DbInner::fill_rid_set(const std::vector<int64_t>& rids) {
  // Replacing the table clears the ids of the previous call; an empty list leaves an empty set.
  conn->exec("CREATE OR REPLACE TEMP TABLE __ridset(rid BIGINT);");
  duck::Appender ap(*conn, "__ridset");
  for (int64_t r : rids) {
    ap.i64(r);
    ap.end_row();
  }
  ap.close();
}

void rollups_after_change(DbInner&, size_t) {}

DatasetInfo DbInner::add_column(const std::string& id, size_t pos, const std::string& name) {
  size_t i = idx(id);
  Dataset& d = datasets[i];
  // Checked before the ALTER, so a refusal leaves both the table and its column list untouched.
  if (auto e = check_structure(d.info.name, std::nullopt)) throw kelvra::UserError(*e);
  // The engine appends the column last; `pos` orders only the column list. Existing rows get ''
  // rather than NULL.
  conn->exec("ALTER TABLE " + qident(d.tbl) + " ADD COLUMN " + qident(name) + " VARCHAR DEFAULT ''");
  ColumnInfo c;
  c.name = name;
  // A position past the end is clamped: with 3 columns, 9 becomes 3 and appends.
  d.info.columns.insert(d.info.columns.begin() + static_cast<long>(std::min(pos, d.info.columns.size())), c);
  persist_meta();
  audit_full(d.info.id, d.info.name, "Added column", name, std::nullopt, std::nullopt, std::nullopt);
  return d.info;
}

}  // namespace db
