// Building the grid's filter, column conditions and sort order as SQL text with its binds.
#include "db/filters.hpp"

#include <algorithm>
#include <charconv>

#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"

namespace db {

namespace {

constexpr const char* kUnitSep = "\x1f";
// ±1,000,000 days (about 2,700 years) reaches past every real date and keeps
// CURRENT_DATE minus the interval inside the engine's range.
constexpr int64_t kMaxDays = 1'000'000;
// Key lists this long go as a semi-join where the caller allows it; shorter
// ones cost the same either way.
constexpr size_t kSetKeys = 16;

std::string fill(std::string_view tpl, const std::string& a) {
  std::string out;
  for (size_t i = 0; i < tpl.size(); ++i) {
    if (tpl[i] == '{' && i + 1 < tpl.size() && tpl[i + 1] == '}') {
      out += a;
      ++i;
    } else {
      out += tpl[i];
    }
  }
  return out;
}

}  // namespace

void Frag::and_where(const Frag& cond) {
  if (cond.empty()) return;
  sql = sql.empty() ? " WHERE " + cond.sql : sql + " AND " + cond.sql;
  binds.insert(binds.end(), cond.binds.begin(), cond.binds.end());
}

std::string inline_text(const Frag& f) {
  std::string out;
  size_t next = 0;
  bool in_str = false, in_ident = false;
  for (char ch : f.sql) {
    if (ch == '\'' && !in_ident) in_str = !in_str;
    if (ch == '"' && !in_str) in_ident = !in_ident;
    if (ch == '?' && !in_str && !in_ident && next < f.binds.size()) {
      const auto& b = f.binds[next++];
      if (auto s = std::get_if<std::string>(&b)) out += sql_str(*s);
      else if (auto i = std::get_if<int64_t>(&b)) out += std::to_string(*i);
      else if (auto d = std::get_if<double>(&b)) out += "CAST(" + sql_str(plain_double(*d)) + " AS DOUBLE)";
      else if (auto t = std::get_if<bool>(&b)) out += *t ? "TRUE" : "FALSE";
      else out += "NULL";
      continue;
    }
    out += ch;
  }
  return out;
}

std::string like_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

Frag where_clause(const std::vector<ColumnInfo>& columns, const std::string& filter) {
  Frag f;
  if (columns.empty() || filter.empty()) return f;
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= filter.size()) {
    size_t cut = filter.find(kUnitSep, start);
    if (cut == std::string::npos) cut = filter.size();
    if (cut > start) pieces.push_back(filter.substr(start, cut - start));
    start = cut + 1;
  }
  if (pieces.empty()) return f;
  std::string groups;
  for (const auto& piece : pieces) {
    std::string pat = like_pattern(piece);
    std::string tests;
    for (const auto& c : columns) {
      if (!tests.empty()) tests += " OR ";
      tests += qident(c.name) + " ILIKE ? ESCAPE '\\'";
      f.binds.emplace_back(pat);
    }
    if (!groups.empty()) groups += " OR ";
    groups += "(" + tests + ")";
  }
  f.sql = " WHERE (" + groups + ")";
  return f;
}

int64_t day_count(std::string_view v) {
  std::string_view digits = v;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  int64_t n = 0;
  std::string text = (neg ? "-" : "") + std::string(digits);
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || p != text.data() + text.size()) return 0;
  return std::clamp(n, -kMaxDays, kMaxDays);
}

Frag conds_sql(
    const std::vector<ColumnInfo>& columns, const std::vector<Cond>& conds, const std::string& alias, bool key_sets) {
  Frag f;
  std::string parts;
  auto add = [&](const std::string& part) {
    if (!parts.empty()) parts += " AND ";
    parts += part;
  };
  for (const auto& cond : conds) {
    if (kelvra::trim_ws(cond.column).empty()) continue;
    bool known = false;
    for (const auto& c : columns)
      if (c.name == cond.column) known = true;
    if (!known) throw kelvra::UserError("There's no column called \u201c" + cond.column + "\u201d to filter on.");
    std::string col = alias.empty() ? qident(cond.column) : alias + "." + qident(cond.column);
    std::string T = fill("trim(COALESCE(CAST({} AS VARCHAR), ''))", col);
    std::string L = "lower(" + T + ")";
    std::string N = fill("TRY_CAST({} AS DOUBLE)", col);
    std::string D = "TRY_CAST(substr(" + T + ", 1, 10) AS DATE)";
    std::string V = kelvra::trim_ws(cond.value);
    const std::string& op = cond.op;
    // String binds are cast so the engine never guesses another type for them.
    const std::string P = "CAST(? AS VARCHAR)";
    if (op == "is" || op == "is_not") {
      add(L + (op == "is" ? " = " : " <> ") + P);
      f.binds.emplace_back(kelvra::lower_text(V));
    } else if (op == "one_of") {
      // Keys joined by the unit separator; a reader narrows to a list of records in one scan.
      std::string list;
      size_t keys = 0;
      size_t start = 0;
      while (start <= cond.value.size()) {
        size_t cut = cond.value.find(kUnitSep, start);
        if (cut == std::string::npos) cut = cond.value.size();
        std::string key = kelvra::trim_ws(cond.value.substr(start, cut - start));
        if (!key.empty()) {
          list += (list.empty() ? "" : ", ") + P;
          f.binds.emplace_back(kelvra::lower_text(key));
          ++keys;
        }
        start = cut + 1;
      }
      // list_contains reads the cell once and scans the keys in one pass; an IN list
      // of hundreds of keys compares every row once per key (~4x slower on 1M rows).
      // A semi-join hashes the keys (~2-3x faster again on 1M rows), but may hand
      // rows back out of storage order, and the engine miscounts it inside
      // count(*) FILTER: only where the caller asks.
      if (list.empty()) add("FALSE");
      else if (key_sets && keys >= kSetKeys) add("(" + L + " IN (SELECT unnest([" + list + "])))");
      else add("list_contains([" + list + "], " + L + ")");
    } else if (op == "contains") {
      add("CAST(" + col + " AS VARCHAR) ILIKE " + P + " ESCAPE '\\'");
      f.binds.emplace_back(like_pattern(V));
    } else if (op == "lacks") {
      // A blank cell lacks every text.
      add("COALESCE(CAST(" + col + " AS VARCHAR), '') NOT ILIKE " + P + " ESCAPE '\\'");
      f.binds.emplace_back(like_pattern(V));
    } else if (op == "blank") {
      add(T + " = ''");
    } else if (op == "filled") {
      add(T + " <> ''");
    } else if (op == "at_least" || op == "at_most") {
      add("(" + N + " IS NOT NULL AND " + N + (op == "at_least" ? " >= " : " <= ") + "TRY_CAST(" + P + " AS DOUBLE))");
      f.binds.emplace_back(V);
    } else if (op == "before" || op == "after") {
      add("(" + T + " <> '' AND " + T + (op == "before" ? " < " : " > ") + P + ")");
      f.binds.emplace_back(V);
    } else if (op == "not_after") {
      // Every row "after" leaves out: blank, or sorting at or before the text.
      add("(" + T + " = '' OR " + T + " <= " + P + ")");
      f.binds.emplace_back(V);
    } else if (op == "within_days" || op == "older_than_days") {
      add("(" + D + " IS NOT NULL AND " + D + (op == "within_days" ? " >= " : " < ") + "CURRENT_DATE - INTERVAL (" +
          std::to_string(day_count(V)) + ") DAY)");
    } else {
      throw kelvra::UserError("Don't know how to filter by \u201c" + op + "\u201d.");
    }
  }
  if (!parts.empty()) f.sql = "(" + parts + ")";
  return f;
}

Frag view_where(const std::vector<ColumnInfo>& columns, const std::string& filter, const std::vector<Cond>& conds) {
  Frag w = where_clause(columns, filter);
  w.and_where(conds_sql(columns, conds));
  return w;
}

std::optional<SortKey> sort_key(const std::vector<ColumnInfo>& columns, std::optional<uint64_t> sort_col,
    const std::optional<std::string>& sort_dir) {
  if (!sort_col || *sort_col >= columns.size()) return std::nullopt;
  const auto& c = columns[*sort_col];
  std::string q = qident(c.name);
  SortKey k;
  k.dir = sort_dir && *sort_dir == "desc" ? "DESC" : "ASC";
  k.expr = c.type == "number" ? "try_cast(" + q + " AS DOUBLE)" : "lower(" + q + ")";
  return k;
}

std::string order_text(const std::optional<SortKey>& key) {
  if (!key) return "__ord, __rid";
  return key->expr + " " + key->dir + " NULLS LAST, __ord, __rid";
}

WhereOrder view_where_order(const std::vector<ColumnInfo>& columns, std::optional<uint64_t> sort_col,
    const std::optional<std::string>& sort_dir, const std::string& filter, const std::vector<Cond>& conds) {
  WhereOrder wo;
  wo.where = view_where(columns, filter, conds);
  wo.order = order_text(sort_key(columns, sort_col, sort_dir));
  return wo;
}

}  // namespace db
