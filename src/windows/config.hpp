// The built-in configuration and the window permission set, compiled into the
// executable from config/ and read once when the application context is built.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "windows/host.hpp"

namespace windows {

struct Permissions {
  std::vector<std::string> windows;  // label patterns: exact, or a prefix ending in "*"
  std::vector<std::string> services;
  std::vector<std::string> open_scopes;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
  WindowSpec main;  // label "main", its page, title and sizes
  std::string csp;
  std::vector<std::string> update_endpoints;
  std::string update_pubkey;
  std::string icon;
  Permissions permissions;
};

// Throws kelvra::JsonError (or UserError for a bad version) on a broken build.
AppConfig parse_config(std::string_view config_json, std::string_view permissions_json);

// The texts of config/kelvra.json and config/permissions.json (generated).
std::string_view builtin_config_text();
std::string_view builtin_permissions_text();

bool label_matches(const Permissions& p, std::string_view label);
// A shell service: the window's label must be granted and the service listed.
bool allows(const Permissions& p, std::string_view label, std::string_view service);
// Opening a link: only addresses inside one of the scopes ("mailto:*" …).
bool may_open(const Permissions& p, std::string_view url);

}  // namespace windows
