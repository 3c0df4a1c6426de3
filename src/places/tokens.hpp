// Saved access tokens: their kinds, the one road for adding one, and the token a place uses.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "store/app_store.hpp"
#include "util/json.hpp"

namespace kelvra {
class AppState;
}

namespace db {

struct PlaceConfig;

// Every access key a relay server issues begins with this.
inline constexpr const char* kRelayKeyPrefix = "rly_";

// "relay" when the secret, leading white space dropped, begins with the prefix.
bool relay_secret(const std::string& secret);
// The token's kind when it is exactly "github" or "relay", else from its secret.
std::string token_kind(const kelvra::TokenRef& t);
// The last four characters of a secret of five or more, else one "•" each.
std::string last4(const std::string& secret);

// Adds a token (the caller holds the store lock) and saves app.json. The key
// ring refusing leaves the store as it was (seq too); throws UserError.
std::string add_token(kelvra::AppStore& store, const std::filesystem::path& folder, const std::string& name,
    const std::string& secret, const std::string& kind);

// The token for a place: the one it names (of that kind), else the default
// for GitHub places, else the only token of the kind.
// Drops the key from the list and from the key ring.
void remove_token(kelvra::AppStore& store, const std::filesystem::path& folder, const std::string& id);

std::optional<kelvra::TokenRef> resolve_token_for(
    const kelvra::AppStore& store, const std::optional<std::string>& id, const std::string& kind);
// Relay places use only the token they name, and only a relay one: a key
// never goes to a server it was not saved for.
std::optional<kelvra::TokenRef> token_for_place(const kelvra::AppStore& store, const PlaceConfig& c);
// The secret of the place's token, or empty; takes the store lock itself.
std::string workspace_token(kelvra::AppState& state, const PlaceConfig& c);

// The token list as the page receives it (never a secret).
kelvra::Json token_infos(const kelvra::AppStore& store);

}  // namespace db
