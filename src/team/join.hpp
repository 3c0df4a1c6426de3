// Joining a team workspace from its GitHub repository, with or without an invitation.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/model.hpp"
#include "store/app_state.hpp"

namespace db::team {

inline constexpr const char* kOtherInvite = "That invitation is for another workspace.";

// Throws UserError with the step's sentence.
std::vector<DatasetInfo> join(kelvra::AppState& state, const std::optional<std::string>& token_id,
    const std::string& owner, const std::string& repo, std::optional<uint64_t> invite,
    const std::optional<std::string>& name);

}  // namespace db::team
