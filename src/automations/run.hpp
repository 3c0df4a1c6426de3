// Running automations inside one command: one rule on one row, with what the
// runs change held for the command and written once at its end.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "automations/records.hpp"
#include "db/model.hpp"

namespace db {

class DbInner;
struct Prefill;

// The rule list, run log, counter and waiting list of one command's runs,
// read on first use and written by finish(). The table writes of the runs
// become one undo step per table, on top of the command's own.
class AutoRun {
 public:
  explicit AutoRun(DbInner& db) : db(db) {}
  ~AutoRun() { finish(); }
  AutoRun(const AutoRun&) = delete;
  AutoRun& operator=(const AutoRun&) = delete;

  // The rule list and plugin tables as the caller read them in this command.
  void start_from(std::vector<Automation> rules, std::set<std::string> plugins);
  std::vector<Automation>& rules();
  void rules_changed() { rules_dirty_ = true; }
  std::vector<Waiting>& waiting_list();
  void waiting_changed() { waiting_dirty_ = true; }
  // Raises the counter and appends the entry, keeping the last 500.
  void log(AutoLog entry);
  // Raises the counter for entries that later ones of the same run push out of the log.
  void log_unkept(uint64_t n);
  // Names of the tables a plugin uses.
  const std::set<std::string>& plugin_tables();
  // Runs a write to the table of that id with its undo steps set aside for finish().
  void write(const std::string& table_id, const std::function<void()>& body);
  void fields_changed() { names_cache_.clear(); }
  // The rows of that table the command itself added, ascending: what rules
  // write into them needs no re-read and no recovery copy.
  void set_added(const std::string& table_id, std::vector<int64_t> rids);
  bool added_here(const std::string& table_id, int64_t rid) const;
  // The values the append wrote for rules into its new rows, the first of which has that id.
  void set_prefill(std::shared_ptr<const Prefill> prefill, int64_t first_rid);
  // What that set action of the rule found in a row of the added table and wrote
  // there already; nothing when it was left to the run.
  struct Prefilled {
    const std::string& was;
    const std::string& now;
  };
  std::optional<Prefilled> prefilled(
      const std::string& rule_id, size_t action, const std::string& table_id, int64_t rid) const;
  // The naming column of a table, from the field definitions.
  std::optional<std::string> naming_column(const std::string& table);
  // The workspace's today, read once for the command.
  const std::string& today();

  // Stores what changed and pushes the set-aside undo steps; the destructor
  // calls it too, so a run cut short still keeps its log. Never fails.
  void finish() noexcept;

  DbInner& db;

 private:
  std::optional<std::vector<Automation>> rules_;
  bool rules_dirty_ = false;
  std::optional<std::vector<Waiting>> waiting_;
  bool waiting_dirty_ = false;
  void trim_log();
  std::optional<std::vector<AutoLog>> log_;
  bool log_dirty_ = false;
  int64_t seq_ = 0;
  std::optional<std::set<std::string>> plugins_;
  std::map<std::string, std::optional<std::string>> names_cache_;
  std::vector<std::pair<std::string, std::vector<UndoOp>>> undo_;
  std::optional<std::string> today_;
  std::string added_table_;
  std::vector<int64_t> added_;
  std::shared_ptr<const Prefill> prefill_;
  int64_t prefill_first_ = 0;
};

// Runs the stored automation on the row now, whether on or off, whatever its trigger.
// One text per action ("didn't run: …" for a failure); empty when the row does not
// qualify (nothing then written). Never fails.
std::vector<std::string> fire(AutoRun& run, const std::string& id, int64_t rid);
// The same on each of the rows, in order, as set-based writes: one list of
// texts per row, empty where the row does not qualify.
std::vector<std::vector<std::string>> fire_many(AutoRun& run, const std::string& id, const std::vector<int64_t>& rids);
// The same in a run of its own, finished at once.
std::vector<std::string> fire(DbInner& db, const std::string& id, int64_t rid);

// The switched-on automations of the table, in stored order; none for a table a plugin uses.
std::vector<Automation> active_for(DbInner& db, const std::string& table);

// Position of the "Row notes" table, made with its five fields when missing; or the failure text.
struct NotesTable {
  std::optional<size_t> pos;
  std::string error;
};
NotesTable notes_table(AutoRun& run);

}  // namespace db
