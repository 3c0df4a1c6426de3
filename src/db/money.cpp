// Reading amount texts as cents and writing cents back, natively and as SQL.
#include "db/money.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "util/white_space.hpp"

namespace db {

namespace {

constexpr uint64_t kMaxPositive = uint64_t(INT64_MAX);
constexpr uint64_t kMaxNegative = uint64_t(INT64_MAX) + 1;
// More whole units than this cannot fit whatever the fraction.
constexpr uint64_t kMaxUnits = kMaxNegative / 100;
// Below this a float reading holds every six-decimal amount to the micro-unit.
constexpr double kSheetExact = 9e12;

}  // namespace

std::optional<int64_t> cents_or_null(std::string_view text) {
  std::string_view t = kelvra::trim_white(text);
  bool negative = false, sign_allowed = true, dot = false, any_digit = false;
  uint64_t units = 0;
  int frac_digits = 0;  // fraction digits seen, counting only the first three
  unsigned frac = 0, third = 0;
  for (char c : t) {
    if (c == ',') continue;
    if ((c == '+' || c == '-') && sign_allowed) {
      negative = c == '-';
      sign_allowed = false;
      continue;
    }
    sign_allowed = false;
    if (c == '.' && !dot) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return std::nullopt;
    any_digit = true;
    unsigned d = unsigned(c - '0');
    if (!dot) {
      units = units * 10 + d;
      if (units > kMaxUnits) return std::nullopt;
    } else if (frac_digits < 2) {
      frac = frac * 10 + d;
      ++frac_digits;
    } else if (frac_digits == 2) {
      third = d;
      ++frac_digits;
    }
  }
  if (!any_digit) return std::nullopt;
  if (frac_digits == 1) frac *= 10;
  uint64_t mag = units * 100 + frac + (third >= 5 ? 1 : 0);
  if (mag > (negative ? kMaxNegative : kMaxPositive)) return std::nullopt;
  if (negative) return int64_t(0 - mag);  // two's complement wrap gives INT64_MIN exactly
  return int64_t(mag);
}

int64_t cents_of(std::string_view text) { return cents_or_null(text).value_or(0); }

std::optional<int64_t> cents_of_number(std::string_view text) {
  std::string_view t = kelvra::trim_white(text);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  std::string word;
  for (char c : t) word += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  if (word == "nan") return 0;
  if (word == "inf" || word == "infinity") return negative ? INT64_MIN : INT64_MAX;
  std::string digits;  // every mantissa digit, the point at `point`
  size_t i = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) digits += t[i];
  int64_t point = int64_t(digits.size());
  if (i < t.size() && t[i] == '.')
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) digits += t[i];
  if (digits.empty()) return std::nullopt;
  int64_t exp = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
    size_t from = i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) exp = std::min<int64_t>(exp * 10 + (t[i] - '0'), 100000);
    if (i == from) return std::nullopt;
    if (exp_negative) exp = -exp;
  }
  if (i != t.size()) return std::nullopt;
  // Cents: the point moves two places right, then the next digit rounds.
  const int64_t cut = point + exp + 2;
  uint64_t mag = 0;
  bool over = false;
  for (int64_t k = 0; k < cut && k < int64_t(digits.size()); ++k) {
    const unsigned d = unsigned(digits[size_t(k)] - '0');
    if (mag > (kMaxNegative - d) / 10) over = true;
    else mag = mag * 10 + d;
  }
  // Zeros the exponent adds after the last digit.
  for (int64_t k = int64_t(digits.size()); k < cut && !over && mag != 0; ++k) {
    if (mag > kMaxNegative / 10) over = true;
    else mag *= 10;
  }
  if (!over && cut >= 0 && cut < int64_t(digits.size()) && digits[size_t(cut)] >= '5') ++mag;
  if (over || mag > (negative ? kMaxNegative : kMaxPositive)) return negative ? INT64_MIN : INT64_MAX;
  if (negative) return int64_t(0 - mag);
  return int64_t(mag);
}

std::optional<int64_t> cents_fit(__int128 total) {
  if (total > INT64_MAX || total < INT64_MIN) return std::nullopt;
  return int64_t(total);
}

std::string cents_text(int64_t cents) {
  uint64_t mag = cents < 0 ? 0 - uint64_t(cents) : uint64_t(cents);
  std::string out = cents < 0 ? "-" : "";
  out += std::to_string(mag / 100);
  out += '.';
  out += char('0' + mag / 10 % 10);
  out += char('0' + mag % 10);
  return out;
}

namespace {

// The code points kelvra::trim_white takes off, as an SQL text.
const std::string& white_chars_sql() {
  static const std::string s = [] {
    const unsigned points[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
        0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    std::string out;
    for (unsigned p : points) out += (out.empty() ? "chr(" : " || chr(") + std::to_string(p) + ")";
    return out;
  }();
  return s;
}

}  // namespace

std::string cents_or_null_sql(const std::string& expr) {
  // One match splits sign, leading zeros, whole digits and fraction; a text
  // that does not match leaves every part empty, as does one without digits.
  const std::string m = "regexp_extract(replace(trim(CAST((" + expr + ") AS VARCHAR), " + white_chars_sql() +
                        "), ',', ''), '^([+-]?)(0*)([0-9]*)(?:\\.([0-9]*))?$', ['sg', 'z', 'i', 'f'])";
  // Sign, at most 17 whole digits and two fraction digits make an exact
  // HUGEINT; the third fraction digit rounds away from zero, and TRY_CAST
  // to BIGINT is the range check. The match is bound once by a lambda: written
  // out at each use, the engine took some 30 ms to plan each reading of a column.
  const std::string slow =
      "list_transform([" + m +
      "], x -> CASE WHEN x.z || x.i || x.f <> '' AND length(x.i) <= 17 THEN TRY_CAST(CAST(x.sg || "
      "left(x.i, 17) || left(x.f || '00', 2) AS HUGEINT) + CASE WHEN substr(x.f, 3, 1) < '5' THEN 0 WHEN x.sg = '-' THEN -1 "
      "ELSE 1 END AS BIGINT) END)[1]";
  // Plain amounts (up to 14 whole digits, so the decimal stays 64-bit, and up to two decimals) skip the
  // match: the engine's exact decimal reads them to the same cents at a tenth of its cost, and empty
  // cells are none at once. Only the other texts pay for the lambda.
  const std::string t = "CAST((" + expr + ") AS VARCHAR)";
  return "(CASE WHEN " + t + " = '' THEN NULL WHEN regexp_full_match(" + t +
         ", '-?[0-9]{1,14}(\\.[0-9]{1,2})?') THEN CAST(CAST(" + t + " AS DECIMAL(16,2)) * 100 AS BIGINT) ELSE " + slow +
         " END)";
}

std::string cents_sql(const std::string& expr) { return "COALESCE(" + cents_or_null_sql(expr) + ", 0)"; }

std::string leading_cents_sql(const std::string& expr) {
  // The page's \s: its white space and line ends, no U+0085.
  static const std::string ws =
      "[\\t\\n\\x0B\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]";
  const std::string x = "CAST((" + expr + ") AS VARCHAR)";
  // The leading number with at most seven fraction digits: the seventh alone decides the micro-unit, so
  // the exact decimal rounded to six places and then to two is the page's reading.
  const std::string n = "regexp_extract(replace(replace(COALESCE(" + x + ", ''), '$', ''), ',', ''), '^" + ws +
                        "*([+-]?[0-9]*(?:\\.[0-9]{0,7})?)', 1)";
  // The narrow decimal when it holds the number: the wide one's arithmetic costs several times more.
  const std::string d = "COALESCE(TRY_CAST(" + n + " AS DECIMAL(18,7)), TRY_CAST(" + n + " AS DECIMAL(38,7)))";
  // Most cells are "123.45" or "123": those skip the match and the cast.
  return "(CASE WHEN regexp_full_match(" + x + ", '[0-9]{1,15}\\.[0-9]{2}') THEN CAST(replace(" + x +
         ", '.', '') AS HUGEINT) WHEN regexp_full_match(" + x + ", '[0-9]{1,15}') THEN CAST(" + x +
         " AS HUGEINT) * 100 WHEN " + d + " IS NOT NULL THEN CAST(round(round(" + d +
         ", 6), 2) * 100 AS HUGEINT) WHEN regexp_matches(" + n + ", '[0-9]') THEN NULL ELSE 0 END)";
}

std::string cents_cast_sql(const std::string& expr) {
  // DECIMAL(18,6) holds every amount below 10^12 and reads each text once;
  // only the texts it can't hold (larger, or unreadable) are read again as a
  // wide decimal, which the engine evaluates for those rows alone. Reading the
  // narrow decimal twice a row, to test its size first, cost a third more.
  const std::string text = "replace(CAST((" + expr + ") AS VARCHAR), ',', '')";
  return "COALESCE(CAST(ROUND(TRY_CAST(" + text + " AS DECIMAL(18,6)) * 100) AS BIGINT), TRY_CAST(ROUND(TRY_CAST(" +
         text + " AS DECIMAL(30,6)) * 100) AS BIGINT), 0)";
}

std::string cents_text_sql(const std::string& expr) {
  // HUGEINT, so the magnitude of the most negative BIGINT still fits.
  const std::string c = "CAST((" + expr + ") AS HUGEINT)";
  return "(CASE WHEN " + c + " IS NULL THEN NULL ELSE (CASE WHEN " + c + " < 0 THEN '-' ELSE '' END) || CAST(abs(" + c +
         ") // 100 AS VARCHAR) || '.' || lpad(CAST(abs(" + c + ") % 100 AS VARCHAR), 2, '0') END)";
}

std::string figure_micros_sql(const std::string& expr) {
  // A plain number casts at once; only other texts pay for the clean-up.
  const std::string t = "CAST((" + expr + ") AS VARCHAR)";
  const std::string dec = "COALESCE(TRY_CAST(" + t + " AS DECIMAL(18,6)), TRY_CAST(regexp_replace(" + t +
                          ", '[$,\\s\\v\\p{Z}\\x{FEFF}]', '', 'g') AS DECIMAL(38,6)))";
  return "CAST(" + dec + " * 1000000 AS HUGEINT)";
}

std::string round_div_sql(const std::string& n, const std::string& d) {
  const std::string a = "CAST((" + n + ") AS HUGEINT)", b = "CAST((" + d + ") AS HUGEINT)";
  return "(CASE WHEN " + b + " = 0 THEN NULL ELSE (CASE WHEN (" + a + " < 0) <> (" + b +
         " < 0) THEN -1 ELSE 1 END) * ((2 * abs(" + a + ") + abs(" + b + ")) // (2 * abs(" + b + "))) END)";
}

int64_t sheet_cents(std::string_view text) {
  std::string kept;
  for (char c : text)
    if ((c >= '0' && c <= '9') || c == '.' || c == '-') kept += c;
  // What a DOUBLE cast takes of these characters: an optional "-", digits, at most one ".".
  size_t i = kept.empty() || kept[0] != '-' ? 0 : 1;
  bool digit = false, point = false;
  for (; i < kept.size(); ++i) {
    if (kept[i] == '.' && !point) point = true;
    else if (kept[i] >= '0' && kept[i] <= '9') digit = true;
    else return 0;
  }
  if (!digit) return 0;
  const double d = std::strtod(kept.c_str(), nullptr);
  if (std::fabs(d) < kSheetExact) {
    const int64_t micros = int64_t(std::round(d * 1e6));
    return micros < 0 ? -((-micros + 5000) / 10000) : (micros + 5000) / 10000;
  }
  return int64_t(std::clamp(std::round(d * 100), -9.2e18, 9.2e18));
}

std::string sheet_text_sql(const std::string& expr) {
  return "regexp_replace(COALESCE(CAST((" + expr + ") AS VARCHAR), ''), '[^0-9.-]', '', 'g')";
}

std::string sheet_micros_of(const std::string& d) {
  return "(CASE WHEN abs(" + d + ") < 9e12 THEN CAST(round(" + d + " * 1000000) AS BIGINT) END)";
}

std::string sheet_cents_of(const std::string& d) {
  const std::string m = sheet_micros_of(d);
  return "COALESCE(CASE WHEN " + m + " < 0 THEN -((-" + m + " + 5000) // 10000) ELSE (" + m +
         " + 5000) // 10000 END, " + "CAST(LEAST(GREATEST(round(" + d + " * 100), -9.2e18), 9.2e18) AS BIGINT))";
}

std::string sheet_cents_sql(const std::string& expr) {
  // The lambda binds the reading once, so the text is scanned once per row.
  return "list_transform([coalesce(try_cast(" + sheet_text_sql(expr) + " AS DOUBLE), 0)], d -> " + sheet_cents_of("d") +
         ")[1]";
}

bool debit_normal(std::string_view kind) {
  std::string k(kelvra::trim_white(kind));
  for (auto& c : k)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return k == "asset" || k == "expense";
}

}  // namespace db
