// Reading the built-in configuration and permissions, and the checks of labels, services and addresses.
#include "windows/config.hpp"

#include <algorithm>
#include <cctype>
#include <regex>

#include "util/error.hpp"

namespace windows {

using kelvra::Json;

// The first problem throws, so a caller never receives a half-filled configuration.
AppConfig parse_config(std::string_view config_json, std::string_view permissions_json) {
  AppConfig c;
  Json j = kelvra::parse_strict(config_json);
  kelvra::RecordReader r(j, "config");
  r.req("productName", c.product_name);
  r.req("version", c.version);
  r.req("identifier", c.identifier);
  r.req("packageName", c.package_name);
  r.req("description", c.description);
  // Static, so the pattern is compiled once. It takes 1.2.3 and 1.2.3-rc.1+5 but refuses 1.2,
  // which lacks a part, and 01.2.3, which has a leading zero.
  static const std::regex kSemver(R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$)");
  if (!std::regex_match(c.version, kSemver)) throw kelvra::UserError("version `" + c.version + "` is not semver");

  std::vector<Json> wins;
  r.req("windows", wins);
  if (wins.size() != 1) throw kelvra::JsonError("the configuration declares exactly one window");
  kelvra::RecordReader w(wins[0], "window");
  w.req("label", c.main.label);
  // The session, tracker and command code look this window up by the literal name, so no other
  // label would work.
  if (c.main.label != "main") throw kelvra::JsonError("the configured window is labelled `main`");
  w.req("page", c.main.page);
  w.req("title", c.main.title);
  // Read into plain doubles first because the spec's w and h are optionals, unlike its minimum
  // sizes.
  double width = 0, height = 0;
  w.req("width", width);
  w.req("height", height);
  c.main.w = width;
  c.main.h = height;
  w.req("minWidth", c.main.min_w);
  w.req("minHeight", c.main.min_h);

  Json sec;
  r.req("security", sec);
  kelvra::RecordReader s(sec, "security");
  s.req("csp", c.csp);
  Json up;
  r.req("updater", up);
  kelvra::RecordReader u(up, "updater");
  u.req("endpoints", c.update_endpoints);
  u.req("pubkey", c.update_pubkey);
  r.req("icon", c.icon);

  Json pj = kelvra::parse_strict(permissions_json);
  kelvra::RecordReader p(pj, "permissions");
  p.req("windows", c.permissions.windows);
  p.req("services", c.permissions.services);
  p.req("open_scopes", c.permissions.open_scopes);
  return c;
}

namespace {

// Only a star at the end is special: "w-*" matches "w-1" and also "w-" itself, while a star
// elsewhere is an ordinary character. The pattern "*" matches everything.
bool glob_prefix(std::string_view pattern, std::string_view text) {
  if (pattern.ends_with('*')) return text.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == text;
}

}  // namespace

bool label_matches(const Permissions& p, std::string_view label) {
  return std::any_of(
      p.windows.begin(), p.windows.end(), [&](const std::string& pat) { return glob_prefix(pat, label); });
}

// Services are compared whole, so a star in that list has no special meaning.
bool allows(const Permissions& p, std::string_view label, std::string_view service) {
  return label_matches(p, label) && std::find(p.services.begin(), p.services.end(), service) != p.services.end();
}

bool may_open(const Permissions& p, std::string_view url) {
  // Schemes compare without regard to case; the rest of the address as given.
  auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string lowered(url);
  // Only the bytes before the colon change: "MAILTO:Bob@X" becomes "mailto:Bob@X" and fits
  // "mailto:*". The scopes are not lowered, so they must be written with a lower-case scheme.
  for (size_t i = 0; i < colon; ++i) lowered[i] = char(std::tolower(static_cast<unsigned char>(lowered[i])));
  // A prefix scope accepts whatever follows it, so line breaks, tabs and NUL have to be refused
  // before the scopes are tried.
  if (lowered.find_first_of("\r\n\t") != std::string::npos || lowered.find('\0') != std::string::npos) return false;
  return std::any_of(
      p.open_scopes.begin(), p.open_scopes.end(), [&](const std::string& pat) { return glob_prefix(pat, lowered); });
}

}  // namespace windows
