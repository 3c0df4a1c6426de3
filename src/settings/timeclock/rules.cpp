// The time-clock client's rules on text: the error record, the address, the
// request path, the PDF link, the file name and the Retry-After value.
#include <cctype>
#include <mutex>

#include "settings/timeclock/hourloom.hpp"
#include "util/json.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

#ifndef KELVRA_HOURLOOM_URL
// Used only when the build defines no address of its own; default_base() returns it while no
// override is set.
#define KELVRA_HOURLOOM_URL ""
#endif

namespace hourloom {

namespace {

constexpr const char* kNotHttps =
    "Hourloom's address has to start with https:// — a key sent over plain http can be read by anybody on the way.";
constexpr const char* kNotPlain =
    "Hourloom's address has to be a plain address, such as https:// and a host name, with no user name, query or "
    "fragment in it.";
constexpr const char* kNoDefault = "No Hourloom address is set in this build. Type your Hourloom's address.";

// Guards default_slot(). The slot is an optional so that an override with empty text still differs
// from no override.
std::mutex g_m;
std::optional<std::string>& default_slot() {
  static std::optional<std::string> s;
  return s;
}

// substr clamps to the end, so an `s` shorter than `p` compares unequal instead of throwing.
bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A port of 1–65535 in decimal; 0 when it is not one.
unsigned port_of(std::string_view digits) {
  // Eight digits at most keep v below 100,000,000, so the sum can't overflow. Leading zeros pass:
  // "08080" gives 8080.
  if (digits.empty() || digits.size() > 8) return 0;
  unsigned v = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return 0;
    v = v * 10 + static_cast<unsigned>(ch - '0');
  }
  return v <= 65535 ? v : 0;
}

bool host_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

}  // namespace

std::string err(
    uint16_t status, const std::string& code, const std::string& message, std::optional<uint64_t> retry_after) {
  kelvra::Json j = kelvra::Json::object();
  j["status"] = status;
  j["code"] = code;
  j["message"] = message;
  // The member is present even without a wait, as null, so readers find the same four keys in each
  // record.
  j["retry_after"] = retry_after ? kelvra::Json(*retry_after) : kelvra::Json(nullptr);
  return kelvra::dump(j);
}

void fail(uint16_t status, const std::string& code, const std::string& message) {
  throw Refused(err(status, code, message));
}

std::string default_base() {
  std::lock_guard<std::mutex> g(g_m);
  return default_slot() ? *default_slot() : std::string(KELVRA_HOURLOOM_URL);
}

void set_default_base_for_testing(std::string base) {
  std::lock_guard<std::mutex> g(g_m);
  default_slot() = std::move(base);
}

std::string base_of(std::string_view address) {
  std::string t(kelvra::trim_white(address));
  while (!t.empty() && t.back() == '/') t.pop_back();
  if (t.empty()) {
    // The build's default gets the same trimming and then passes through the same checks as a
    // typed address.
    t = std::string(kelvra::trim_white(default_base()));
    while (!t.empty() && t.back() == '/') t.pop_back();
    if (t.empty()) fail(0, "bad_address", kNoDefault);
  }
  const bool https = starts(t, "https://");
  if (!https && !starts(t, "http://")) fail(0, "bad_address", kNotHttps);
  std::string_view rest = std::string_view(t).substr(https ? 8 : 7);
  // An "@" would make the text before it a user name and move the real host behind it; some URL
  // parsers read a backslash as a slash.
  for (unsigned char c : rest)
    if (control(c) || c == ' ' || c == '?' || c == '#' || c == '\\' || c == '@') fail(0, "bad_address", kNotPlain);
  const size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);

  // Parsed, never prefix-matched: the host is what the request will reach.
  std::string_view host = authority;
  // Unset means no port was written; 0 means port_of() refused what was written, and that is
  // rejected below.
  std::optional<unsigned> port;
  if (!authority.empty() && authority.front() == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) fail(0, "bad_address", kNotPlain);
    // The brackets stay part of the host, as a URL needs them around an IPv6 address.
    host = authority.substr(0, close + 1);
    for (unsigned char c : host.substr(1, host.size() - 2))
      if (!std::isxdigit(c) && c != ':' && c != '.') fail(0, "bad_address", kNotPlain);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') fail(0, "bad_address", kNotPlain);
      port = port_of(after.substr(1));
    }
  } else {
    // Split at the first colon: in "a:1:2" the port text is "1:2", which port_of() turns into 0.
    size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = port_of(authority.substr(colon + 1));
    }
    for (unsigned char c : host)
      if (!host_char(c)) fail(0, "bad_address", kNotPlain);
  }
  if (host.empty() || host == "[]" || (port && *port == 0)) fail(0, "bad_address", kNotPlain);
  // The whole host is compared, so a longer name that merely begins with "localhost" doesn't get
  // plain http.
  if (!https && host != "localhost" && host != "127.0.0.1") fail(0, "bad_address", kNotHttps);
  // `at` stands on a slash at each turn. In "/a//b" the segments are "a" and then an empty one,
  // which is refused.
  for (size_t at = 0; at < path.size();) {
    size_t next = path.find('/', at + 1);
    std::string_view seg = path.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
    if (seg == "." || seg == ".." || (seg.empty() && next != std::string_view::npos)) fail(0, "bad_address", kNotPlain);
    if (next == std::string_view::npos) break;
    at = next;
  }
  std::string out = https ? "https://" : "http://";
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  return out;
}

// ".." is refused anywhere, even inside a name such as "a..b". A query is allowed.
std::string path_of(std::string_view path) {
  bool ok =
      starts(path, "/v1/") && path.find("..") == std::string_view::npos && path.find("://") == std::string_view::npos;
  // A line break or blank would reach the request line as it is.
  for (unsigned char c : path) ok = ok && !control(c) && c != ' ';
  if (!ok) fail(0, "bad_path", "That isn't a Hourloom address Kelvra asks for.");
  return std::string(path);
}

// `base` must come from base_of(): it has no trailing slash, so the slash opening each folder ends
// the host or path exactly there and a longer host can't match.
std::string proof_url(const std::string& base, std::string_view link) {
  std::string t(kelvra::trim_white(link));
  bool under = false;
  for (const char* folder : {"/api/proof/", "/api/contracts/", "/api/quotes/"})
    under = under || starts(t, base + folder);
  // A ".." after the matched folder could lead back out of it.
  if (!under || t.find("..") != std::string::npos || t.find('\\') != std::string::npos)
    fail(0, "bad_proof", "That isn't one of Hourloom's PDF links.");
  return t;
}

std::string safe_name(std::string_view wanted) {
  std::u32string cps = kelvra::code_points(wanted);
  for (char32_t& c : cps) {
    bool bad = c <= 0x1f || (c >= 0x7f && c <= 0x9f);
    // The loop also visits the literal's closing NUL, which the control test above already covers.
    for (char32_t r : U"\\/:*?\"<>|") bad = bad || c == r;
    if (bad) c = U' ';
  }
  std::string name = kelvra::trim_ws(kelvra::utf8_of(cps));
  size_t a = name.find_first_not_of('.');
  // Dots go from both ends, so neither ".." nor a hidden file name remains. ".pdf" becomes "pdf"
  // and ends as "pdf.pdf".
  name = a == std::string::npos ? std::string() : name.substr(a, name.find_last_not_of('.') - a + 1);
  if (name.empty()) return "Proof.pdf";
  std::string ext = ".pdf";
  if (name.size() >= 4 && kelvra::lower_text(name.substr(name.size() - 4)) == ".pdf") {
    // The extension keeps its own case: "Bill.PDF" stays as it is.
    ext = name.substr(name.size() - 4);
    name.resize(name.size() - 4);
  }
  // The attachment keeps 80 characters of a name: cut here, before the extension, so it still ends in ".pdf".
  constexpr size_t kMaxStem = 76;
  // Counted in code points, so the cut never splits a UTF-8 sequence; 76 plus the four of the
  // extension makes 80.
  std::u32string stem = kelvra::code_points(name);
  if (stem.size() > kMaxStem) {
    stem.resize(kMaxStem);
    // The cut may leave a blank at the end, which would otherwise stand before the extension.
    name = kelvra::trim_ws(kelvra::utf8_of(stem));
  }
  return name + ext;
}

// The date form of the header gives none, and so does an empty value.
std::optional<uint64_t> retry_after(std::string_view v) {
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  // One plus sign is accepted: "+30" gives 30, while "+" and "++5" give none.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char ch : v) {
    if (ch < '0' || ch > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(ch - '0');
    // Tested before multiplying, so n * 10 + d can't wrap. With n at 1844674407370955161 a last
    // digit of 5 still fits, and 6 is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

}  // namespace hourloom
