// The hooks around row-changing commands that let automations react.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace db {

class DbInner;
struct Automation;

// What auto_begin saw before the change, for auto_end to compare against.
struct EditBefore {
  size_t pos = 0;
  std::optional<int64_t> max_rid;
  struct Watched {
    std::string column;
    int64_t rid = 0;
    std::string old;
  };
  std::vector<Watched> watched;
  // As read before the edit, which changes neither: the run starts from them.
  std::shared_ptr<const std::vector<Automation>> rules;
  std::set<std::string> plugins;
};

// Nothing when no table has the id or it has no switched-on automations. Reads only.
std::optional<EditBefore> auto_begin(
    DbInner& db, const std::string& id, const std::vector<std::pair<int64_t, size_t>>& cells);
// Fires the automations that match the change. Never fails towards the command.
void auto_end(DbInner& db, const std::optional<EditBefore>& before);

}  // namespace db
