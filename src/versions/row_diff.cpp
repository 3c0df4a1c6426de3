// The row diff of two CSV versions of a table, keyed by the first cell or as a multiset of rows.
#include "versions/row_diff.hpp"

#include <map>
#include <unordered_map>
#include <unordered_set>

#include "util/unicode.hpp"

namespace db::rowdiff {

using kelvra::Json;

// Compares two CSV versions of a table and writes the result as JSON. diff_tables parses both
// texts with parse_csv, splits off the headers and lays the old rows out in the new column order,
// so cells can be compared by position. It then chooses one of two ways: by first cell if keyable
// accepts both sides, which can report changed cells, or by tallying whole rows, which knows only
// added and removed. The keyable check must come after the re-layout, because that decides what
// the first cell is.
void to_json(Json& j, const CellChange& c) {
  j = Json::object();
  j["column"] = c.column;
  j["old"] = c.old_text;
  j["new"] = c.new_text;
}

void to_json(Json& j, const ChangedRow& r) {
  j = Json::object();
  j["key"] = r.key;
  j["cells"] = r.cells;
}

void to_json(Json& j, const TableDiff& d) {
  j = Json::object();
  j["columns"] = d.columns;
  j["added"] = d.added;
  j["removed"] = d.removed;
  j["changed"] = d.changed;
  j["added_count"] = d.added_count;
  j["removed_count"] = d.removed_count;
  j["changed_count"] = d.changed_count;
  j["keyed"] = d.keyed;
}

// Every special character is ASCII, so reading bytes reads the same fields as
// reading code points.
std::vector<Row> parse_csv(const std::string& text) {
  std::vector<Row> out;
  Row row;
  std::string field;
  // line records that the current line has begun, so a last line without a newline is still kept,
  // while text ending in a newline gains no extra row. "a," at the end gives the row "a" and "".
  bool quoted = false, line = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      line = true;
      if (ch == '"') {
        // A doubled quote inside quotes is one literal quote; the extra step of i skips its second
        // half. A single one ends the quoting, and later characters still join the same field.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += ch;
      }
      continue;
    }
    switch (ch) {
      case '\n':
        row.push_back(std::move(field));
        out.push_back(std::move(row));
        // A moved-from string has an unspecified value, so it is cleared before reuse.
        field.clear();
        row.clear();
        line = false;
        break;
      case ',':
        row.push_back(std::move(field));
        field.clear();
        line = true;
        break;
      case '"':
        quoted = true;
        line = true;
        break;
      case '\r':
        line = true;
        break;
      default:
        field += ch;
        line = true;
    }
  }
  if (line) {
    row.push_back(std::move(field));
    out.push_back(std::move(row));
  }
  return out;
}

namespace {

struct RowHash {
  size_t operator()(const Row& r) const {
    size_t h = 1469598103934665603ull;
    // The mix depends on field order, so swapped cells normally hash apart. A collision does no
    // harm, since the map still compares whole rows.
    for (const auto& f : r) {
      h ^= std::hash<std::string>{}(f) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return h;
  }
};

// Blankness is tested on the trimmed cell but uniqueness on the raw one, so "a" and "a " are two
// keys. A side with no rows passes.
bool keyable(const std::vector<Row>& rows) {
  std::unordered_set<std::string> seen;
  for (const auto& r : rows) {
    if (r.empty() || kelvra::trim_ws(r[0]).empty()) return false;
    if (!seen.insert(r[0]).second) return false;
  }
  return true;
}

}  // namespace

TableDiff diff_tables(const std::optional<std::string>& older, const std::optional<std::string>& newer, uint64_t limit) {
  std::vector<Row> old_rows = older ? parse_csv(*older) : std::vector<Row>{};
  std::vector<Row> new_rows = newer ? parse_csv(*newer) : std::vector<Row>{};
  Row old_header, new_header;
  if (!old_rows.empty()) {
    old_header = std::move(old_rows.front());
    old_rows.erase(old_rows.begin());
  }
  if (!new_rows.empty()) {
    new_header = std::move(new_rows.front());
    new_rows.erase(new_rows.begin());
  }
  TableDiff d;
  d.columns = newer ? new_header : old_header;
  const size_t width = d.columns.size();
  if (newer) {
    std::map<std::string, size_t> at;
    // With a repeated old header name, the last position wins.
    for (size_t i = 0; i < old_header.size(); ++i) at[old_header[i]] = i;
    for (auto& r : old_rows) {
      // Columns are matched by name: dropped ones vanish and new ones are empty in the old rows.
      // If the first column was renamed, each old key becomes empty and the diff falls back to the
      // multiset.
      Row out(width);
      for (size_t c = 0; c < width; ++c)
        if (auto it = at.find(d.columns[c]); it != at.end() && it->second < r.size()) out[c] = r[it->second];
      r = std::move(out);
    }
    for (auto& r : new_rows) r.resize(width);
  }

  d.keyed = width > 0 && keyable(old_rows) && keyable(new_rows);
  if (d.keyed) {
    std::unordered_map<std::string, const Row*> old_by_key;
    // The map points into old_rows, which must not change from here on.
    for (const auto& r : old_rows) old_by_key.emplace(r[0], &r);
    std::unordered_set<std::string> new_keys;
    for (const auto& r : new_rows) new_keys.insert(r[0]);
    for (const auto& r : new_rows) {
      auto it = old_by_key.find(r[0]);
      if (it == old_by_key.end()) {
        ++d.added_count;
        if (d.added.size() < limit) d.added.push_back(r);
        continue;
      }
      const Row& o = *it->second;
      std::vector<CellChange> cells;
      // Both rows have exactly width cells here, because a match needs rows on the new side and
      // then both sides were resized.
      for (size_t c = 0; c < width; ++c)
        if (o[c] != r[c]) cells.push_back({d.columns[c], o[c], r[c]});
      if (cells.empty()) continue;
      ++d.changed_count;
      if (d.changed.size() < limit) d.changed.push_back({r[0], std::move(cells)});
    }
    for (const auto& r : old_rows)
      if (!new_keys.count(r[0])) {
        ++d.removed_count;
        if (d.removed.size() < limit) d.removed.push_back(r);
      }
    return d;
  }

  // Each tally is new copies minus old copies. Old A, A, B against new A, C, C gives A -1, B -1, C
  // 2: the new pass adds C twice, the old pass removes one A and B.
  std::unordered_map<Row, int64_t, RowHash> tally;
  for (const auto& r : old_rows) --tally[r];
  for (const auto& r : new_rows) ++tally[r];
  for (const auto& r : new_rows) {
    auto& t = tally[r];
    if (t >= 1) {
      --t;
      ++d.added_count;
      if (d.added.size() < limit) d.added.push_back(r);
    }
  }
  for (const auto& r : old_rows) {
    auto& t = tally[r];
    if (t <= -1) {
      ++t;
      ++d.removed_count;
      if (d.removed.size() < limit) d.removed.push_back(r);
    }
  }
  return d;
}

}  // namespace db::rowdiff
