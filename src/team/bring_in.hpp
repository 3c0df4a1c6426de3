// Bringing a change sent for review into the shared version, and its sender taking it back.
#pragma once
#include <cstdint>

#include "store/app_state.hpp"
#include "team/cycle.hpp"

namespace db::team {

// Throws UserError with the step's sentence ("NEEDS_CONFIRMATION: …" for an
// unconfirmed own change).
TeamSync bring_in(kelvra::AppState& state, uint64_t number, bool confirmed);
TeamSync take_back(kelvra::AppState& state, uint64_t number);

}  // namespace db::team
