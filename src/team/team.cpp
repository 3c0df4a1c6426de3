// Team mode is not built yet: no place holds a team, a team back-up is refused, a pulled team manifest changes nothing.
#include "team/team.hpp"

#include "db/db_inner.hpp"
#include "relay/push_places.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"

namespace db {
namespace team {

namespace {
constexpr const char* kNoTeams = "Team workspaces aren't available in this version of Kelvra.";
}

bool place_is_teams(kelvra::AppState&) { return false; }

void adopt(kelvra::AppState&) { throw kelvra::UserError(kNoTeams); }

std::vector<PlaceResult> team_back_up(const std::string&, kelvra::AppState&) { throw kelvra::UserError(kNoTeams); }

bool manifest_says_team(const std::string& manifest) {
  try {
    kelvra::Json j = kelvra::Json::parse(manifest);
    if (!j.is_object()) return false;
    auto it = j.find("team");
    return it != j.end() && it->is_boolean() && it->get<bool>();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace team

void forget_team_base(DbInner& db) {
  try {
    db.set_kv("team_base", "");
    db.conn->exec("DELETE FROM __team_base");
  } catch (const std::exception&) {
  }
}

// Without team mode there is no working branch to move to: the pull keeps the
// workspace as a solo one.
void join_team_quietly(DbInner&, const std::string&) {}

}  // namespace db
