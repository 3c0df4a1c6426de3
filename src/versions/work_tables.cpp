// The snapshot comparisons counted by the engine over work tables it loads from the texts and drops again.
#include "versions/work_tables.hpp"

#include <unistd.h>

#include <algorithm>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "duck/duck.hpp"
#include "versions/csv_load.hpp"
#include "versions/files_read.hpp"

namespace db {

Engine::Engine(duck::Connection* c) : c_(c) {}
// Defined here because the header only forward-declares duck::Connection, and unique_ptr needs the
// full type to delete it.
Engine::~Engine() = default;

// The first call without a caller's connection opens one and keeps it in own_; later calls return
// the same one. The reference is good for as long as the Engine lives, and so are the temporary
// tables made on it.
duck::Connection& Engine::c() {
  if (!c_) {
    // One database for the process; temporary tables belong to their connection, so calls never meet.
    static duck::Database mem(":memory:");
    own_ = std::make_unique<duck::Connection>(mem);
    c_ = own_.get();
  }
  return *c_;
}

bool blank_text(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

namespace {

// Drops both work tables however the comparison ends.
struct WorkTables {
  // Declared before the first load, so a second load that throws still gets the first table
  // dropped. The destructor swallows errors because throwing while another exception unwinds would
  // end the process.
  duck::Connection& c;
  std::string base, head;
  ~WorkTables() {
    try {
      c.exec("DROP TABLE IF EXISTS " + qident(base) + "; DROP TABLE IF EXISTS " + qident(head) + ";");
    } catch (const std::exception&) {
    }
  }
};

std::string tmp_name(const char* what, const std::string& work) {
  return std::string(what) + std::to_string(::getpid()) + "_" + work + "_" + std::to_string(TMP_SEQ.fetch_add(1)) +
         ".csv";
}

// A counting statement that fails counts as 0.
uint64_t count_of(duck::Connection& c, const std::string& sql) {
  try {
    auto r = c.query(sql, std::vector<duck::Bind>{});
    // No row or a negative number gives 0, so the cast can't wrap into a huge count.
    const int64_t n = r.rows() ? r.i64(0, 0) : 0;
    return n > 0 ? static_cast<uint64_t>(n) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// A failure gives no columns, and the callers then find nothing to compare.
std::vector<std::string> columns_of(duck::Connection& c, const std::string& tbl) {
  try {
    return physical_columns(c, tbl);
  } catch (const std::exception&) {
    return {};
  }
}

bool has(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// The rows of a whose key is not in b. One NULL in the subquery would keep NOT IN from being true
// for any row, hence the filter: keys 1, 2, 3 against 2 and NULL give 1 and 3 with it, and nothing
// without it.
std::string not_in(const std::string& a, const std::string& k, const std::string& b) {
  return " FROM " + a + " WHERE " + k + " NOT IN (SELECT " + k + " FROM " + b + " WHERE " + k + " IS NOT NULL)";
}

// IS DISTINCT FROM treats NULL as a value: NULL against 5 differs, NULL against NULL does not. The
// statement must alias head as h and base as b. No columns give an empty condition, so callers
// check for that before adding WHERE.
std::string distinct_any(const std::vector<std::string>& cols) {
  std::string cond;
  for (const auto& col : cols) {
    if (!cond.empty()) cond += " OR ";
    cond += "h." + qident(col) + " IS DISTINCT FROM b." + qident(col);
  }
  return cond;
}

// Empty for no columns, which is no valid SELECT, so callers test the list first.
std::string select_list(const std::vector<std::string>& cols) {
  std::string s;
  for (const auto& col : cols) s += (s.empty() ? "" : ", ") + qident(col);
  return s;
}

// A listing statement reads exactly the columns it selected, NULL as "".
std::vector<std::vector<std::string>> rows_of(duck::Connection& c, const std::string& sql) {
  auto r = c.query(sql, std::vector<duck::Bind>{});
  std::vector<std::vector<std::string>> out;
  for (size_t i = 0; i < r.rows(); ++i) {
    std::vector<std::string> row;
    for (size_t col = 0; col < r.cols(); ++col) row.push_back(r.is_null(i, col) ? "" : r.text(i, col));
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace

TableCounts counts_by_engine(duck::Connection& c, const std::string& base_text, const std::string& head_text,
    const ManifestTable& ht, const std::vector<std::string>* guarded) {
  TableCounts out;
  const std::string B = qident("tmpdiff_b"), H = qident("tmpdiff_h");
  WorkTables work{c, "tmpdiff_b", "tmpdiff_h"};
  load_csv_text(c, base_text, tmp_name("vx_diff_", "tmpdiff_b"), "tmpdiff_b", true, true);
  load_csv_text(c, head_text, tmp_name("vx_diff_", "tmpdiff_h"), "tmpdiff_h", true, true);
  const std::vector<std::string> base_cols = columns_of(c, "tmpdiff_b");
  if (ht.columns.empty()) return out;
  // The head manifest's first column is the key that rows are matched on; its position decides,
  // not its name.
  const std::string& key = ht.columns[0];
  const std::string K = qident(key);
  out.base_rows = count_of(c, "SELECT count(*) FROM " + B);
  out.added = count_of(c, "SELECT count(*)" + not_in(H, K, B));
  out.removed = count_of(c, "SELECT count(*)" + not_in(B, K, H));
  std::vector<std::string> compared;
  // Starts at 1 to leave out the key. A column the base lacks would make the whole statement fail,
  // and count_of would turn that into 0 modified rows.
  for (size_t i = 1; i < ht.columns.size(); ++i)
    if (has(base_cols, ht.columns[i])) compared.push_back(ht.columns[i]);
  if (!compared.empty())
    out.modified = count_of(c, "SELECT count(*) FROM " + H + " h JOIN " + B + " b ON h." + K + " = b." + K + " WHERE " +
                                   distinct_any(compared));
  if (guarded)
    for (const auto& col : *guarded) {
      bool changed;
      // The key column counts as changed once rows came or went, and a column missing on either
      // side always does. For the rest a removed row is enough, since its value went with it, but
      // added rows alone are not: four added, none removed and no differing cell leaves the column
      // unchanged.
      if (col == key && (out.added > 0 || out.removed > 0)) changed = true;
      else if (!has(base_cols, col) || !has(ht.columns, col)) changed = true;
      else
        changed =
            out.removed > 0 || count_of(c, "SELECT count(*) FROM " + H + " h JOIN " + B + " b ON h." + K + " = b." + K +
                                               " WHERE h." + qident(col) + " IS DISTINCT FROM b." + qident(col)) > 0;
      if (changed) out.guarded_changed.push_back(col);
    }
  return out;
}

TableReview review_by_engine(duck::Connection& c, const std::string& base_text, const std::string& head_text,
    const std::vector<std::string>& head_columns, uint64_t sample) {
  TableReview out;
  out.sample = sample;
  const std::string B = qident("tmprev_b"), H = qident("tmprev_h");
  WorkTables work{c, "tmprev_b", "tmprev_h"};
  // Blank text is not given to the loader. The table is dropped instead, so a leftover of that
  // name can't be read as this side, and false tells the code below that the side is absent.
  auto load = [&](const std::string& text, const std::string& tbl) {
    if (blank_text(text)) {
      c.exec("DROP TABLE IF EXISTS " + qident(tbl));
      return false;
    }
    load_csv_text(c, text, tmp_name("vx_rev_", tbl), tbl, true, true);
    return true;
  };
  const bool base_here = load(base_text, "tmprev_b");
  const bool head_here = load(head_text, "tmprev_h");
  std::vector<std::string> base_cols = base_here ? columns_of(c, "tmprev_b") : std::vector<std::string>{};
  // The caller's columns stand in when the head is blank or its table can't be read; otherwise the
  // loaded table's own columns win.
  std::vector<std::string> head_cols = head_columns;
  if (head_here) {
    try {
      head_cols = physical_columns(c, "tmprev_h");
    } catch (const std::exception&) {
    }
  }
  out.added_columns = head_cols;
  out.removed_columns = base_cols;
  // Limits the listed rows only. The totals are counted without it, so they can exceed the lists.
  const std::string cap = " LIMIT " + std::to_string(sample);
  if (!base_here && !head_here) return out;
  // With one side absent there is no table to match against, so all rows of the other count as
  // added or removed and key stays empty.
  if (head_here && !base_here) {
    out.added_total = count_of(c, "SELECT count(*) FROM " + H);
    if (!head_cols.empty()) out.added = rows_of(c, "SELECT " + select_list(head_cols) + " FROM " + H + cap);
    return out;
  }
  if (base_here && !head_here) {
    out.removed_total = count_of(c, "SELECT count(*) FROM " + B);
    if (!base_cols.empty()) out.removed = rows_of(c, "SELECT " + select_list(base_cols) + " FROM " + B + cap);
    return out;
  }
  if (head_cols.empty()) return out;
  out.key = head_cols[0];
  const std::string K = qident(out.key);
  out.added_total = count_of(c, "SELECT count(*)" + not_in(H, K, B));
  out.added = rows_of(c, "SELECT " + select_list(head_cols) + not_in(H, K, B) + cap);
  out.removed_total = count_of(c, "SELECT count(*)" + not_in(B, K, H));
  if (!base_cols.empty()) out.removed = rows_of(c, "SELECT " + select_list(base_cols) + not_in(B, K, H) + cap);
  std::vector<std::string> compared;
  for (size_t i = 1; i < head_cols.size(); ++i)
    if (has(base_cols, head_cols[i])) compared.push_back(head_cols[i]);
  if (compared.empty()) return out;
  const std::string cond = distinct_any(compared);
  const std::string join = " FROM " + H + " h JOIN " + B + " b ON h." + K + " = b." + K + " WHERE " + cond;
  out.changed_total = count_of(c, "SELECT count(*)" + join);
  // Fixes the layout read back below: the key at 0, then a base and head pair for each compared
  // column, at 1 + 2i and 2 + 2i. The second column (i = 1) is at 3 and 4.
  std::string list = "b." + K + " AS k0";
  for (size_t i = 0; i < compared.size(); ++i)
    list += ", b." + qident(compared[i]) + " AS b" + std::to_string(i) + ", h." + qident(compared[i]) + " AS h" +
            std::to_string(i);
  for (const auto& row : rows_of(c, "SELECT " + list + join + cap)) {
    ChangedRow cr{row[0], {}};
    // Compares the texts, where NULL has become "". A NULL turned into an empty string is distinct
    // for the engine but gives no cell here, and a row with no other change is left out of the
    // list while changed_total still counts it.
    for (size_t i = 0; i < compared.size(); ++i)
      if (row[1 + 2 * i] != row[2 + 2 * i]) cr.cells.push_back({compared[i], row[1 + 2 * i], row[2 + 2 * i]});
    if (!cr.cells.empty()) out.changed.push_back(std::move(cr));
  }
  return out;
}

uint64_t rows_by_engine(duck::Connection& c, const std::string& text) {
  const std::string tmp =
      "vx_count_" + std::to_string(::getpid()) + "_" + std::to_string(TMP_SEQ.fetch_add(1)) + ".csv";
  try {
    // Only the engine's own errors become 0; other exceptions reach the caller.
    return count_csv_text(c, text, tmp);
  } catch (const duck::Error&) {
    return 0;
  }
}

}  // namespace db
