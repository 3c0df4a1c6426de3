// Tab groups: named, coloured bands of a workspace's tabs, kept whole in __kv "tab_groups".
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace db {

class DbInner;

struct TabGroup {
  std::string id;
  std::string name;
  std::vector<std::string> tables;
  bool collapsed = false;
  std::optional<std::string> app;
  std::vector<std::string> seeded;
  std::optional<std::string> color;
};

struct TabGroups {
  std::vector<TabGroup> groups;

  TabGroup* find(const std::string& id);
  // Takes the table out of every band, then puts it into `group` at `at`
  // (past the end or none: last). The caller checks that the group exists.
  void move_table(const std::string& table, const std::optional<std::string>& group, std::optional<uint64_t> at);
  // Fills the app's band with the given tables that are in no band and were
  // never gathered into it; makes the band (collapsed) when `make` and there is
  // none. The id of the band that received tables, or none.
  std::optional<std::string> gather(const std::string& new_id, const std::string& app, const std::string& name,
      const std::vector<std::string>& tables, bool make);
};

void to_json(kelvra::Json& j, const TabGroup& g);
void to_json(kelvra::Json& j, const TabGroups& g);
void read_value(const kelvra::Json& j, TabGroup& g);
void read_value(const kelvra::Json& j, TabGroups& g);
// Strict reading of the stored text; throws JsonError.
TabGroups read_tab_groups_text(const std::string& text);

inline const char* const kBandPalette[8] = {
    "#3b6ef5", "#10b981", "#8b5cf6", "#ec4899", "#ef4444", "#f59e0b", "#0ea5e9", "#64748b"};

// The first palette colour no group uses; when all are used, the one at
// (number of groups) mod 8.
std::string next_band_color(const std::vector<TabGroup>& groups);
// "grp" and the clock in nanoseconds, never the same twice in a process.
std::string new_group_id();

// The stored list; none when it can't be read (database error or bad text).
std::optional<TabGroups> tab_groups_read(DbInner& db);
// The stored list with missing colours filled (and written back when any was);
// an unreadable list is empty and nothing is written.
TabGroups tab_groups(DbInner& db);
// As tab_groups, for a change: an unreadable list is refused rather than
// replaced. Throws kelvra::UserError or duck::Error.
TabGroups tab_groups_for_change(DbInner& db);
// Writes the compact JSON; throws duck::Error when the write fails.
void save_tab_groups(DbInner& db, const TabGroups& g);

}  // namespace db
