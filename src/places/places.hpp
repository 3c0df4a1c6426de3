// Place addresses and readiness: what the user typed made into an address, local or not, ready or not, primary or mirror.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "places/place_config.hpp"

namespace db {

// "relay" when kind is exactly "relay", else "github".
inline std::string kind_label(const PlaceConfig& c) { return c.is_relay() ? "relay" : "github"; }

inline constexpr const char* kAddressExample = "Enter your server's address, e.g. https://sync.example.com";
inline constexpr const char* kNotAnAddress = "That isn't a server address — type it like https://sync.example.com.";

struct PlaceAddress {
  std::string url;
  std::string owner;
  std::string repo;
};

// A GitHub repository text read as owner and name; nothing when it names none.
std::optional<std::pair<std::string, std::string>> read_repo_text(std::string_view text);

// The address fields of a place of that kind; throws UserError with the sentence.
PlaceAddress place_address(const std::string& kind, const std::string& url, const std::string& repo);

// Reached over plain http: loopback, private and link-local literals, localhost
// and the home-network suffixes, and single-label names with a port. A public
// literal or a dotted name on another port stays on https.
bool looks_local(std::string_view address);
// A host part with userinfo ("@") or a port outside 1–65535 (scheme optional).
bool bad_server_address(std::string_view address);

// The address of a peer that plain http may be sent to (a literal IP).
bool local_peer(const std::string& ip);
// Tests make a loopback stand-in count as a public peer; empty restores the rule.
void set_local_peer_for_testing(std::function<bool(const std::string&)> f);

// What the place lacks (its token filled in), or nothing when it is ready.
std::optional<std::string> not_connected(const PlaceConfig& c);
// The place has its address (relay url, GitHub repository).
bool place_set_up(const PlaceConfig& c);
// The command's place argument names the mirror.
bool reads_mirror(const PlaceConfig& c, const std::optional<std::string>& kind);
// What to save after a client of the primary (mirror false) or the mirror connected.
PlaceConfig with_place_saved(const PlaceConfig& stored, const PlaceConfig& connected, bool mirror);

// The stored mirror as a full place: its address and token, "main" for blank
// branches, the primary's table choice; nothing else.
std::optional<PlaceConfig> mirror_config(const PlaceConfig& c);
// The shared-tables place, or nothing when share_repo is blank.
std::optional<PlaceConfig> share_config(const PlaceConfig& c);

}  // namespace db
