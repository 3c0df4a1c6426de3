// The team base (the shared version last taken in or sent) and teammates' change marks on cells.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"
#include "versions/hooks.hpp"

namespace db {

class DbInner;

struct TeamBase {
  std::string id;
  sync::Snapshot snap;
};

namespace team {

// One teammate's mark on a cell, as the grid shows it.
struct Mark {
  int64_t rid = 0;
  std::string col;
  std::string who;
  int64_t at = 0;
  std::string was;
  std::string how;
};

// A table teammates changed in the last day: its newest mark's author and time.
struct Fresh {
  std::string dsid;
  std::string who;
  int64_t at = 0;
};

void to_json(kelvra::Json& j, const Mark& m);
void to_json(kelvra::Json& j, const Fresh& f);

// One marked cell: row id, column name, the value it held before.
struct MarkCell {
  int64_t rid = 0;
  std::string col;
  std::string was;
};

}  // namespace team

// Replaces the whole base in one transaction; throws duck::Error and keeps the
// earlier base when a write fails. `stored`, when given, is the base as read from
// the store: while the store still names its id only what differs is written.
void save_team_base(DbInner& db, const std::string& id, const sync::Snapshot& snap, const TeamBase* stored = nullptr);
// Nothing when there is no base or it can't be read.
std::optional<TeamBase> team_base(DbInner& db);

// Marks are advisory: every reader and writer below swallows database errors.
void put_marks(DbInner& db, const std::string& dsid, const std::vector<team::MarkCell>& cells, const std::string& who,
    int64_t ts, const std::string& how);
// The table's cell marks of the last 7 days, newest first, at most 20000.
std::vector<team::Mark> team_marks(DbInner& db, const std::string& dsid);
// Tables with any mark from the last 24 hours.
std::vector<team::Fresh> fresh_tables(DbInner& db);
bool has_marks(DbInner& db, const std::string& dsid);

}  // namespace db
