// Reading the shared CSV text and diffing two versions of a table, keyed by first cell when every row has a distinct one.
#include "compare/histdiff.hpp"

#include <unordered_map>
#include <unordered_set>

#include "util/json_record.hpp"

namespace histdiff {

template <class V>
void fields(V& v, CellChange& c) {
  v.req("column", c.column);
  v.req("old", c.old);
  v.req("new", c.new_);
}
KELVRA_JSON_WRITER(CellChange)

template <class V>
void fields(V& v, ChangedRow& c) {
  v.req("key", c.key);
  v.req("cells", c.cells);
}
KELVRA_JSON_WRITER(ChangedRow)

template <class V>
void fields(V& v, TableDiff& d) {
  v.req("columns", d.columns);
  v.req("added", d.added);
  v.req("removed", d.removed);
  v.req("changed", d.changed);
  v.req("added_count", d.added_count);
  v.req("removed_count", d.removed_count);
  v.req("changed_count", d.changed_count);
  v.req("keyed", d.keyed);
}
KELVRA_JSON_WRITER(TableDiff)

// The special characters are all ASCII, so reading bytes reads UTF-8 text as
// its scalar values would.
std::vector<Row> parse_csv(std::string_view t) {
  std::vector<Row> out;
  Row row;
  std::string field;
  bool quoted = false, line = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char ch = t[i];
    if (quoted) {
      line = true;
      if (ch == '"') {
        if (i + 1 < t.size() && t[i + 1] == '"') {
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
    for (const auto& s : r) {
      h ^= std::hash<std::string>{}(s) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    }
    return h;
  }
};

bool blank(const std::string& s) {
  // Unicode whitespace: ASCII blanks, NEL, NBSP and the U+2000 block's spaces.
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) { ++i; continue; }
    auto at = [&](const char* seq) { return s.compare(i, std::char_traits<char>::length(seq), seq) == 0; };
    size_t n = 0;
    if (at("\xC2\x85") || at("\xC2\xA0")) n = 2;
    else if (at("\xE1\x9A\x80") || at("\xE2\x80\xA8") || at("\xE2\x80\xA9") || at("\xE2\x80\xAF") ||
             at("\xE2\x81\x9F") || at("\xE3\x80\x80"))
      n = 3;
    else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
             static_cast<unsigned char>(s[i + 2]) >= 0x80 && static_cast<unsigned char>(s[i + 2]) <= 0x8A)
      n = 3;
    if (!n) return false;
    i += n;
  }
  return true;
}

bool side_keyed(const std::vector<Row>& rows) {
  std::unordered_set<std::string> seen;
  for (const auto& r : rows) {
    if (r.empty() || blank(r[0])) return false;
    if (!seen.insert(r[0]).second) return false;
  }
  return true;
}

}  // namespace

TableDiff diff_tables(const std::optional<std::string>& older, const std::optional<std::string>& newer, size_t limit) {
  std::vector<Row> o = older ? parse_csv(*older) : std::vector<Row>{};
  std::vector<Row> n = newer ? parse_csv(*newer) : std::vector<Row>{};
  Row o_head, n_head;
  if (!o.empty()) {
    o_head = std::move(o.front());
    o.erase(o.begin());
  }
  if (!n.empty()) {
    n_head = std::move(n.front());
    n.erase(n.begin());
  }
  TableDiff d;
  d.columns = newer ? n_head : o_head;
  const size_t w = d.columns.size();
  if (newer) {
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < o_head.size(); ++i) at[o_head[i]] = i;
    for (auto& r : o) {
      Row x(w);
      for (size_t c = 0; c < w; ++c) {
        auto it = at.find(d.columns[c]);
        if (it != at.end() && it->second < r.size()) x[c] = r[it->second];
      }
      r = std::move(x);
    }
  }
  for (auto& r : n) r.resize(w);

  d.keyed = w > 0 && side_keyed(o) && side_keyed(n);
  if (d.keyed) {
    std::unordered_map<std::string, const Row*> old_by_key;
    for (const auto& r : o) old_by_key.emplace(r[0], &r);
    std::unordered_set<std::string> new_keys;
    for (const auto& r : n) new_keys.insert(r[0]);
    for (const auto& r : n) {
      auto it = old_by_key.find(r[0]);
      if (it == old_by_key.end()) {
        ++d.added_count;
        if (d.added.size() < limit) d.added.push_back(r);
        continue;
      }
      const Row& was = *it->second;
      std::vector<CellChange> cells;
      for (size_t c = 0; c < w; ++c) {
        const std::string& ov = c < was.size() ? was[c] : std::string();
        if (ov != r[c]) cells.push_back({d.columns[c], ov, r[c]});
      }
      if (!cells.empty()) {
        ++d.changed_count;
        if (d.changed.size() < limit) d.changed.push_back({r[0], std::move(cells)});
      }
    }
    for (const auto& r : o)
      if (!new_keys.count(r[0])) {
        ++d.removed_count;
        if (d.removed.size() < limit) d.removed.push_back(r);
      }
    return d;
  }
  std::unordered_map<Row, long long, RowHash> tally;
  for (const auto& r : o) --tally[r];
  for (const auto& r : n) ++tally[r];
  for (const auto& r : n) {
    auto& t = tally[r];
    if (t >= 1) {
      --t;
      ++d.added_count;
      if (d.added.size() < limit) d.added.push_back(r);
    }
  }
  for (const auto& r : o) {
    auto& t = tally[r];
    if (t <= -1) {
      ++t;
      ++d.removed_count;
      if (d.removed.size() < limit) d.removed.push_back(r);
    }
  }
  return d;
}

}  // namespace histdiff
