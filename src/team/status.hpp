// The team panel's picture of a workspace, its two automatic settings, and settling clashes.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "team/base_marks.hpp"
#include "team/team_state.hpp"

namespace db {

struct TeamStatus {
  bool on = false;
  std::string me;
  std::string kind;
  uint32_t every = 5;
  bool auto_send = true;
  uint64_t waiting = 0;
  std::vector<PendingClash> clashes;
  int64_t last_checked = 0;
  std::vector<team::Fresh> fresh;
  std::map<std::string, std::string> names;
  std::optional<std::vector<std::string>> held;
};
void to_json(kelvra::Json& j, const TeamStatus& s);

TeamStatus team_status(DbInner& db);
// Drops the clash at index (past the end: nothing); with take_theirs writes the
// teammate's value as the user's own edit first. Throws UserError or duck::Error,
// and then the clash stays.
TeamState team_settle(DbInner& db, size_t index, bool take_theirs);

}  // namespace db
