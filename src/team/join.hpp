// Joining a team workspace kept in a GitHub repository.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/model.hpp"
#include "store/app_state.hpp"

namespace db::team {

// Makes (or reuses) the main window's workspace for the repository's shared
// version, in team mode with the user's GitHub login. Throws UserError.
std::vector<DatasetInfo> join(kelvra::AppState& state, const std::optional<std::string>& token_id,
                              const std::string& owner, const std::string& repo, const std::optional<uint64_t>& invite,
                              const std::optional<std::string>& name);
// Tests count the waits for the first version instead of sleeping.
void set_join_sleeper_for_testing(std::function<void(std::chrono::milliseconds)> f);

}  // namespace db::team
