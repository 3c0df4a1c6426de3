// A scanner for the lock settings' own plain form: it bails out on anything it doesn't know.
#include "fields/locks_text.hpp"

#include "util/utf8.hpp"

namespace db {

namespace {

// Walks over the caller's text without copying it, so that text has to outlive the scan. A failed
// read may leave the position in the middle of a value; callers then give up the whole text.
class Scan {
 public:
  explicit Scan(std::string_view t) : p_(t.data()), end_(t.data() + t.size()) {}

  bool at_end() {
    space();
    return p_ == end_;
  }
  // On a mismatch only white space is passed, so another character can be tried at the same place,
  // as list does with "]" before its first string.
  bool take(char c) {
    space();
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  // A string without escapes or control characters (the whole text's UTF-8 is checked once).
  bool text(std::string& out) {
    if (!take('"')) return false;
    const char* start = p_;
    for (; p_ != end_; ++p_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.assign(start, p_);
        ++p_;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
    }
    return false;
  }
  bool list(std::vector<std::string>& out) {
    if (!take('[')) return false;
    // Only an empty list may close here. After a comma a string must follow, so ["a",] fails.
    if (take(']')) return true;
    do {
      std::string s;
      if (!text(s)) return false;
      out.push_back(std::move(s));
    } while (take(','));
    return take(']');
  }
  // An object of unrepeated keys, each value read by `value`.
  template <class M, class F>
  bool object(M& out, F&& value) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      std::string k;
      if (!text(k) || !take(':')) return false;
      // The entry is made first and its value read straight into it. A repeated key finds its
      // entry already there and fails.
      auto [it, fresh] = out.try_emplace(std::move(k));
      if (!fresh || !value(it->second)) return false;
    } while (take(','));
    return take('}');
  }

 private:
  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  const char* p_;
  const char* end_;
};

}  // namespace

std::optional<Locks> read_plain_locks_text(std::string_view text) {
  // Checked up front so text() can go byte by byte: in valid UTF-8 no byte of a longer character
  // equals a quote or a backslash.
  if (!kelvra::valid_utf8(text)) return std::nullopt;
  Scan s(text);
  Locks l;
  auto lists = [&](NameLists& m) { return s.object(m, [&](std::vector<std::string>& v) { return s.list(v); }); };
  bool seen[5] = {};
  if (!s.take('{')) return std::nullopt;
  if (!s.take('}')) {
    do {
      std::string k;
      if (!s.text(k) || !s.take(':')) return std::nullopt;
      int at = k == "columns"       ? 0
               : k == "tables"      ? 1
               : k == "values"      ? 2
               : k == "rows"        ? 3
               : k == "row_columns" ? 4
                                    : -1;
      // The test for an unknown key comes first, so `seen` is never indexed with -1.
      if (at < 0 || seen[at]) return std::nullopt;
      seen[at] = true;
      const bool ok = at == 0   ? lists(l.columns)
                      : at == 1 ? s.list(l.tables)
                      : at == 2 ? lists(l.values)
                      : at == 3 ? lists(l.rows)
                                : s.object(l.row_columns, [&](std::string& v) { return s.text(v); });
      if (!ok) return std::nullopt;
    } while (s.take(','));
    if (!s.take('}')) return std::nullopt;
  }
  // Only white space may follow the closing brace.
  if (!s.at_end()) return std::nullopt;
  return l;
}

}  // namespace db
