// Ordering semantic versions: numbers first, a pre-release below its release, dot parts one by one.
#include "updater/semver.hpp"

#include <regex>
#include <vector>

namespace updater {

namespace {

// Both texts are parsed into three numbers and a list of pre-release parts, then compared from the
// major number down until something differs. If either text fails the pattern, there is no order
// at all.
struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

std::optional<Version> parse(std::string_view text) {
  // At most 18 digits per number, so std::stoull below can't overflow.
  static const std::regex kSemver(
      R"(^(0|[1-9]\d{0,17})\.(0|[1-9]\d{0,17})\.(0|[1-9]\d{0,17})(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)");
  // The matches point into this copy, so it must outlive them.
  std::string s(text);
  std::smatch m;
  if (!std::regex_match(s, m, kSemver)) return std::nullopt;
  Version v;
  v.major = std::stoull(m[1]);
  v.minor = std::stoull(m[2]);
  v.patch = std::stoull(m[3]);
  // Without a pre-release the list stays empty, which compare_versions takes as a full release.
  if (m[4].matched) {
    std::string pre = m[4];
    size_t start = 0;
    while (true) {
      size_t dot = pre.find('.', start);
      v.pre.push_back(pre.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
  }
  return v;
}

bool numeric(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

int cmp_part(const std::string& a, const std::string& b) {
  bool na = numeric(a), nb = numeric(b);
  if (na && nb) {
    // Nothing is converted, so long digit runs can't overflow; 9 precedes 10 by length, though
    // text order would reverse them.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
  }
  if (na != nb) return na ? -1 : 1;  // numbers sort below words
  return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse(a), y = parse(b);
  if (!x || !y) return std::nullopt;
  for (auto [p, q] : {std::pair{x->major, y->major}, {x->minor, y->minor}, {x->patch, y->patch}})
    if (p != q) return p < q ? -1 : 1;
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : x->pre.empty() ? 1 : -1;
  for (size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i)
    if (int c = cmp_part(x->pre[i], y->pre[i])) return c;
  // All shared parts are equal: 1.0.0-alpha comes before 1.0.0-alpha.1.
  return x->pre.size() == y->pre.size() ? 0 : x->pre.size() < y->pre.size() ? -1 : 1;
}

}  // namespace updater
