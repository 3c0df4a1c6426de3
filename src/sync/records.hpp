// The rows sync's commands answer with: a workspace's back-up to one place, and a table on one branch.
#pragma once
#include <string>

#include "util/json.hpp"

namespace db {

struct WorkspaceBackup {
  std::string workspace;
  std::string place;
  std::string repo;
  std::string status;  // "ok", "skipped" or "failed"
  std::string detail;
};
void to_json(kelvra::Json& j, const WorkspaceBackup& r);

struct TableVersion {
  std::string branch;
  std::string who;
  std::string when;
  std::string note;
  bool is_mine = false;
  bool is_shared = false;
  bool has_table = false;
};
void to_json(kelvra::Json& j, const TableVersion& t);

}  // namespace db
