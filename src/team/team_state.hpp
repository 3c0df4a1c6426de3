// A workspace's team settings and progress (__kv "team"), with the clashes waiting to be settled.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace db {

class DbInner;

// One cell both the user and a teammate changed, kept until it is settled.
struct PendingClash {
  std::string table;
  std::string key;
  uint64_t nth = 0;
  std::string column;
  std::string base;
  std::string mine;
  std::string theirs;
  std::string who;
  int64_t at = 0;
};

struct TeamState {
  bool on = false;
  std::string me;
  uint32_t every = 5;
  bool auto_send = true;
  int64_t last_checked = 0;
  uint64_t waiting = 0;
  std::vector<PendingClash> clashes;
  std::map<std::string, std::string> names;
  std::optional<std::vector<std::string>> held;
};

void to_json(kelvra::Json& j, const PendingClash& c);
void read_value(const kelvra::Json& j, PendingClash& c);
void to_json(kelvra::Json& j, const TeamState& s);
void read_value(const kelvra::Json& j, TeamState& s);

namespace team {
// Whole seconds since 1970; 0 before.
int64_t now_secs();
}  // namespace team

// The stored state; a missing, unreadable or failed read gives the default.
TeamState team_state(DbInner& db);
// Writes it as compact JSON under "team"; a failure is dropped.
void save_team_state(DbInner& db, const TeamState& s);

}  // namespace db
