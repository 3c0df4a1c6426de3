// The team base (the shared version last taken in or sent) and teammates' change marks on cells.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "duck/duck.hpp"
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

// A new team base in one transaction on `c`: the bodies go in when it is made, the
// id with the commit, so the bodies can be written while the push that gives the id
// is on its way. `stored`, when given, is the base as read from the store: while the
// store still names its id only what differs is written. Throws duck::Error and
// keeps the earlier base when a write fails; undone when dropped uncommitted.
// `snap` and `stored` must outlive it.
class BaseWrite {
 public:
  BaseWrite(duck::Connection& c, const sync::Snapshot& snap, const TeamBase* stored);
  ~BaseWrite();
  BaseWrite(const BaseWrite&) = delete;
  BaseWrite& operator=(const BaseWrite&) = delete;
  void commit(const std::string& id);

 private:
  void rollback() noexcept;
  duck::Connection& c_;
  bool open_ = false;
};

// Replaces the whole base in one transaction (a BaseWrite on the workspace's connection).
void save_team_base(DbInner& db, const std::string& id, const sync::Snapshot& snap, const TeamBase* stored = nullptr);
// Nothing when there is no base or it can't be read.
std::optional<TeamBase> team_base(DbInner& db);
// The same read on a connection of its own, in one transaction.
std::optional<TeamBase> team_base(duck::Connection& c);

// Marks are advisory: every reader and writer below swallows database errors.
void put_marks(DbInner& db, const std::string& dsid, const std::vector<team::MarkCell>& cells, const std::string& who,
    int64_t ts, const std::string& how);
// The table's cell marks of the last 7 days, newest first, at most 20000.
std::vector<team::Mark> team_marks(DbInner& db, const std::string& dsid);
// Tables with any mark from the last 24 hours.
std::vector<team::Fresh> fresh_tables(DbInner& db);
bool has_marks(DbInner& db, const std::string& dsid);

}  // namespace db
