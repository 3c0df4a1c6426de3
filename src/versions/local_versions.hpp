// Local versions and branches of a workspace, kept inside its own database.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "db/model.hpp"
#include "util/json.hpp"

namespace db {

class DbInner;

struct BranchInfo {
  std::string name;
  std::optional<std::string> head;
};

struct CommitInfo {
  std::string id;
  std::optional<std::string> parent;
  std::string branch;
  std::string message;
  std::string ts;
  std::string author;
};

struct VcsState {
  std::string branch;
  std::optional<std::string> head;
  std::vector<BranchInfo> branches;
  std::vector<CommitInfo> commits;  // the head's ancestry, newest first
};

void to_json(kelvra::Json& j, const BranchInfo& b);
void to_json(kelvra::Json& j, const CommitInfo& c);
void to_json(kelvra::Json& j, const VcsState& s);

// Each runs with the workspace locked by its caller. Failures throw
// kelvra::UserError or duck::Error; a failed commit, restore or switch leaves
// the tables, the list, the undo stacks, head and __meta as they were.
VcsState vcs_state(DbInner& db);
// Copies every data table as k{n}_{i} and records version v{n} in one transaction.
VcsState commit(DbInner& db, const std::string& message);
std::vector<DatasetInfo> restore(DbInner& db, const std::string& id);
VcsState create_branch(DbInner& db, const std::string& name);
std::vector<DatasetInfo> switch_branch(DbInner& db, const std::string& name);

}  // namespace db
