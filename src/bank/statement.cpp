// The statement records, and the lines of a CSV statement whose rows the page has split.
#include "bank/statement.hpp"

#include <cstdio>

#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

// The roles are only read from JSON, never written back, hence the reader macro; the parsed lines
// further down go the other way and have a writer.
template <class V>
void fields(V& v, BankSpec& s) {
  v.req("table", s.table);
  v.req("key", s.key);
  v.req("fitid", s.fitid);
  v.req("posted_on", s.posted_on);
  v.req("description", s.description);
  v.req("memo", s.memo);
  v.req("amount", s.amount);
  v.req("account", s.account);
  v.req("state", s.state);
  v.dflt("matched_to", s.matched_to);
  v.dflt("key_first", s.key_first);
}
KELVRA_JSON_READER(BankSpec)

template <class V>
void fields(V& v, CsvMap& m) {
  v.req("date", m.date);
  v.req("description", m.description);
  v.opt("amount", m.amount);
  v.opt("paid_in", m.paid_in);
  v.opt("paid_out", m.paid_out);
  v.opt("memo", m.memo);
  v.req("skip", m.skip);
  v.nonnull("day_first", m.day_first);
}
KELVRA_JSON_READER(CsvMap)

template <class V>
void fields(V& v, BankTxn& t) {
  v.req("fitid", t.fitid);
  v.req("posted_on", t.posted_on);
  v.req("amount", t.amount);
  v.req("description", t.description);
  v.req("memo", t.memo);
  v.req("kind", t.kind);
}
KELVRA_JSON_WRITER(BankTxn)

template <class V>
void fields(V& v, Statement& s) {
  v.req("account", s.account);
  v.req("account_type", s.account_type);
  v.req("currency", s.currency);
  v.req("transactions", s.transactions);
}
KELVRA_JSON_WRITER(Statement)

namespace {

// An optional "+" and decimal digits that fit a signed 32-bit number.
std::optional<int64_t> whole_number(std::string_view s) {
  // A minus sign is not accepted, so a result is never negative.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Testing after each digit keeps v small enough that the next multiplication by ten can't
    // overflow, however long the text is.
    if (v > 2147483647) return std::nullopt;
  }
  return v;
}

// The number syntax a paid-out cell is read with: sign, digits with an
// optional point and fraction, an optional exponent; or inf, infinity, nan.
// Answers whether it reads, and whether the number is zero.
bool reads_number(std::string_view s, bool& zero) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  std::string low;
  for (char c : s) low += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  if (low == "inf" || low == "infinity" || low == "nan") {
    // Infinity and nan count as not zero, so such a cell is still taken as the paid-out amount.
    zero = false;
    return true;
  }
  size_t i = 0, digits = 0;
  zero = true;
  // Only the digits before the exponent decide whether the number is zero: "0.00" and "0e5" are
  // zero, "0.01" is not.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) zero = zero && s[i] == '0';
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, ++digits) zero = zero && s[i] == '0';
  }
  // At least one digit is needed on either side of the point: ".5" and "5." read, "." doesn't.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++exp;
    if (exp == 0) return false;
  }
  // Anything left over, such as a currency code after the digits, means the text is not a number.
  return i == s.size();
}

std::string without_commas(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ',') out += c;
  return out;
}

// A row shorter than the chosen column gives an empty cell, so ragged rows need no check in the
// caller.
std::string cell(const std::vector<std::string>& row, uint64_t at) {
  return at < row.size() ? kelvra::trimmed(row[at]) : std::string();
}

std::string cell(const std::vector<std::string>& row, const std::optional<uint64_t>& at) {
  return at ? cell(row, *at) : std::string();
}

}  // namespace

// Handles a year-first date by cutting it out, and otherwise splits the text at "/", "-" or "."
// into three numbers and decides which is the day.
std::string csv_date(std::string_view cell, bool day_first) {
  std::string_view t = kelvra::trim_white(cell);
  // With a dash in fifth place the first ten characters are the answer, so "2024-03-05 14:20"
  // loses its time.
  if (t.size() > 9 && t[4] == '-') {
    // A cut inside a character would leave half a letter: no date then.
    if (t.size() > 10 && (static_cast<unsigned char>(t[10]) & 0xC0) == 0x80) return "";
    return std::string(t.substr(0, 10));
  }
  std::vector<int64_t> n;
  size_t from = 0;
  // The loop runs one step past the end so that the last piece is closed like the others. An empty
  // piece, a piece that isn't a number or a fourth piece gives no date.
  for (size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] != '/' && t[i] != '-' && t[i] != '.') continue;
    auto v = whole_number(kelvra::trim_white(t.substr(from, i - from)));
    if (!v || n.size() == 3) return "";
    n.push_back(*v);
    from = i + 1;
  }
  if (n.size() != 3) return "";
  // Two-digit years fall in this century: 24 becomes 2024.
  const int64_t a = n[0], b = n[1], year = n[2] < 100 ? n[2] + 2000 : n[2];
  int64_t day, month;
  // A number above 12 can't be a month, so it settles the order whatever the setting says:
  // "31/1/24" and "1/31/24" both give 2024-01-31. Only when both could be months does day_first
  // decide: "03/04/2024" is 2024-04-03 with it and 2024-03-04 without.
  if (a > 12) day = a, month = b;
  else if (b > 12) day = b, month = a;
  else if (day_first) day = a, month = b;
  else day = b, month = a;
  if (month < 1 || month > 12 || day < 1 || day > 31) return "";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(year), static_cast<long long>(month),
      static_cast<long long>(day));
  return buf;
}

// Amounts stay text throughout. A single amount column wins over the paid-in and paid-out pair
// when both are mapped.
std::vector<BankTxn> parse_bank_csv(const std::vector<std::vector<std::string>>& rows, const CsvMap& map) {
  if (!map.amount && !map.paid_in && !map.paid_out) throw kelvra::UserError("Say which column holds the amount.");
  std::vector<BankTxn> out;
  for (size_t r = map.skip; r < rows.size(); ++r) {
    const auto& row = rows[r];
    std::string date = csv_date(cell(row, map.date), map.day_first);
    std::string amount;
    if (map.amount) {
      amount = without_commas(cell(row, map.amount));
    } else {
      const std::string in = without_commas(cell(row, map.paid_in)), out_text = without_commas(cell(row, map.paid_out));
      bool zero = true;
      // Banks may fill the unused column with 0.00, so a zero paid-out cell falls through to paid
      // in. "1,250.00" paid out becomes "-1250.00".
      if (!out_text.empty() && reads_number(out_text, zero) && !zero) {
        // Every leading sign goes: "+12.50" paid out is money out too.
        size_t s = out_text.find_first_not_of("+-");
        amount = "-" + (s == std::string::npos ? std::string() : out_text.substr(s));
      } else {
        amount = in;
      }
    }
    // A row is dropped only when it has neither date nor amount, like a blank line; with just one
    // of them it is kept, the other left empty.
    if (date.empty() && amount.empty()) continue;
    // Filled by position in the order of BankTxn's members; the first and last, fitid and kind,
    // stay empty for a CSV line.
    out.push_back({"", std::move(date), std::move(amount), cell(row, map.description), cell(row, map.memo), ""});
  }
  if (out.empty()) throw kelvra::UserError("No transactions were found in that file with those columns.");
  return out;
}

}  // namespace db
