// Taking the team's shared version into the workspace: per-table three-way merges written in place, new and removed tables, settings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/merge3.hpp"
#include "db/model.hpp"
#include "duck/duck.hpp"
#include "team/team_state.hpp"
#include "team/team_versions.hpp"
#include "util/json.hpp"

namespace db {

class DbInner;

// One table teammates changed, as it arrived here.
struct Arrived {
  std::string table;
  std::string dsid;
  std::string who;
  uint64_t changed = 0;
  uint64_t added = 0;
  uint64_t removed = 0;
  bool new_table = false;
};
void to_json(kelvra::Json& j, const Arrived& a);

struct TakenIn {
  std::vector<Arrived> arrived;
  std::vector<PendingClash> clashes;
  std::vector<std::string> notes;
};

// A table's row ids and orders in its rows' order, as its CSV text lists them.
struct RowIds {
  std::vector<int64_t> rids;
  std::vector<double> ords;
};
RowIds row_ids(duck::Connection& c, const std::string& tbl);

// Writes one table's merge plan in place under the teammate's name: rows kept
// keep their ids, new rows stand where theirs has them (and shared rows in
// theirs' order when only theirs reordered them since base; `team_order`, when given,
// is that order worked out before), removed rows go to the
// recovery bin, the table's undo history is cleared and changes are marked.
// `ids`, when given, are the table's as read with `mine`. Throws UserError or
// duck::Error; steps done stay done.
Arrived apply_plan(DbInner& db, size_t pos, const merge3::Table& mine, const merge3::Plan& plan, const std::string& who,
    int64_t now, const std::string& action, bool mark, const merge3::Table* theirs = nullptr,
    const merge3::Table* base = nullptr, const std::optional<std::vector<size_t>>* team_order = nullptr,
    RowIds* ids = nullptr);

// A take-in in three steps, so the workspace lock is held only to read and to
// write: the tables the team changed with their local texts (lock held), their
// merge plans (no lock), then the writes (lock held), where a table written here
// since it was read is read and planned again. The snapshots and the who function
// must outlive it.
struct TakeIn {
  struct Table {
    std::string name;
    const std::string* theirs_text = nullptr;
    const std::string* base_text = nullptr;
    std::string by;
    std::string dsid;  // empty: no local table when read
    uint64_t clock = 0;
    std::optional<std::string> local;
    // The local table whose text take_in_fetch reads (its columns and storage only).
    std::optional<Dataset> source;
    std::optional<RowIds> ids;  // read with the text by take_in_fetch
    bool same = false;          // the local text is the team's
    bool planned = false;
    bool write = false;
    std::optional<merge3::Table> mine, theirs, bt;
    merge3::Plan plan;
    // Theirs' order of the rows all three hold, when only they reordered them (team::team_order).
    std::optional<std::vector<size_t>> order;
  };
  std::vector<Table> tables;
  const team::Snapshot* base = nullptr;
  const team::Snapshot* shared = nullptr;
  team::WhoFn who;
  int64_t now = 0;

  static void read_local(DbInner& db, Table& t, bool later = false);
  static void plan_table(Table& t);
};
// base: none without a base snapshot. `later`: the local texts are left for
// take_in_fetch, on a connection whose read began under this same hold.
TakeIn take_in_read(
    DbInner& db, const team::Snapshot* base, const team::Snapshot& shared, const team::WhoFn& who, bool later = false);
// The local texts and their row ids that take_in_read left, read on that connection with no lock held.
void take_in_fetch(TakeIn& w, duck::Connection& reading);
void take_in_plan(TakeIn& w);
TakenIn take_in_write(DbInner& db, TakeIn& w, const std::string& action, bool mark);

// All three steps in one hold of the lock. Throws UserError or duck::Error; what
// was written before a failure stays.
TakenIn take_in(DbInner& db, const std::optional<team::Snapshot>& base, const team::Snapshot& shared,
    const team::WhoFn& who, const std::string& action, bool mark);

}  // namespace db
