// Three-way table merge: rows matched by (key, occurrence), cells merged against the base, clashes keep mine.
#include "compare/merge3.hpp"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "compare/histdiff.hpp"
#include "util/json_record.hpp"

namespace merge3 {

namespace {

bool needs_quotes(const std::string& s) { return s.find_first_of(",\"\r\n") != std::string::npos; }

void put_field(std::string& out, const std::string& s) {
  if (!needs_quotes(s)) {
    out += s;
    return;
  }
  out += '"';
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void put_line(std::string& out, const std::vector<std::string>& f) {
  for (size_t i = 0; i < f.size(); ++i) {
    if (i) out += ',';
    put_field(out, f[i]);
  }
  out += '\n';
}

std::optional<size_t> col_of(const std::vector<std::string>& h, const std::string& name) {
  for (size_t i = 0; i < h.size(); ++i)
    if (h[i] == name) return i;
  return std::nullopt;
}

using Key = std::pair<std::string, size_t>;
struct KeyHash {
  size_t operator()(const Key& k) const { return std::hash<std::string>{}(k.first) * 31 + k.second; }
};
using Lookup = std::unordered_map<Key, size_t, KeyHash>;

Lookup lookup(const std::vector<Key>& ks) {
  Lookup m;
  for (size_t i = 0; i < ks.size(); ++i) m.emplace(ks[i], i);
  return m;
}

// The row's text in column c, or empty when the table lacks it.
std::string cell(const Table& t, size_t row, const std::string& c) {
  auto p = col_of(t.header, c);
  if (!p || *p >= t.rows[row].size()) return "";
  return t.rows[row][*p];
}

bool changed_column(const Table& side, const std::vector<Key>& side_keys, const Table& base, const Lookup& base_at,
                    const std::string& c) {
  auto sp = col_of(side.header, c);
  if (!sp) return false;
  const bool base_has = col_of(base.header, c).has_value();
  for (size_t i = 0; i < side.rows.size(); ++i) {
    auto it = base_at.find(side_keys[i]);
    const std::string b = (it != base_at.end() && base_has) ? cell(base, it->second, c) : "";
    if (side.rows[i][*sp] != b) return true;
  }
  return false;
}

bool row_unchanged(const Table& side, size_t row, const Table& base, size_t brow) {
  for (size_t c = 0; c < side.header.size(); ++c) {
    if (!col_of(base.header, side.header[c])) continue;
    if (side.rows[row][c] != cell(base, brow, side.header[c])) return false;
  }
  return true;
}

}  // namespace

Table Table::parse(std::string_view csv) {
  auto recs = histdiff::parse_csv(csv);
  Table t;
  // A lone empty record is what an empty table writes (one LF).
  if (recs.empty() || (recs.size() == 1 && recs[0].size() == 1 && recs[0][0].empty())) return t;
  t.header = std::move(recs[0]);
  for (size_t i = 1; i < recs.size(); ++i) {
    recs[i].resize(t.header.size());
    t.rows.push_back(std::move(recs[i]));
  }
  return t;
}

std::string Table::to_csv() const {
  std::string out;
  put_line(out, header);
  for (const auto& r : rows) put_line(out, r);
  return out;
}

std::vector<std::string> Plan::columns(const std::vector<std::string>& header) const {
  std::vector<std::string> out;
  for (const auto& h : header)
    if (std::find(drop_columns.begin(), drop_columns.end(), h) == drop_columns.end()) out.push_back(h);
  out.insert(out.end(), add_columns.begin(), add_columns.end());
  return out;
}

template <class V>
void fields(V& v, Clash& c) {
  v.req("key", c.key);
  v.req("nth", c.nth);
  v.req("column", c.column);
  v.req("base", c.base);
  v.req("mine", c.mine);
  v.req("theirs", c.theirs);
}
KELVRA_JSON_RECORD(Clash)

std::vector<std::pair<std::string, size_t>> keys(const Table& t, const std::string& key_col) {
  auto p = col_of(t.header, key_col);
  std::unordered_map<std::string, size_t> seen;
  std::vector<Key> out;
  out.reserve(t.rows.size());
  for (const auto& r : t.rows) {
    std::string v = p && *p < r.size() ? r[*p] : "";
    const size_t n = ++seen[v];
    out.emplace_back(std::move(v), n);
  }
  return out;
}

Plan plan(const std::optional<Table>& base_in, const Table& mine, const Table& theirs) {
  const Table base = base_in.value_or(Table{});
  const std::string key = !mine.header.empty() ? mine.header[0] : !theirs.header.empty() ? theirs.header[0] : "";
  const auto bk = keys(base, key), mk = keys(mine, key), tk = keys(theirs, key);
  const Lookup b_at = lookup(bk), m_at = lookup(mk), t_at = lookup(tk);
  const std::unordered_set<std::string> mine_cols(mine.header.begin(), mine.header.end());
  const std::unordered_set<std::string> base_cols(base.header.begin(), base.header.end());
  const std::unordered_set<std::string> their_cols(theirs.header.begin(), theirs.header.end());

  Plan p;
  for (const auto& c : theirs.header) {
    if (mine_cols.count(c)) continue;
    if (base_cols.count(c) && !changed_column(theirs, tk, base, b_at, c)) continue;
    p.add_columns.push_back(c);
  }
  if (!base.header.empty())
    for (size_t i = 0; i < mine.header.size(); ++i) {
      const auto& c = mine.header[i];
      if (!base_cols.count(c) || their_cols.count(c) || i == 0) continue;
      if (changed_column(mine, mk, base, b_at, c)) continue;
      p.drop_columns.push_back(c);
    }
  const auto merged = p.columns(mine.header);

  for (size_t i = 0; i < mine.rows.size(); ++i) {
    auto ti = t_at.find(mk[i]);
    auto bi = b_at.find(mk[i]);
    if (ti == t_at.end()) {
      if (bi != b_at.end()) {
        if (row_unchanged(mine, i, base, bi->second)) {
          p.drop_rows.push_back(i);
          ++p.removed;
        } else {
          ++p.kept;
        }
      }
      continue;
    }
    bool any = false;
    for (const auto& c : merged) {
      std::optional<std::string> b;
      if (bi != b_at.end() && base_cols.count(c)) b = cell(base, bi->second, c);
      const std::string m = mine_cols.count(c) ? cell(mine, i, c) : b.value_or("");
      const std::string t = their_cols.count(c) ? cell(theirs, ti->second, c) : b.value_or("");
      std::string result;
      if (b) {
        if (m == *b || t == m) result = t;
        else if (t == *b) result = m;
        else {
          p.clashes.push_back({mk[i].first, mk[i].second, c, *b, m, t});
          result = m;
        }
      } else {
        if (t == m || t.empty()) result = m;
        else if (m.empty()) result = t;
        else {
          p.clashes.push_back({mk[i].first, mk[i].second, c, "", m, t});
          result = m;
        }
      }
      const std::string current = mine_cols.count(c) ? cell(mine, i, c) : "";
      if (result != current) {
        p.edits.push_back({c, i, result});
        any = true;
      }
    }
    if (any) ++p.changed;
  }

  for (size_t i = 0; i < theirs.rows.size(); ++i) {
    if (m_at.count(tk[i])) continue;
    auto bi = b_at.find(tk[i]);
    if (bi != b_at.end()) {
      if (row_unchanged(theirs, i, base, bi->second)) continue;
      ++p.kept;
    }
    std::vector<std::string> row;
    row.reserve(merged.size());
    for (const auto& c : merged) row.push_back(cell(theirs, i, c));
    p.add_rows.push_back(std::move(row));
    ++p.added;
  }
  return p;
}

Table apply(const Table& mine, const Plan& p) {
  Table out;
  out.header = p.columns(mine.header);
  std::unordered_set<size_t> dropped(p.drop_rows.begin(), p.drop_rows.end());
  std::unordered_map<size_t, std::vector<const Edit*>> by_row;
  for (const auto& e : p.edits) by_row[e.row].push_back(&e);
  std::vector<std::optional<size_t>> from(out.header.size());
  for (size_t c = 0; c < out.header.size(); ++c) from[c] = col_of(mine.header, out.header[c]);
  for (size_t i = 0; i < mine.rows.size(); ++i) {
    if (dropped.count(i)) continue;
    std::vector<std::string> row(out.header.size());
    for (size_t c = 0; c < row.size(); ++c)
      if (from[c] && *from[c] < mine.rows[i].size()) row[c] = mine.rows[i][*from[c]];
    auto it = by_row.find(i);
    if (it != by_row.end())
      for (const Edit* e : it->second)
        if (auto c = col_of(out.header, e->column)) row[*c] = e->value;
    out.rows.push_back(std::move(row));
  }
  for (const auto& r : p.add_rows) out.rows.push_back(r);
  return out;
}

}  // namespace merge3
