// Building the SQL of find and replace, the transform ops and the column rules; values travel as binds.
#include "cleaning/sql_build.hpp"

#include <algorithm>
#include <set>

#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"

namespace db {

// Turns find and replace settings, transform ops and column rules into DuckDB expressions, each a
// Frag that pairs SQL text with the values for its ? marks. Marks meet their values by position,
// so Frags must be joined in the order the text reads, and an expression inserted twice brings its
// binds twice. Regex patterns are the exception, being written into the text as literals.
// match_predicate picks the cells and replace_expr gives their new text, so the two have to be
// called with the same settings.
Frag operator+(Frag a, const Frag& b) {
  a.sql += b.sql;
  a.binds.insert(a.binds.end(), b.binds.begin(), b.binds.end());
  return a;
}
// Adds no bind, so text holding a ? of its own must come in as a Frag.
Frag operator+(Frag a, const std::string& text) {
  a.sql += text;
  return a;
}
Frag operator+(const std::string& text, Frag b) {
  b.sql.insert(0, text);
  return b;
}
Frag sql_text(std::string text) { return Frag{std::move(text), {}}; }
Frag text_bind(std::string value) { return Frag{"CAST(? AS VARCHAR)", {duck::Bind(std::move(value))}}; }

std::string pattern_literal(const std::string& pattern) {
  std::string p;
  p.reserve(pattern.size());
  for (char ch : pattern) {
    if (ch == '\0') p += "\\x00";
    else p += ch;
  }
  return sql_str(p);
}

std::string escape_regex(const std::string& text) {
  static const std::string special = "\\^$.|?*+()[]{}";
  std::string out;
  out.reserve(text.size() + 8);
  // Going byte by byte is fine for UTF-8: the bytes of a multi-byte character are never ASCII, so
  // none equals a special one. "a.b" becomes "a\.b".
  for (char ch : text) {
    if (special.find(ch) != std::string::npos) out += '\\';
    out += ch;
  }
  return out;
}

namespace {

// The group makes the anchors hold for a whole alternation: without it, cat|dog would become
// ^cat|dog$ and match "catfish". It is non-capturing, so \1 in a replacement still means the
// user's first group.
std::string anchored(const std::string& find) { return "^(?:" + find + ")$"; }

// A rewrite text that inserts the replacement as written.
std::string literal_rewrite(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // A single backslash before a digit would be read as a group reference, so "\1" is passed on
    // as "\\1".
    if (ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

}  // namespace

Frag match_predicate(const std::string& col, const std::string& find, bool match_case, bool whole_cell, bool regex) {
  const std::string q = qident(col);
  if (regex) {
    // A pattern in the text is compiled once; a bound one is compiled again for every row.
    return Frag{"regexp_matches(" + q + ", " + pattern_literal(whole_cell ? anchored(find) : find) +
                    (match_case ? ")" : ", 'i')"),
        {}};
  }
  // Without match_case both sides are lower-cased by the engine, so the cell and the find text are
  // folded by the same rules.
  if (whole_cell)
    return (match_case ? q + " = " : "lower(" + q + ") = lower(") + text_bind(find) + (match_case ? "" : ")");
  return Frag{q + (match_case ? " LIKE" : " ILIKE") + " CAST(? AS VARCHAR) ESCAPE '\\'", {like_pattern(find)}};
}

Frag replace_expr(const std::string& col, const std::string& find, const std::string& replace, bool match_case,
    bool whole_cell, bool regex) {
  const std::string q = qident(col);
  // Without g, regexp_replace would change just the first match in a cell.
  const std::string flags = match_case ? "'g'" : "'gi'";
  if (regex) {
    return "regexp_replace(" + q + ", " + pattern_literal(whole_cell ? anchored(find) : find) + ", " +
           text_bind(replace) + ", " + flags + ")";
  }
  // The column isn't looked at here: the result is right only for rows that match_predicate has
  // already chosen.
  if (whole_cell) return text_bind(replace);
  if (match_case) return "replace(" + q + ", " + text_bind(find) + ", " + text_bind(replace) + ")";
  // replace() can't ignore case, so a plain find goes through the regex engine, with the find text
  // escaped and the backslashes of the replacement doubled to keep both literal.
  return "regexp_replace(" + q + ", " + pattern_literal(escape_regex(find)) + ", " +
         text_bind(literal_rewrite(replace)) + ", 'gi')";
}

std::string rid_in(const std::vector<int64_t>& rids) {
  // An empty IN list isn't valid SQL, and the minimum and maximum below need at least one id.
  if (rids.empty()) return "FALSE";
  // The range lets a scan skip the row groups that hold none of the rows.
  const auto [lo, hi] = std::minmax_element(rids.begin(), rids.end());
  // Ids 7, 3, 9 give (__rid BETWEEN 3 AND 9 AND __rid IN (7, 3, 9)); the outer parentheses keep it
  // one operand inside a larger condition.
  std::string out = "(__rid BETWEEN " + std::to_string(*lo) + " AND " + std::to_string(*hi) + " AND __rid IN (";
  for (size_t i = 0; i < rids.size(); ++i) out += (i ? ", " : "") + std::to_string(rids[i]);
  return out + "))";
}

namespace {

std::string num(int64_t v) { return std::to_string(v); }

// The first character of a text (a whole UTF-8 sequence), or "0".
std::string first_char(const std::string& text) {
  if (text.empty()) return "0";
  auto cps = kelvra::code_points(text);
  return kelvra::utf8_of(std::u32string(1, cps.front()));
}

}  // namespace

// v is pasted in as it stands, often several times and sometimes with a slice such as [1:1] right
// behind it, so it must be a call or be parenthesized.
Frag transform_expr(
    const Frag& v, const std::string& op, int64_t n, int64_t count, const std::string& text, const std::string& side) {
  const int64_t nn = std::max<int64_t>(n, 0);
  // Positions count from 1 and a length is at least 1, so zero or negative input acts as 1.
  const int64_t pos = n >= 2 ? n : 1;
  const int64_t len = count >= 2 ? count : 1;
  if (op == "trim") return "trim(" + v + ")";
  // Keeps the spaces at both edges and shrinks the inner runs to one. The CASE is for cells of
  // spaces alone, where the first part has already taken them all and the last would add them
  // again.
  if (op == "squeeze")
    // trim(v, ' '): the one-argument trim would also take no-break spaces off the edges.
    return "(regexp_extract(" + v + ", '^ *') || regexp_replace(trim(" + v + ", ' '), ' {2,}', ' ', 'g') || " +
           "CASE WHEN trim(" + v + ", ' ') = '' THEN '' ELSE regexp_extract(" + v + ", ' *$') END)";
  if (op == "removeSpaces") return "regexp_replace(" + v + ", '\\s', '', 'g')";
  if (op == "upper") return "upper(" + v + ")";
  if (op == "lower") return "lower(" + v + ")";
  // Runs of spaces survive, as they split into empty pieces that are joined again; a hyphen starts
  // no new word, so "mary-ann LEE" gives "Mary-ann Lee".
  if (op == "title")
    return "array_to_string(list_transform(string_split(" + v +
           ", ' '), lambda w: upper(w[1:1]) || lower(w[2:])), ' ')";
  if (op == "sentence") return "upper(" + v + "[1:1]) || lower(" + v + "[2:])";
  if (op == "setTo") return text_bind(text);
  if (op == "prefix") return text_bind(text) + " || " + v;
  if (op == "suffix") return v + " || " + text_bind(text);
  // lpad and rpad cut a text longer than the target, so the CASE leaves it alone: "12345" padded
  // to 3 would otherwise become "123".
  if (op == "pad")
    return "CASE WHEN length(" + v + ") >= " + num(nn) + " THEN " + v + " ELSE " +
           (side == "right" ? "rpad(" : "lpad(") + v + ", " + num(nn) + ", " + text_bind(first_char(text)) + ") END";
  if (op == "keepFirst") return "substr(" + v + ", 1, " + num(nn) + ")";
  if (op == "keepLast") return "right(" + v + ", " + num(nn) + ")";
  if (op == "removeFirst") return "substr(" + v + ", " + num(nn + 1) + ")";
  // greatest stops a text shorter than n from giving substr a negative length.
  if (op == "removeLast") return "substr(" + v + ", 1, greatest(length(" + v + ") - " + num(nn) + ", 0))";
  if (op == "removeAt" || op == "replaceAt") {
    // From the right, position 2 of a six-character text is 6 - 2 + 1 = 5; the characters taken
    // still run forward from there.
    Frag at = side == "right" ? "(length(" + v + ") - " + num(pos) + " + 1)" : sql_text(num(pos));
    Frag r = op == "removeAt" ? sql_text("''") : text_bind(text);
    // With position 2 and length 3, replacing in "abcdef" by "X" joins "a", "X" and the text from
    // 5 on: "aXef". A text shorter than the position is left whole.
    return "CASE WHEN length(" + v + ") >= " + num(pos) + " THEN substr(" + v + ", 1, " + at + " - 1) || " + r +
           " || substr(" + v + ", " + at + " + " + num(len) + ") ELSE " + v + " END";
  }
  // Dots and minus signs stay too: "$1,234.50" gives "1234.50".
  if (op == "keepDigits") return "regexp_replace(" + v + ", '[^0-9.-]', '', 'g')";
  if (op == "removeChars") {
    Frag e = v;
    std::set<char32_t> seen;
    for (char32_t cp : kelvra::code_points(text)) {
      // One nested replace per distinct character: "aba" needs two. Empty text returns v
      // unchanged.
      if (!seen.insert(cp).second) continue;
      e = "replace(" + e + ", " + text_bind(kelvra::utf8_of(std::u32string(1, cp))) + ", '')";
    }
    return e;
  }
  // caseMatch ends here as well, since it needs the table; it is handled in transform_expr_in.
  throw kelvra::UserError("unknown transform op: " + op);
}

// The inner query counts each writing, the outer one picks per lower-cased text: "Paris" three
// times and "PARIS" once give paris → Paris. __mk is unique, so a lookup or join finds at most one
// row.
std::string case_match_map(const std::string& tbl, const std::string& col) {
  const std::string q = qident(col);
  return "SELECT k AS __mk, first(v ORDER BY n DESC, v) AS __mbest FROM (SELECT lower(" + q + ") AS k, " + q +
         " AS v, count(*) AS n FROM " + qident(tbl) + " WHERE coalesce(trim(" + q +
         "), '') <> '' GROUP BY 1, 2) GROUP BY k HAVING count(*) > 1";
}

Frag transform_expr_in(const std::string& tbl, const std::string& col, const Frag& v, const std::string& op, int64_t n,
    int64_t count, const std::string& text, const std::string& side) {
  if (op != "caseMatch") return transform_expr(v, op, n, count, text, side);
  return "coalesce((SELECT m.__mbest FROM (" + case_match_map(tbl, col) + ") m WHERE m.__mk = lower(" + v + ")), " + v +
         ")";
}

Frag reshape_expr(const Frag& s, const ReshapeRule& rule) {
  const std::string& k = rule.kind;
  const bool splits = k == "after" || k == "before" || k == "afterLast" || k == "beforeLast" || k == "token";
  if (splits && rule.sep.empty()) throw kelvra::UserError("That rule needs something to split at.");
  // Built anew at each use, because every ? needs its own bind.
  auto sep = [&] { return text_bind(rule.sep); };
  auto has = [&] { return "strpos(" + s + ", " + sep() + ") > 0"; };
  // Start of the last separator, found as the first one in the reversed text: for "a::b::c" and
  // "::" it is 7 - 2 - 2 + 2 = 5. It means something only when has() is true.
  auto last = [&] {
    return "(length(" + s + ") - strpos(reverse(" + s + "), reverse(" + sep() + ")) - length(" + sep() + ") + 2)";
  };
  // Without the separator, after and afterLast give '' while before and beforeLast keep the whole
  // text. A token past the end is NULL, turned into ''; n = 0 counts as 1.
  Frag x;
  if (k == "after")
    x = "CASE WHEN " + has() + " THEN substr(" + s + ", strpos(" + s + ", " + sep() + ") + length(" + sep() +
        ")) ELSE '' END";
  else if (k == "before")
    x = "CASE WHEN " + has() + " THEN substr(" + s + ", 1, strpos(" + s + ", " + sep() + ") - 1) ELSE " + s + " END";
  else if (k == "afterLast")
    x = "CASE WHEN " + has() + " THEN substr(" + s + ", " + last() + " + length(" + sep() + ")) ELSE '' END";
  else if (k == "beforeLast")
    x = "CASE WHEN " + has() + " THEN substr(" + s + ", 1, " + last() + " - 1) ELSE " + s + " END";
  else if (k == "token")
    x = "coalesce(string_split(" + s + ", " + sep() + ")[" + num(rule.n == 0 ? 1 : rule.n) + "], '')";
  else if (k == "left") x = "left(" + s + ", " + num(std::max<int64_t>(rule.n, 0)) + ")";
  else if (k == "right") x = rule.n > 0 ? "right(" + s + ", " + num(rule.n) + ")" : sql_text("''");
  else if (k == "year") x = "regexp_extract(" + s + ", '([0-9]{4})', 1)";
  else if (k == "digits") x = "regexp_replace(" + s + ", '[^0-9]', '', 'g')";
  else if (k == "letters") x = "regexp_replace(" + s + ", '[^\\p{L}]', '', 'g')";
  else throw kelvra::UserError("unknown rule: " + k);
  if (rule.trim) x = "trim(" + x + ")";
  // Any other case_ leaves the text as it is. The title op ignores the numbers and texts passed
  // here.
  if (rule.case_ == "upper") x = "upper(" + x + ")";
  else if (rule.case_ == "lower") x = "lower(" + x + ")";
  else if (rule.case_ == "title") x = transform_expr("(" + x + ")", "title", 0, 0, "", "");
  return x;
}

}  // namespace db
