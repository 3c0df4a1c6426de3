// The OFX and QFX reader: a tag scanner over SGML and XML alike, linear in the file, that never reads a DTD or expands an entity.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bank/statement.hpp"
#include "util/ascii.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace db {

namespace {

constexpr std::string_view kOpen = "<STMTTRN>";
constexpr size_t npos = std::string_view::npos;

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The first place at or after `from`, before `end`, where the text reads as
// the needle (upper case, starting with '<') in ASCII upper case. Found in
// place: an upper-cased copy of a large statement costs more than the parse.
size_t find_tag(std::string_view text, std::string_view needle, size_t from, size_t end) {
  end = std::min(end, text.size());
  while (from < end && end - from >= needle.size()) {
    const void* hit = std::memchr(text.data() + from, needle[0], end - from - needle.size() + 1);
    if (!hit) return npos;
    const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (kelvra::ascii_ieq(text.substr(at, needle.size()), needle)) return at;
    from = at + 1;
  }
  return npos;
}

// The next place of one needle at or after a position that only moves
// forward: each occurrence is found once, however many blocks ask.
class NextOf {
 public:
  NextOf(std::string_view hay, std::string_view needle) : hay_(hay), needle_(needle) {}
  size_t from(size_t pos) {
    if (!searched_ || (at_ != npos && at_ < pos)) at_ = find_tag(hay_, needle_, pos, hay_.size());
    searched_ = true;
    return at_;
  }

 private:
  std::string_view hay_, needle_;
  size_t at_ = npos;
  bool searched_ = false;
};

// "&#233;" or "&#xE9;" at the start of s: its code point and length, when it
// names a character that is neither a control nor a surrogate.
bool numeric_ref(std::string_view s, uint32_t& cp, size_t& len) {
  if (s.size() < 4 || s[1] != '#') return false;
  size_t i = 2;
  const bool hex = s[i] == 'x' || s[i] == 'X';
  if (hex) ++i;
  uint32_t v = 0;
  size_t digits = 0;
  for (; i < s.size() && digits <= 7; ++i, ++digits) {
    const char c = s[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) break;
    v = v * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  if (digits == 0 || digits > 7 || i >= s.size() || s[i] != ';') return false;
  if (v < 0x20 || (v >= 0x7F && v < 0xA0) || (v >= 0xD800 && v < 0xE000) || v > 0x10FFFF) return false;
  cp = v;
  len = i + 1;
  return true;
}

// The five named references of XML and numeric ones; anything else, a bare
// "&" included ("PG&E"), stays as written.
std::string decode_refs(std::string_view s) {
  if (s.find('&') == npos) return std::string(s);
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    std::string_view rest = s.substr(i);
    bool done = false;
    for (const auto& [name, ch] : kNamed)
      if (rest.substr(0, name.size()) == name) {
        out += ch;
        i += name.size();
        done = true;
        break;
      }
    if (done) continue;
    uint32_t cp = 0;
    size_t len = 0;
    if (numeric_ref(rest, cp, len)) {
      out += kelvra::utf8_of(std::u32string(1, static_cast<char32_t>(cp)));
      i += len;
    } else {
      out += s[i++];
    }
  }
  return out;
}

// The value of the first <TAG> (needle already upper-cased) inside [begin, end).
std::string value_in(std::string_view text, size_t begin, size_t end, std::string_view needle) {
  const size_t p = find_tag(text, needle, begin, end);
  if (p == npos) return "";
  const size_t from = p + needle.size();
  const size_t lt = text.substr(from, end - from).find('<');
  const size_t to = lt == npos ? end : from + lt;
  std::string v = decode_refs(kelvra::trim_white(text.substr(from, to - from)));
  // A NUL is no character of a bank's text, and a cell would end at it.
  v.erase(std::remove(v.begin(), v.end(), '\0'), v.end());
  return v;
}

}  // namespace

std::string ofx_value(std::string_view text, std::string_view tag) {
  const std::string needle = "<" + upper_ascii(tag) + ">";
  return value_in(text, 0, text.size(), needle);
}

std::string ofx_date(std::string_view value) {
  size_t n = 0;
  while (n < value.size() && value[n] >= '0' && value[n] <= '9') ++n;
  if (n < 8) return "";
  return std::string(value.substr(0, 4)) + "-" + std::string(value.substr(4, 2)) + "-" +
         std::string(value.substr(6, 2));
}

namespace {

[[noreturn]] void no_transactions() {
  throw kelvra::UserError(
      "There are no transactions in this file. If it came from your bank, check you asked for OFX, QFX or Quicken "
      "format rather than a PDF or a statement image.");
}

// The blocks in file order, each handed to `each` with its bounds; the header fields into `st`. A sentence when
// the file names more than one account.
template <class Each>
void walk_blocks(std::string_view text, Statement& st, Each&& each) {
  const size_t size = text.size();
  st.account = value_in(text, 0, size, "<ACCTID>");
  st.account_type = value_in(text, 0, size, "<ACCTTYPE>");
  st.currency = value_in(text, 0, size, "<CURDEF>");

  NextOf open(text, kOpen), close(text, "</STMTTRN>"), list_end(text, "</BANKTRANLIST>");
  NextOf bank_from(text, "<BANKACCTFROM>"), card_from(text, "<CCACCTFROM>");
  // The account each transaction's statement names, in the order first met.
  std::vector<std::string> accounts;
  std::string current;
  size_t pos = 0, from_pos = 0;
  for (;;) {
    const size_t s = open.from(pos);
    if (s == npos) break;
    // Statements that open before this transaction: the last one's account holds.
    for (;;) {
      const size_t f = std::min(bank_from.from(from_pos), card_from.from(from_pos));
      if (f == npos || f > s) break;
      const size_t next = std::min({bank_from.from(f + 1), card_from.from(f + 1), s});
      current = value_in(text, f, next, "<ACCTID>");
      from_pos = f + 1;
    }
    if (!current.empty() && std::find(accounts.begin(), accounts.end(), current) == accounts.end()) {
      accounts.push_back(current);
      if (accounts.size() > 1)
        throw kelvra::UserError("This file holds statements for more than one account (" + accounts[0] + ", " +
                                accounts[1] + "). Import each account's statement on its own.");
    }
    const size_t b = s + kOpen.size();
    const size_t e = std::min({close.from(b), open.from(b), list_end.from(b), size});
    each(b, e);
    pos = e;
  }
}

BankTxn block_txn(std::string_view text, size_t b, size_t e) {
  BankTxn t;
  t.fitid = value_in(text, b, e, "<FITID>");
  t.posted_on = ofx_date(value_in(text, b, e, "<DTPOSTED>"));
  t.amount = value_in(text, b, e, "<TRNAMT>");
  const std::string name = value_in(text, b, e, "<NAME>"), memo = value_in(text, b, e, "<MEMO>");
  t.description = name.empty() ? memo : name;
  t.memo = name.empty() ? "" : memo;
  t.kind = value_in(text, b, e, "<TRNTYPE>");
  // A decimal comma, as some banks write it; other commas group thousands.
  if (std::count(t.amount.begin(), t.amount.end(), ',') == 1 && t.amount.find('.') == std::string::npos)
    std::replace(t.amount.begin(), t.amount.end(), ',', '.');
  else t.amount.erase(std::remove(t.amount.begin(), t.amount.end(), ','), t.amount.end());
  return t;
}

// Blocks counted before anything is kept: a file of millions of empty blocks is refused, not held.
size_t count_blocks(std::string_view text) {
  size_t count = 0;
  for (size_t at = find_tag(text, kOpen, 0, text.size()); at != npos; at = find_tag(text, kOpen, at + 1, text.size()))
    if (++count > kMaxStatementLines)
      throw kelvra::UserError(
          "This file holds more than 1,000,000 transactions, more than a bank statement has. Ask your bank for a "
          "shorter period.");
  if (count == 0) no_transactions();
  return count;
}

}  // namespace

Statement parse_ofx(std::string_view text) {
  Statement st;
  // Sized once: growing a list of a million transactions takes fresh memory
  // at every doubling, and fresh memory is what a big statement costs most.
  st.transactions.reserve(count_blocks(text));
  walk_blocks(text, st, [&](size_t b, size_t e) { st.transactions.push_back(block_txn(text, b, e)); });
  return st;
}

OfxPreview preview_ofx(std::string_view text, size_t page) {
  OfxPreview p;
  p.count = count_blocks(text);
  size_t i = 0;
  walk_blocks(text, p.statement, [&](size_t b, size_t e) {
    if (i < page) p.statement.transactions.push_back(block_txn(text, b, e));
    else if (i + 1 == p.count) p.last = block_txn(text, b, e);
    ++i;
  });
  if (!p.last && !p.statement.transactions.empty()) p.last = p.statement.transactions.back();
  return p;
}

}  // namespace db
