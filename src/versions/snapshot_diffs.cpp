// The snapshot diff, the row review of one table and the pull preview, counted by the engine over work tables.
#include "versions/snapshot_diffs.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "fields/masking.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "versions/csv_load.hpp"
#include "versions/files_read.hpp"

namespace db {

using kelvra::Json;

template <class V>
void fields(V& v, TableDiff& t) {
  v.req("name", t.name);
  v.req("status", t.status);
  v.req("added", t.added);
  v.req("modified", t.modified);
  v.req("removed", t.removed);
  v.req("structural", t.structural);
}
KELVRA_JSON_WRITER(TableDiff)

template <class V>
void fields(V& v, WorkspaceDiff& d) {
  v.req("tables", d.tables);
  v.req("level", d.level);
  v.req("reasons", d.reasons);
}
KELVRA_JSON_WRITER(WorkspaceDiff)

template <class V>
void fields(V& v, ChangedCell& c) {
  v.req("col", c.col);
  v.req("old", c.old_text);
  v.req("new", c.new_text);
}
KELVRA_JSON_WRITER(ChangedCell)

template <class V>
void fields(V& v, ChangedRow& r) {
  v.req("key", r.key);
  v.req("cells", r.cells);
}
KELVRA_JSON_WRITER(ChangedRow)

template <class V>
void fields(V& v, TableReview& r) {
  v.req("key", r.key);
  v.req("added_columns", r.added_columns);
  v.req("added", r.added);
  v.req("added_total", r.added_total);
  v.req("removed_columns", r.removed_columns);
  v.req("removed", r.removed);
  v.req("removed_total", r.removed_total);
  v.req("changed", r.changed);
  v.req("changed_total", r.changed_total);
  v.req("sample", r.sample);
}
KELVRA_JSON_WRITER(TableReview)

template <class V>
void fields(V& v, PullTable& t) {
  v.req("name", t.name);
  v.req("status", t.status);
  v.req("rows_before", t.rows_before);
  v.req("rows_after", t.rows_after);
}
KELVRA_JSON_WRITER(PullTable)

template <class V>
void fields(V& v, PullPreview& p) {
  v.req("tables", p.tables);
  v.req("total_before", p.total_before);
  v.req("total_after", p.total_after);
  v.req("rows_removed", p.rows_removed);
  v.req("tables_removed", p.tables_removed);
}
KELVRA_JSON_WRITER(PullPreview)

namespace {

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Drops both work tables however the comparison ends.
struct WorkTables {
  DbInner& db;
  std::string base, head;
  ~WorkTables() {
    try {
      db.c().exec("DROP TABLE IF EXISTS " + qident(base) + "; DROP TABLE IF EXISTS " + qident(head) + ";");
    } catch (const std::exception&) {
    }
  }
};

std::string tmp_name(const char* what, const std::string& work) {
  return std::string(what) + std::to_string(::getpid()) + "_" + work + "_" + std::to_string(TMP_SEQ.fetch_add(1)) +
         ".csv";
}

// A counting statement that fails counts as 0.
uint64_t count_of(DbInner& db, const std::string& sql) {
  try {
    auto r = db.c().query(sql, std::vector<duck::Bind>{});
    const int64_t n = r.rows() ? r.i64(0, 0) : 0;
    return n > 0 ? static_cast<uint64_t>(n) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

std::vector<std::string> columns_of(DbInner& db, const std::string& tbl) {
  try {
    return physical_columns(db.c(), tbl);
  } catch (const std::exception&) {
    return {};
  }
}

bool has(const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

std::string file_text(const sync::Snapshot& s, const std::string& file) {
  if (!sync::plain_file_name(file)) return "";
  auto it = s.files.find(file);
  return it == s.files.end() ? "" : it->second;
}

std::string not_in(const std::string& a, const std::string& k, const std::string& b) {
  return " FROM " + a + " WHERE " + k + " NOT IN (SELECT " + k + " FROM " + b + " WHERE " + k + " IS NOT NULL)";
}

std::string distinct_any(const std::vector<std::string>& cols) {
  std::string cond;
  for (const auto& c : cols) {
    if (!cond.empty()) cond += " OR ";
    cond += "h." + qident(c) + " IS DISTINCT FROM b." + qident(c);
  }
  return cond;
}

std::string select_list(const std::vector<std::string>& cols) {
  std::string s;
  for (const auto& c : cols) s += (s.empty() ? "" : ", ") + qident(c);
  return s;
}

// A listing statement reads exactly the columns it selected, NULL as "".
std::vector<std::vector<std::string>> rows_of(DbInner& db, const std::string& sql) {
  auto r = db.c().query(sql, std::vector<duck::Bind>{});
  std::vector<std::vector<std::string>> out;
  for (size_t i = 0; i < r.rows(); ++i) {
    std::vector<std::string> row;
    for (size_t c = 0; c < r.cols(); ++c) row.push_back(r.is_null(i, c) ? "" : r.text(i, c));
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

WorkspaceDiff diff_snapshots(DbInner& db, const sync::Snapshot& base, const sync::Snapshot& head) {
  const auto base_tables = parse_manifest_tables(base.manifest);
  const auto head_tables = parse_manifest_tables(head.manifest);
  const Guarded guarded = merge_guarded(parse_manifest_guarded(base.manifest), parse_manifest_guarded(head.manifest));
  WorkspaceDiff out;
  const std::string B = qident("tmpdiff_b"), H = qident("tmpdiff_h");
  for (const auto& ht : head_tables) {
    const ManifestTable* bt = nullptr;
    for (const auto& t : base_tables)
      if (t.name == ht.name) {
        bt = &t;
        break;
      }
    if (!bt) {
      out.tables.push_back({ht.name, "added", 0, 0, 0, true});
      continue;
    }
    TableDiff td{ht.name, "same", 0, 0, 0, bt->columns != ht.columns};
    std::vector<std::string> guarded_changed;
    uint64_t base_rows = 0;
    {
      WorkTables work{db, "tmpdiff_b", "tmpdiff_h"};
      load_csv_text(db.c(), file_text(base, bt->file), tmp_name("vx_diff_", "tmpdiff_b"), "tmpdiff_b", true, false);
      load_csv_text(db.c(), file_text(head, ht.file), tmp_name("vx_diff_", "tmpdiff_h"), "tmpdiff_h", true, false);
      const std::vector<std::string> base_cols = columns_of(db, "tmpdiff_b");
      if (!ht.columns.empty()) {
        const std::string& key = ht.columns[0];
        const std::string K = qident(key);
        base_rows = count_of(db, "SELECT count(*) FROM " + B);
        td.added = count_of(db, "SELECT count(*)" + not_in(H, K, B));
        td.removed = count_of(db, "SELECT count(*)" + not_in(B, K, H));
        std::vector<std::string> compared;
        for (size_t i = 1; i < ht.columns.size(); ++i)
          if (has(base_cols, ht.columns[i])) compared.push_back(ht.columns[i]);
        if (!compared.empty())
          td.modified = count_of(db, "SELECT count(*) FROM " + H + " h JOIN " + B + " b ON h." + K + " = b." + K +
                                         " WHERE " + distinct_any(compared));
        if (auto g = guarded.columns.find(ht.name); g != guarded.columns.end())
          for (const auto& col : g->second) {
            bool changed;
            if (col == key && (td.added > 0 || td.removed > 0))
              changed = true;
            else if (!has(base_cols, col) || !has(ht.columns, col))
              changed = true;
            else
              changed = td.removed > 0 || count_of(db, "SELECT count(*) FROM " + H + " h JOIN " + B + " b ON h." + K +
                                                           " = b." + K + " WHERE h." + qident(col) +
                                                           " IS DISTINCT FROM b." + qident(col)) > 0;
            if (changed) guarded_changed.push_back(col);
          }
      }
    }
    if (!guarded_changed.empty()) out.reasons.push_back(ht.name + ": " + plain_list(guarded_changed) + " changed");
    if (td.structural) out.reasons.push_back(ht.name + ": columns changed");
    if (td.removed > 25) out.reasons.push_back(ht.name + ": " + std::to_string(td.removed) + " rows removed");
    if (td.modified > 25) out.reasons.push_back(ht.name + ": " + std::to_string(td.modified) + " rows changed");
    if (base_rows >= 50) {
      const double ratio = static_cast<double>(td.removed + td.modified) / static_cast<double>(base_rows);
      if (ratio > 0.1)
        out.reasons.push_back(ht.name + ": " + std::to_string(static_cast<long long>(std::nearbyint(100 * ratio))) +
                              "% of rows changed");
    }
    if (td.added || td.modified || td.removed || td.structural) td.status = "changed";
    out.tables.push_back(std::move(td));
  }
  for (const auto& bt : base_tables) {
    bool in_head = false;
    for (const auto& ht : head_tables)
      if (ht.name == bt.name) in_head = true;
    if (in_head) continue;
    out.tables.push_back({bt.name, "removed", 0, 0, 0, true});
    out.reasons.push_back("table \u201c" + bt.name + "\u201d removed");
  }
  out.level = out.reasons.empty() ? "low" : "risky";
  return out;
}

TableReview table_review_rows(DbInner& db, const std::string& base_text, const std::string& head_text,
                              const std::vector<std::string>& head_columns, uint64_t sample) {
  TableReview out;
  out.sample = sample;
  const std::string B = qident("tmprev_b"), H = qident("tmprev_h");
  WorkTables work{db, "tmprev_b", "tmprev_h"};
  auto load = [&](const std::string& text, const std::string& tbl) {
    if (trim(text).empty()) {
      db.c().exec("DROP TABLE IF EXISTS " + qident(tbl));
      return false;
    }
    load_csv_text(db.c(), text, tmp_name("vx_rev_", tbl), tbl, true, false);
    return true;
  };
  const bool base_here = load(base_text, "tmprev_b");
  const bool head_here = load(head_text, "tmprev_h");
  std::vector<std::string> base_cols = base_here ? columns_of(db, "tmprev_b") : std::vector<std::string>{};
  std::vector<std::string> head_cols = head_columns;
  if (head_here) {
    try {
      head_cols = physical_columns(db.c(), "tmprev_h");
    } catch (const std::exception&) {
    }
  }
  out.added_columns = head_cols;
  out.removed_columns = base_cols;
  const std::string cap = " LIMIT " + std::to_string(sample);
  if (!base_here && !head_here) return out;
  if (head_here && !base_here) {
    out.added_total = count_of(db, "SELECT count(*) FROM " + H);
    if (!head_cols.empty()) out.added = rows_of(db, "SELECT " + select_list(head_cols) + " FROM " + H + cap);
    return out;
  }
  if (base_here && !head_here) {
    out.removed_total = count_of(db, "SELECT count(*) FROM " + B);
    if (!base_cols.empty()) out.removed = rows_of(db, "SELECT " + select_list(base_cols) + " FROM " + B + cap);
    return out;
  }
  if (head_cols.empty()) return out;
  out.key = head_cols[0];
  const std::string K = qident(out.key);
  out.added_total = count_of(db, "SELECT count(*)" + not_in(H, K, B));
  out.added = rows_of(db, "SELECT " + select_list(head_cols) + not_in(H, K, B) + cap);
  out.removed_total = count_of(db, "SELECT count(*)" + not_in(B, K, H));
  if (!base_cols.empty()) out.removed = rows_of(db, "SELECT " + select_list(base_cols) + not_in(B, K, H) + cap);
  std::vector<std::string> compared;
  for (size_t i = 1; i < head_cols.size(); ++i)
    if (has(base_cols, head_cols[i])) compared.push_back(head_cols[i]);
  if (compared.empty()) return out;
  const std::string cond = distinct_any(compared);
  const std::string join = " FROM " + H + " h JOIN " + B + " b ON h." + K + " = b." + K + " WHERE " + cond;
  out.changed_total = count_of(db, "SELECT count(*)" + join);
  std::string list = "b." + K + " AS k0";
  for (size_t i = 0; i < compared.size(); ++i)
    list += ", b." + qident(compared[i]) + " AS b" + std::to_string(i) + ", h." + qident(compared[i]) + " AS h" +
            std::to_string(i);
  for (const auto& row : rows_of(db, "SELECT " + list + join + cap)) {
    ChangedRow cr{row[0], {}};
    for (size_t i = 0; i < compared.size(); ++i)
      if (row[1 + 2 * i] != row[2 + 2 * i]) cr.cells.push_back({compared[i], row[1 + 2 * i], row[2 + 2 * i]});
    if (!cr.cells.empty()) out.changed.push_back(std::move(cr));
  }
  return out;
}

PullPreview pull_preview(DbInner& db, const std::string& manifest, const std::map<std::string, std::string>& files) {
  Json m;
  try {
    m = Json::parse(manifest);
  } catch (const std::exception& e) {
    throw kelvra::UserError(std::string("bad manifest: ") + e.what());
  }
  std::map<std::string, uint64_t> local;
  for (const auto& d : db.datasets)
    if (d.info.kind == "data" && !local.count(d.info.name)) local[d.info.name] = d.info.rows;
  PullPreview out;
  std::set<std::string> listed;
  if (m.is_object() && m.contains("tables") && m["tables"].is_array())
    for (const Json& e : m["tables"]) {
      const bool obj = e.is_object();
      const std::string name = obj && e.contains("name") && e["name"].is_string() ? e["name"].get<std::string>() : "table";
      const std::string file = obj && e.contains("file") && e["file"].is_string() ? e["file"].get<std::string>() : "";
      listed.insert(name);
      std::string text;
      if (sync::plain_file_name(file))
        if (auto it = files.find(file); it != files.end()) text = it->second;
      uint64_t after = 0;
      if (!trim(text).empty()) {
        const std::string tmp =
            "vx_count_" + std::to_string(::getpid()) + "_" + std::to_string(TMP_SEQ.fetch_add(1)) + ".csv";
        try {
          after = count_csv_text(db.c(), text, tmp);
        } catch (const duck::Error&) {
          after = 0;
        }
      }
      if (auto it = local.find(name); it != local.end()) {
        out.tables.push_back({name, "changed", it->second, after});
        out.total_before += it->second;
        if (it->second > after) out.rows_removed += it->second - after;
      } else {
        out.tables.push_back({name, "added", 0, after});
      }
      out.total_after += after;
    }
  for (const auto& d : db.datasets) {
    if (d.info.kind != "data" || listed.count(d.info.name)) continue;
    out.tables.push_back({d.info.name, "removed", d.info.rows, 0});
    out.total_before += d.info.rows;
    out.rows_removed += d.info.rows;
    ++out.tables_removed;
  }
  return out;
}

}  // namespace db
