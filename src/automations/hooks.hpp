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
struct Prefill;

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
  // The rules' cell values an append wrote into its rows as it inserted them.
  std::shared_ptr<const Prefill> prefill;
};

// Nothing when no table has the id or it has no switched-on automations. Reads only.
std::optional<EditBefore> auto_begin(
    DbInner& db, const std::string& id, const std::vector<std::pair<int64_t, size_t>>& cells);
// The rows to insert in place of `rows` (each the table's full width, from
// column 0), holding the values of the rules whose outcome can't depend on
// anything but the row itself: "added" rules without conditions, setting
// unlocked text columns that no earlier rule reads or may write. Records them
// in `before`. Nothing, and `before` as it was, when no rule qualifies.
std::optional<std::vector<std::vector<std::string>>> prefill_added(
    DbInner& db, EditBefore& before, const std::vector<std::vector<std::string>>& rows, size_t start_col);
// Fires the automations that match the change. Never fails towards the command.
void auto_end(DbInner& db, const std::optional<EditBefore>& before);

}  // namespace db
