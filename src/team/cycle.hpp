// The team cycle: take teammates' changes in, then send the user's own to everyone, for review, or hold them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/model.hpp"
#include "store/app_state.hpp"
#include "team/take_in.hpp"
#include "team/team_state.hpp"
#include "versions/hooks.hpp"

namespace db::team {

struct TeamSync {
  bool on = false;
  std::vector<Arrived> arrived;
  std::vector<std::string> notes;
  std::vector<PendingClash> clashes;
  std::string sent;
  std::vector<std::string> reasons;
  std::optional<uint64_t> review;
  std::string commit;
  std::optional<std::vector<DatasetInfo>> tables;
  uint64_t waiting = 0;
  int64_t checked_at = 0;
};
void to_json(kelvra::Json& j, const TeamSync& s);

inline constexpr const char* kSwitched =
    "You switched workspace, so the team's changes will come in when you're back in this one.";
inline constexpr const char* kLookOnlyGh = "You can look at this workspace but not change it on GitHub.";
inline constexpr const char* kOldRelay = "Your server needs updating for team work — run its install command again.";

// A version's audit and recovery files, each none when its fetch failed.
struct VersionFiles {
  std::optional<std::vector<std::string>> audit, recovery;
};
VersionFiles fetch_version_files(sync::SyncBackend& client, const std::string& version);
// Merges the version's audit and recovery files in; failures are dropped.
void merge_version_files(DbInner& db, const VersionFiles& files);
void merge_version_files(DbInner& db, sync::SyncBackend& client, const std::string& version);

// mode: "check", "send", "confirmed", "auto" (anything else sends). Throws UserError.
TeamSync team_cycle(kelvra::AppState& state, const std::string& mode);

}  // namespace db::team
