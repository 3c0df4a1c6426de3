// Pushing a workspace to its primary place, and backing it up to every place at once.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "places/place_config.hpp"
#include "places/push_places.hpp"

namespace kelvra {
class AppState;
}

namespace db {

// Copies the learned owner and repo into the workspace's place (or, with
// mirror, its mirror place) when both name the same place: the same label and
// the same url after trimming. Never fails.
void apply_learned(PlaceConfig& config, const PlaceConfig& learned, bool mirror);

// Refuses a GitHub repository and branch that another workspace of the
// account already backs up to; throws UserError naming it.
void refuse_repo_taken(kelvra::AppState& state, const PlaceConfig& place);

// sync_back_up for the calling window's workspace.
std::vector<PlaceResult> sync_back_up(kelvra::AppState& state, const std::optional<std::string>& message);

}  // namespace db
