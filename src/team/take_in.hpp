// Taking the team's shared version into the workspace: per-table three-way merges written in place, new and removed tables, settings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/merge3.hpp"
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

// Writes one table's merge plan in place under the teammate's name: rows kept
// keep their ids, new rows stand where theirs has them (and shared rows in
// theirs' order when only theirs reordered them since base), removed rows go to the
// recovery bin, the table's undo history is cleared and changes are marked.
// Throws UserError or duck::Error; steps done stay done.
Arrived apply_plan(DbInner& db, size_t pos, const merge3::Table& mine, const merge3::Plan& plan, const std::string& who,
                   int64_t now, const std::string& action, bool mark, const merge3::Table* theirs = nullptr,
                   const merge3::Table* base = nullptr);

// The caller holds the workspace lock. Throws UserError or duck::Error; what
// was written before a failure stays.
TakenIn take_in(DbInner& db, const std::optional<team::Snapshot>& base, const team::Snapshot& shared,
                const team::WhoFn& who, const std::string& action, bool mark);

}  // namespace db
