// Counting matches of a text in every other workspace of the account without
// opening them as workspaces.
#include <algorithm>

#include "db/model.hpp"
#include "db/filters.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "store/app_state.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"

namespace fs = std::filesystem;

namespace db {

namespace {

using kelvra::Json;

struct TableHit {
  std::string dsid;
  std::string name;
  uint64_t hits = 0;
};

struct WorkspaceHit {
  std::string id;
  std::string name;
  std::vector<TableHit> tables;
};

template <class V>
void fields(V& v, TableHit& t) {
  v.req("dsid", t.dsid);
  v.req("name", t.name);
  v.req("hits", t.hits);
}
KELVRA_JSON_WRITER(TableHit)

template <class V>
void fields(V& v, WorkspaceHit& w) {
  v.req("id", w.id);
  v.req("name", w.name);
  v.req("tables", w.tables);
}
KELVRA_JSON_WRITER(WorkspaceHit)

std::vector<TableHit> search_one(duck::Connection& c, const std::string& query) {
  std::vector<TableHit> out;
  // The list of tables comes from the searched database's own __meta, so the workspace needs no
  // slot and no window to be counted.
  duck::Result meta = c.query("SELECT dsid, name, tbl, columns FROM __meta");
  for (size_t r = 0; r < meta.rows(); ++r) {
    // The columns are read by position: 0 is dsid, 1 name, 2 tbl, 3 columns. A row with a null in
    // one of the four can't be named or searched and is skipped.
    if (meta.is_null(r, 0) || meta.is_null(r, 1) || meta.is_null(r, 2) || meta.is_null(r, 3)) continue;
    std::vector<ColumnInfo> cols;
    try {
      kelvra::read_value(kelvra::parse_strict(meta.text(r, 3)), cols);
    } catch (const std::exception&) {
      // Without its column list every row would count as a hit: leave the table out.
      continue;
    }
    // An empty filter has no condition to add, and the count below would then return the whole
    // table as hits.
    Frag filter = where_clause(cols, query);
    if (filter.empty()) continue;
    // A count that throws drops this one table; the tables after it are still searched.
    try {
      int64_t n = c.query("SELECT count(*) FROM " + qident(meta.text(r, 2)) + filter.sql, filter.binds).i64(0, 0);
      if (n >= 1) out.push_back({meta.text(r, 0), meta.text(r, 1), static_cast<uint64_t>(n)});
    } catch (const std::exception&) {
    }
  }
  // Most hits first. Equal counts keep the order __meta gave them: hits of 3, 7 and 3 come out as
  // 7, the first 3, the second 3.
  std::stable_sort(out.begin(), out.end(), [](const TableHit& a, const TableHit& b) { return a.hits > b.hits; });
  return out;
}

const dispatch::Register r_search_other{{.name = "search_other_workspaces",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("query")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // A query of nothing but white space becomes empty here and is answered with an empty array
      // before a lock is taken or a database is read.
      std::string query = kelvra::trim_ws(c.args.get<std::string>("query"));
      Json out = Json::array();
      if (query.empty()) return out;
      std::vector<kelvra::WorkspaceRef> list;
      std::string here;
      {
        // The list is copied so the store lock is released before the searches, which may take
        // long and would otherwise hold up every command that needs the store.
        auto s = c.state.store.lock();
        list = s->workspaces;
        here = c.state.here_ws_given(s->current);
      }
      fs::path folder = c.state.data_dir();
      for (const auto& w : list) {
        if (w.id == here) continue;
        // A relative w.file is taken under the account folder, while an absolute one replaces the
        // folder in this join. Without a connection the workspace is passed over.
        auto rc = c.state.read_conn(w.id, folder / w.file);
        if (!rc) continue;
        std::vector<TableHit> hits;
        try {
          hits = search_one(rc->conn(), query);
        } catch (const std::exception&) {
          continue;
        }
        // Workspaces without a hit are left out, so an empty array means that nothing was found in
        // those that could be read.
        if (!hits.empty()) out.push_back(WorkspaceHit{w.id, w.name, std::move(hits)});
      }
      return out;
    }}};

}  // namespace

}  // namespace db
