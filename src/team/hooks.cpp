// Whether team mode is on, and the team login that the audit log names as the actor of the user's own edits.
#include "team/hooks.hpp"

#include "team/team_state.hpp"
#include "util/white_space.hpp"

namespace db {

bool team_on(DbInner& db) { return team_state(db).on; }

std::optional<std::string> team_me(DbInner& db) {
  TeamState s = team_state(db);
  if (!s.on) return std::nullopt;
  std::string me = kelvra::trimmed(s.me);
  if (me.empty()) return std::nullopt;
  return me;
}

}  // namespace db
