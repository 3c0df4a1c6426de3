// What other subsystems need of the workspace's sync places: the actor's owner and a ready place.
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace kelvra {
class AppState;
}
namespace db {

class DbInner;
struct PlaceConfig;

// The trimmed owner of the place, or else of its mirror, that is not a relay
// place and has a non-blank owner; nothing when neither has one.
std::optional<std::string> place_owner_actor(DbInner& db);

// The place a history command reads: the primary place or, when `place` asks
// for it, the mirror (mirror_chosen tells which), with its access token filled
// in. Answers the sentence that says what the place lacks, or nothing when the
// place is ready.
std::optional<std::string> ready_place(kelvra::AppState& state, const PlaceConfig& stored,
    const std::optional<std::string>& place, PlaceConfig& chosen, bool& mirror_chosen);
using ReadyPlace = std::function<std::optional<std::string>(
    const PlaceConfig& stored, const std::optional<std::string>& place, PlaceConfig& chosen, bool& mirror_chosen)>;
// Tests make a place ready without saved tokens; an empty function restores the default.
void set_ready_place_for_testing(ReadyPlace f);

}  // namespace db
