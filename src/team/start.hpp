// Starting a team on the main window's workspace.
#pragma once
#include "store/app_state.hpp"
#include "team/team_state.hpp"

namespace db::team {

// Safe to repeat: a team workspace with a login is answered as it is. Throws UserError.
TeamState start(kelvra::AppState& state);

}  // namespace db::team
