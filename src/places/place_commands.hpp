// The public view of a place and the commands that show, connect, test and change a workspace's places.
#pragma once
#include <optional>
#include <string>

#include "places/place_config.hpp"
#include "store/app_store.hpp"
#include "util/json.hpp"

namespace kelvra {
class AppState;
}

namespace db {

// A place as the page sees it: no secret, no mirror. The caller holds the store lock.
kelvra::Json gh_public(const PlaceConfig& c, const kelvra::AppStore& store);

// The calling window's primary place as gh_public.
kelvra::Json gh_get_config(kelvra::AppState& state);
// The calling window's places and back-up log.
kelvra::Json sync_places(kelvra::AppState& state);
kelvra::Json sync_place_connect(kelvra::AppState& state, const std::string& kind, const std::optional<std::string>& url,
    const std::optional<std::string>& repo, const std::optional<std::string>& token_id);
std::string sync_place_test(kelvra::AppState& state, const std::string& kind);

}  // namespace db
