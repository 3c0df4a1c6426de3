// Detecting the types of the columns an edit touched.
#include "editing/column_types.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "db/db_inner.hpp"

namespace db {

void retype_columns(DbInner& db, size_t pos, std::vector<size_t> cols) {
  if (pos >= db.datasets.size()) return;
  auto& d = db.datasets[pos];
  // Sorting brings duplicates together for `unique`, so {3, 1, 3} becomes {1, 3} and no column is
  // sampled twice.
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  bool changed = false;
  for (size_t c : cols) {
    if (c >= d.info.columns.size()) continue;
    // Each column has its own try, so one that can't be read doesn't keep the others from being
    // typed again.
    try {
      std::string type = detect_type(db.c(), d.tbl, d.info.columns[c].name);
      if (type != d.info.columns[c].type) {
        d.info.columns[c].type = std::move(type);
        changed = true;
      }
    } catch (const std::exception&) {
    }
  }
  if (!changed) return;
  try {
    db.persist_meta();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] table list not saved: %s\n", e.what());
  }
}

bool surely_not_number(std::string_view text) {
  if (text.find('(') != std::string_view::npos) return false;
  for (char ch : text) {
    // Setting bit 0x20 turns 'N' into 'n'. No byte other than an ASCII letter lands between 'a'
    // and 'z' this way.
    const char c = static_cast<char>(ch | 0x20);  // ASCII letters in lower case
    // "12 km" is settled by its 'k'. "1e5" and "fine" hold only letters from the list, so they
    // give false and are left to the engine.
    if (c >= 'a' && c <= 'z' && std::string_view("aefinty").find(c) == std::string_view::npos) return true;
  }
  return false;
}

void retype_after_cell(DbInner& db, size_t pos, size_t col, const std::optional<std::string>& value) {
  if (pos >= db.datasets.size() || col >= db.datasets[pos].info.columns.size()) return;
  // Only "number" and "text" take the shortcut; a cleared cell or another type goes straight to
  // the full detection below.
  const std::string& type = db.datasets[pos].info.columns[col].type;
  if (value && !value->empty() && (type == "number" || type == "text")) {
    // Most texts typed into a text column need no statement to tell.
    if (surely_not_number(*value)) {
      if (type == "text") return;
    } else {
      try {
        // The sample's test of a number, asked of the one value.
        auto r = db.c().query("SELECT CAST(try_cast(CAST(? AS VARCHAR) AS DOUBLE) IS NOT NULL AS INTEGER)", {*value});
        // "42" in a number column agrees and returns. "42" in a text column disagrees, so the
        // column is sampled again.
        if (r.rows() == 1 && !r.is_null(0, 0) && (r.i64(0, 0) == 1) == (type == "number")) return;
      } catch (const std::exception&) {
      }
    }
  }
  retype_columns(db, pos, {col});
}

void retype_all(DbInner& db, size_t pos) {
  if (pos >= db.datasets.size()) return;
  std::vector<size_t> all(db.datasets[pos].info.columns.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  retype_columns(db, pos, std::move(all));
}

}  // namespace db
