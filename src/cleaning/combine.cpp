// Merging two tables row by row in memory, and appending tables with one COPY read back by the CSV import.
#include "cleaning/combine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "cleaning/common.hpp"
#include "cleaning/records.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::Json;

namespace {

std::string norm(const std::string& s) { return kelvra::lower_text(kelvra::trim_ws(s)); }

// Hashes the cells in order, so swapped cells normally differ. A collision does no harm: the set
// still compares whole rows.
struct RowHash {
  size_t operator()(const std::vector<std::string>& r) const {
    size_t h = 0;
    for (const auto& s : r) h = h * 1000003u ^ std::hash<std::string>()(s);
    return h;
  }
};

// A private 0700 folder for a file the engine writes and reads back; removed with its file.
class PrivateDir {
 public:
  PrivateDir() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    // read_csv globs its path: a base with glob characters falls back to /tmp.
    if (ec || base.native().find_first_of("*?[{") != std::string::npos) base = "/tmp";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer, and tmpl holds
    // the real path afterwards. If it fails, the destructor won't run, and there is no folder to
    // remove.
    std::string tmpl = (base / "kelvra-XXXXXX").native();
    if (!mkdtemp(tmpl.data()))
      throw kelvra::UserError(std::string("Could not write a temporary file: ") + std::strerror(errno));
    dir_ = tmpl;
  }
  ~PrivateDir() {
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // A copy would delete the folder while the other object still uses it.
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

}  // namespace

// The result has A's columns, then those of B whose trimmed, lower-cased name isn't there yet.
// With a key, B's rows update or extend A's; without one, the rows of both are stacked and exact
// repeats dropped. Both tables are read whole into memory.
DatasetInfo merge_tables(DbInner& db, const std::string& id_a, const std::string& id_b,
    const std::optional<std::string>& key, bool overwrite, bool add_b_only) {
  const size_t pa = db.idx(id_a), pb = db.idx(id_b);
  const Dataset& A = db.datasets[pa];
  const Dataset& B = db.datasets[pb];
  std::vector<std::string> out_cols, a_cols, b_cols;
  for (const auto& c : A.info.columns) {
    out_cols.push_back(c.name);
    a_cols.push_back(c.name);
  }
  // b_map[i] is the output position of B's column i. A with Id, Name and B with name, City give
  // Id, Name, City and a map of 1, 2.
  std::vector<size_t> b_map;
  for (const auto& c : B.info.columns) {
    b_cols.push_back(c.name);
    const std::string n = norm(c.name);
    size_t at = out_cols.size();
    for (size_t i = 0; i < out_cols.size(); ++i)
      if (norm(out_cols[i]) == n) {
        at = i;
        break;
      }
    if (at == out_cols.size()) out_cols.push_back(c.name);
    b_map.push_back(at);
  }
  std::optional<size_t> key_col;
  // A blank key counts as no key; an unknown one is an error. The key may be a column that B alone
  // has.
  if (key && !kelvra::trim_ws(*key).empty()) {
    const std::string k = norm(*key);
    for (size_t i = 0; i < out_cols.size(); ++i)
      if (norm(out_cols[i]) == k) {
        key_col = i;
        break;
      }
    if (!key_col) throw kelvra::UserError("Merge key column \"" + *key + "\" was not found.");
  }
  // Copied now, because creating the new table may move the datasets that A and B refer to.
  const std::string name_a = A.info.name, name_b = B.info.name;
  auto rows_a = db.read_all_rows(A.tbl, a_cols);
  auto rows_b = db.read_all_rows(B.tbl, b_cols);
  const size_t width = out_cols.size();
  // Puts a row of B into output order; columns that only A has stay ''.
  auto shape_b = [&](const std::vector<std::string>& r) {
    std::vector<std::string> o(width);
    for (size_t i = 0; i < r.size() && i < b_map.size(); ++i) o[b_map[i]] = r[i];
    return o;
  };
  std::vector<std::vector<std::string>> out;
  if (key_col) {
    std::unordered_map<std::string, size_t> index;
    for (auto& r : rows_a) {
      // Pads the row with '' for B's extra columns. This must precede the key lookup, since the
      // key may lie past A's own width.
      r.resize(width);
      // emplace keeps the first row of a repeated key: A's repeats stay in the result, but B
      // updates the first of them.
      index.emplace(norm(r[*key_col]), out.size());
      out.push_back(std::move(r));
    }
    for (const auto& raw : rows_b) {
      auto r = shape_b(raw);
      const std::string k = norm(r[*key_col]);
      auto it = index.find(k);
      if (it != index.end()) {
        if (!overwrite) continue;
        auto& target = out[it->second];
        // A blank cell of B leaves the value in place, and the key keeps the spelling already
        // there: "x1", "Paris" met by "X1", "" stays as it is.
        for (size_t i = 0; i < width; ++i)
          if (i != *key_col && !kelvra::trim_ws(r[i]).empty()) target[i] = r[i];
      } else if (add_b_only) {
        // Indexed too, so a later row of B with the same key updates this one or is skipped,
        // instead of adding a second.
        index.emplace(k, out.size());
        out.push_back(std::move(r));
      }
    }
  } else {
    // Here rows compare exactly, unlike keys: "Paris" and "paris" both stay. A repeat within one
    // table drops too.
    std::unordered_set<std::vector<std::string>, RowHash> seen;
    for (auto& r : rows_a) {
      r.resize(width);
      if (seen.insert(r).second) out.push_back(std::move(r));
    }
    for (const auto& raw : rows_b) {
      auto r = shape_b(raw);
      if (seen.insert(r).second) out.push_back(std::move(r));
    }
  }
  DatasetInfo made = db.create_table_from("Merge: " + name_a + " + " + name_b, out_cols, out);
  const size_t pos = db.idx(made.id);
  db.audit_at(pos, "Merged tables",
      name_a + " + " + name_b + " \u2192 " + std::to_string(db.datasets[pos].info.rows) + " rows");
  return db.datasets[pos].info;
}

DatasetInfo append_tables(DbInner& db, const std::vector<std::string>& ids, const std::optional<std::string>& name) {
  if (ids.size() < 2) throw kelvra::UserError("Pick at least two tables to combine.");
  struct Src {
    std::string tbl;
    std::unordered_map<std::string, std::string> by_key;  // key → the table's own column
  };
  std::vector<Src> srcs;
  std::vector<std::string> out_cols;
  std::unordered_set<std::string> keys;
  for (const auto& id : ids) {
    const Dataset& d = db.datasets[db.idx(id)];
    if (d.info.kind != "data") throw kelvra::UserError("Only data tables can be combined.");
    Src s{d.tbl, {}};
    for (const auto& c : d.info.columns) {
      const std::string t = kelvra::trim_ws(c.name);
      if (t.empty()) continue;
      const std::string k = kelvra::lower_text(t);
      s.by_key[k] = c.name;
      // The first spelling met, trimmed, names the output column; later tables join it by the
      // lower-cased key.
      if (keys.insert(k).second) out_cols.push_back(t);
    }
    srcs.push_back(std::move(s));
  }
  if (out_cols.empty()) throw kelvra::UserError("These tables have no columns to combine.");
  std::string uni;
  for (size_t i = 0; i < srcs.size(); ++i) {
    std::string list;
    // UNION ALL pairs columns by position, so each SELECT lists out_cols in the same order, with
    // '' for a column its table lacks. If one table has Name and the next name, City, the first
    // selects Name and '' AS City.
    for (const auto& oc : out_cols) {
      auto it = srcs[i].by_key.find(kelvra::lower_text(oc));
      list += (list.empty() ? "" : ", ") +
              (it == srcs[i].by_key.end() ? "'' AS " + qident(oc) : qident(it->second) + " AS " + qident(oc));
    }
    // The table's number and its row order go along for the sort; the outer SELECT leaves them out
    // of the file.
    uni += (i ? " UNION ALL " : "") +
           ("SELECT " + list + ", " + std::to_string(i) + " AS __s, __ord AS __o FROM " + qident(srcs[i].tbl));
  }
  std::string outs;
  for (const auto& oc : out_cols) outs += (outs.empty() ? "" : ", ") + qident(oc);
  // Must live until the import has read the file; leaving the function, by return or exception,
  // removes it.
  PrivateDir dir;
  const fs::path file =
      dir.path() / ("vx_append_" + std::to_string(::getpid()) + "_" + std::to_string(TMP_SEQ.fetch_add(1)) + ".csv");
  try {
    // The sort keeps the tables in the order given and their rows in table order, which UNION ALL
    // alone doesn't promise. The header carries the column names to the import.
    db.c().exec("COPY (SELECT " + outs + " FROM (" + uni + ") ORDER BY __s, __o) TO " + sql_str(file.native()) +
                " (FORMAT CSV, COMPRESSION 'none', HEADER, DELIMITER ',', QUOTE '\"', ESCAPE '\"')");
  } catch (const duck::Error& e) {
    throw kelvra::UserError("Couldn't combine the tables: " + err_text(e));
  }
  std::string wanted = name ? kelvra::trim_ws(*name) : "";
  if (wanted.empty()) wanted = "Combined";
  DatasetInfo made = db.import_csv_as(file, wanted, true);
  const size_t pos = db.idx(made.id);
  db.audit_at(pos, "Combined tables",
      std::to_string(ids.size()) + " tables \u2192 " + std::to_string(db.datasets[pos].info.rows) + " rows");
  return db.datasets[pos].info;
}

namespace {

const dispatch::Register r_merge_tables{{.name = "merge_tables",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("idA"), dispatch::arg<std::string>("idB"), dispatch::opt<std::string>("key"),
        dispatch::arg<bool>("overwrite"), dispatch::arg<bool>("addBOnly")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args.get<std::string>("idA");
      const auto& b = c.args.get<std::string>("idB");
      const auto key = c.args.opt<std::string>("key");
      const bool overwrite = c.args.get<bool>("overwrite");
      const bool add_b = c.args.get<bool>("addBOnly");
      return with_here(c, [&](DbInner& db) { return Json(merge_tables(db, a, b, key, overwrite, add_b)); });
    }}};

const dispatch::Register r_append_tables{{.name = "append_tables",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<AppendReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<AppendReq>("req");
      return with_here(c, [&](DbInner& db) { return Json(append_tables(db, req.ids, req.name)); });
    }}};

}  // namespace

}  // namespace db
