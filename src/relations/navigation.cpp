// Moving along links: the record behind a link value, the rows that point at a
// record, and how many rows a deletion would leave pointing nowhere.
#include <algorithm>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "relations/relations_impl.hpp"
#include "store/workspace_call.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Keys are compared as text, so the two ends of a link may have different column types.
std::string cast(const std::string& col) { return "CAST(" + qident(col) + " AS VARCHAR)"; }

// The order is that of d.info.columns, and callers pair values with names by index, so the two
// must stay in step. A table without columns gives NULL, which keeps the SELECT valid.
std::string column_list(const Dataset& d) {
  std::string s;
  for (const auto& c : d.info.columns) s += (s.empty() ? "" : ", ") + cast(c.name);
  return s.empty() ? "NULL" : s;
}

// Shows the record behind one link value. Unlike link_backrefs, which passes over links it can't
// follow, this throws a sentence for each thing that is missing, since the user asked for one
// particular record.
Json link_peek(DbInner& db, const std::string& from_table, const std::string& from_column, const std::string& raw) {
  Relationships rel = relationships(db);
  const Link* l = link_of(rel, from_table, from_column);
  if (!l) throw UserError("That column isn't linked to anything.");
  Dataset* to = find_table(db, l->to_table);
  if (!to) throw UserError(q(l->to_table) + " isn't open in this workspace, so there's nothing to show.");
  if (!has_column(*to, l->to_column))
    throw UserError("The link points at a column that's no longer in " + q(l->to_table) + ".");
  std::string key = kelvra::trimmed(raw);
  std::string where = " WHERE " + cast(l->to_column) + " = " + sql_str(key);
  // The count is taken apart from the row read below, so `matches` can tell that a key is shared:
  // with 3 matching rows the fields come from the first by __ord and `matches` is 3.
  int64_t n = db.conn->query("SELECT COUNT(*) FROM " + qident(to->tbl) + where).i64(0, 0);
  if (n == 0) throw UserError("No row in " + q(l->to_table) + " has " + key + ".");
  auto r =
      db.conn->query("SELECT " + column_list(*to) + " FROM " + qident(to->tbl) + where + " ORDER BY __ord LIMIT 1");
  Json fields = Json::array();
  // The key stands in as the label until the label column turns up with a non-blank value, so a
  // record with an empty or missing label still has something to show.
  std::string label = key, lc = label_column(*l);
  const auto& cols = to->info.columns;
  for (size_t i = 0; i < cols.size(); ++i) {
    std::string v = r.rows() ? r.opt_text(0, i).value_or("") : "";
    if (cols[i].name == lc && !kelvra::trim_white(v).empty()) label = v;
    fields.push_back(Json{{"name", cols[i].name}, {"value", v}});
  }
  return Json{{"table", l->to_table}, {"key", key}, {"label", label}, {"fields", fields}, {"matches", n}};
}

Json link_backrefs(DbInner& db, const std::string& table, const std::string& raw, std::optional<int64_t> limit) {
  // No limit gives 200, 0 becomes 1 and 9000 becomes 5000.
  int64_t lim = std::clamp<int64_t>(limit.value_or(200), 1, 5000);
  Relationships rel = relationships(db);
  std::string key = sql_str(kelvra::trimmed(raw));
  Json out = Json::array();
  // Each usable link into the table gives its own entry, so a table with two columns linking here
  // appears twice. Links without matching rows are listed too, with no rows and a total of 0.
  for (const auto& l : rel.links) {
    if (l.to_table != table || l.broken) continue;
    Dataset* from = find_table(db, l.from_table);
    if (!from || !has_column(*from, l.from_column)) continue;
    std::string where = " WHERE " + cast(l.from_column) + " = " + key;
    // The total ignores the limit: 300 matching rows with the default limit give 200 rows and a
    // total of 300.
    int64_t n = db.conn->query("SELECT count(*) FROM " + qident(from->tbl) + where).i64(0, 0);
    Json rows = Json::array();
    if (n > 0) {
      auto r = db.conn->query("SELECT " + column_list(*from) + " FROM " + qident(from->tbl) + where +
                              " ORDER BY __ord LIMIT " + std::to_string(lim));
      for (size_t i = 0; i < r.rows(); ++i) {
        Json row = Json::array();
        // Cells follow the order of `columns` in the same entry, and nulls become empty text.
        for (size_t k = 0; k < from->info.columns.size(); ++k) row.push_back(r.opt_text(i, k).value_or(""));
        rows.push_back(std::move(row));
      }
    }
    Json cols = Json::array();
    for (const auto& c : from->info.columns) cols.push_back(c.name);
    out.push_back(
        Json{{"table", l.from_table}, {"via_column", l.from_column}, {"columns", cols}, {"rows", rows}, {"total", n}});
  }
  return out;
}

// Reads the keys out of the rows about to go, so it must be asked before they are deleted. It
// changes nothing itself.
Json delete_impact(DbInner& db, const std::string& id, const std::vector<int64_t>& rids) {
  Json out = Json::array();
  // Without row ids the condition would be IN (), which isn't valid SQL.
  if (rids.empty()) return out;
  const Dataset& t = db.datasets[db.idx(id)];
  Relationships rel = relationships(db);
  std::string list;
  for (auto r : rids) list += (list.empty() ? "" : ", ") + std::to_string(r);
  for (const auto& l : rel.links) {
    // t.info.name is what links store, while t.tbl is the name used in the queries; the two aren't
    // interchangeable.
    if (l.to_table != t.info.name || l.broken || !has_column(t, l.to_column)) continue;
    Dataset* from = find_table(db, l.from_table);
    if (!from || !has_column(*from, l.from_column)) continue;
    // Asked for each link, because different links may point at different columns of this table.
    auto keys = db.conn->query(
        "SELECT DISTINCT " + cast(l.to_column) + " FROM " + qident(t.tbl) + " WHERE __rid IN (" + list + ")");
    std::string klist;
    for (size_t i = 0; i < keys.rows(); ++i) {
      // Null and blank keys are left out, as a blank one would count every row whose link cell is
      // simply empty. Keys of null, " " and "A7" leave only 'A7'.
      if (keys.is_null(i, 0)) continue;
      std::string k = kelvra::trimmed(keys.text(i, 0));
      if (!k.empty()) klist += (klist.empty() ? "" : ", ") + sql_str(k);
    }
    // No usable key means nothing can point at these rows through this link, and an empty IN list
    // would fail.
    if (klist.empty()) continue;
    int64_t n = db.conn
                    ->query("SELECT count(*) FROM " + qident(from->tbl) + " WHERE " + cast(l.from_column) + " IN (" +
                            klist + ")")
                    .i64(0, 0);
    // Only links with rows affected are reported, so an empty answer means no counted row holds a
    // key of the deleted ones.
    if (n > 0) out.push_back(Json{{"table", l.from_table}, {"via_column", l.from_column}, {"total", n}});
  }
  return out;
}

// The key is the cell's value as text; link_peek trims it before comparing.
const dispatch::Register r_link_peek{{.name = "link_peek",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("fromTable"), dispatch::arg<std::string>("fromColumn"),
        dispatch::arg<std::string>("key")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        return link_peek(db, c.args.get<std::string>("fromTable"), c.args.get<std::string>("fromColumn"),
            c.args.get<std::string>("key"));
      });
    }}};

// Here the key belongs to the table being pointed at, the reverse of link_peek, which starts from
// the column that holds the link.
const dispatch::Register r_link_backrefs{{.name = "link_backrefs",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("key"), dispatch::opt<int64_t>("limit")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        return link_backrefs(
            db, c.args.get<std::string>("table"), c.args.get<std::string>("key"), c.args.opt<int64_t>("limit"));
      });
    }}};

// Takes the table's id and not its name, unlike the other two commands here.
const dispatch::Register r_delete_impact{{.name = "delete_impact",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::vector<int64_t>>("rids")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        return delete_impact(db, c.args.get<std::string>("id"), c.args.get<std::vector<int64_t>>("rids"));
      });
    }}};

}  // namespace

}  // namespace db
