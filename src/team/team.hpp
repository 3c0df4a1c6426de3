// What a back-up and a pull ask of team mode: the team back-up, adopting a team's place, and the team steps of a pull.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kelvra {
class AppState;
}

namespace db {

class DbInner;
struct PlaceResult;

namespace team {

struct TeamSync;

// The team place's back-up result for a cycle's outcome (s null: the cycle
// failed with `error`).
PlaceResult result_of_cycle(const std::string& kind, int64_t at, const TeamSync* s, const std::string& error);
// Whether the calling window's sync place holds a team workspace.
bool place_is_teams(kelvra::AppState& state);
// Switches the calling window's workspace into team mode for the signed-in
// login. Throws UserError with the reason it can't.
void adopt(kelvra::AppState& state);
// Backs up the calling window's team workspace and records its own batch.
// Throws UserError with the reason it can't.
std::vector<PlaceResult> team_back_up(const std::string& message, kelvra::AppState& state);
// The manifest's boolean "team"; false when missing or the text is not JSON.
bool manifest_says_team(const std::string& manifest);

}  // namespace team

// Empties "team_base" and the team base table. Never fails.
void forget_team_base(DbInner& db);
// Switches the workspace into team mode for that login. Never fails.
void join_team_quietly(DbInner& db, const std::string& login);

}  // namespace db
