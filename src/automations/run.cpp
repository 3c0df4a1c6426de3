// What the runs of one command change, held in memory and written once when it ends.
#include "automations/run.hpp"

#include <algorithm>

#include "automations/days.hpp"
#include "automations/prefill.hpp"
#include "db/db_inner.hpp"
#include "fields/fields.hpp"
#include "relations/bindings.hpp"

namespace db {

// Holds what one command's automation runs read and change. The rule list, waiting list, run log
// and counter are loaded from the database on first use, edited in memory and marked by dirty
// flags, and finish() stores only the marked ones. Table writes go through write(), which moves
// their undo steps into undo_ until finish() records them per table. The first value held stays,
// so start_from() must come before rules() and plugin_tables(), and set_prefill() before today(),
// to have any effect.
void AutoRun::start_from(std::vector<Automation> rules, std::set<std::string> plugins) {
  if (!rules_) rules_ = std::move(rules);
  if (!plugins_) plugins_ = std::move(plugins);
}

const std::string& AutoRun::today() {
  // Prefilled values were worked out with the append's own today.
  if (!today_) today_ = prefill_ ? prefill_->today : local_today(db);
  return *today_;
}

// Hands out the held list itself, so an edit through the reference is stored only if the caller
// also calls rules_changed().
std::vector<Automation>& AutoRun::rules() {
  if (!rules_) rules_ = automations(db);
  return *rules_;
}

std::vector<Waiting>& AutoRun::waiting_list() {
  if (!waiting_) waiting_ = waiting(db);
  return *waiting_;
}

void AutoRun::log(AutoLog entry) {
  log_unkept(1);
  log_->push_back(std::move(entry));
  log_dirty_ = true;
  // Cut back in bulk: a batch of thousands of runs would otherwise shift the list on every entry.
  if (log_->size() >= 2 * kLogCap) trim_log();
}

void AutoRun::log_unkept(uint64_t n) {
  // Log and counter load together, so seq_ is never raised from its initial 0 and log() can rely
  // on log_ being set.
  if (!log_) {
    log_ = automation_log(db);
    seq_ = automation_seq(db);
  }
  log_dirty_ = true;
  // A stored counter that does not read starts again at 1.
  for (uint64_t i = 0; i < n; ++i) seq_ = seq_ == INT64_MAX ? 1 : seq_ + 1;
}

void AutoRun::trim_log() {
  if (log_ && log_->size() > kLogCap)
    log_->erase(log_->begin(), log_->begin() + static_cast<ptrdiff_t>(log_->size() - kLogCap));
}

const std::set<std::string>& AutoRun::plugin_tables() {
  if (!plugins_) {
    plugins_.emplace();
    for (const auto& [name, bound] : db.bindings().tables) plugins_->insert(name);
  }
  return *plugins_;
}

// A table without a naming column is cached too, as an empty optional, so the definitions are
// scanned once per table until fields_changed() clears the cache.
std::optional<std::string> AutoRun::naming_column(const std::string& table) {
  auto it = names_cache_.find(table);
  if (it != names_cache_.end()) return it->second;
  std::optional<std::string> found;
  for (const auto& f : db.fields().defs)
    if (f.table == table && f.names_rows) {
      found = f.column;
      break;
    }
  names_cache_[table] = found;
  return found;
}

void AutoRun::set_added(const std::string& table_id, std::vector<int64_t> rids) {
  added_table_ = table_id;
  added_ = std::move(rids);
}

bool AutoRun::added_here(const std::string& table_id, int64_t rid) const {
  // The binary search relies on the ascending order set_added() was given; nothing sorts the ids
  // here.
  return table_id == added_table_ && std::binary_search(added_.begin(), added_.end(), rid);
}

void AutoRun::set_prefill(std::shared_ptr<const Prefill> prefill, int64_t first_rid) {
  prefill_ = std::move(prefill);
  prefill_first_ = first_rid;
}

std::optional<AutoRun::Prefilled> AutoRun::prefilled(
    const std::string& rule_id, size_t action, const std::string& table_id, int64_t rid) const {
  // Ruling out smaller ids first keeps the unsigned offset from wrapping. With first id 101 and 3
  // rows, 103 gives offset 2 and 104 gives 3, which is refused.
  if (!prefill_ || table_id != added_table_ || rid < prefill_first_) return std::nullopt;
  const auto offset = static_cast<uint64_t>(rid - prefill_first_);
  if (offset >= prefill_->rows) return std::nullopt;
  auto it = prefill_->rules.find(rule_id);
  if (it == prefill_->rules.end() || action >= it->second.size() || !it->second[action]) return std::nullopt;
  const auto& a = *it->second[action];
  // Both members refer into prefill_, so they last only while that object is alive.
  return Prefilled{a.was[offset], a.now[offset]};
}

void AutoRun::write(const std::string& table_id, const std::function<void()>& body) {
  auto at = [&]() -> Dataset* {
    for (auto& d : db.datasets)
      if (d.info.id == table_id) return &d;
    return nullptr;
  };
  Dataset* d = at();
  if (!d) return body();
  // The write records on an empty stack, so no step of the command's is capped away.
  std::vector<UndoOp> kept = std::move(d->undo);
  d->undo.clear();
  auto put_back = [&] {
    // Looked up again by id, because the body may have changed the dataset list and left the
    // earlier pointer stale.
    Dataset* now = at();
    if (!now) return;
    std::vector<UndoOp> fresh = std::move(now->undo);
    now->undo = std::move(kept);
    if (fresh.empty()) return;
    for (auto& [id, steps] : undo_)
      if (id == table_id) {
        for (auto& s : fresh) steps.push_back(std::move(s));
        return;
      }
    undo_.emplace_back(table_id, std::move(fresh));
  };
  try {
    body();
  } catch (...) {
    // Steps recorded before the throw are kept for finish(), and the command's own stack is
    // restored.
    put_back();
    throw;
  }
  put_back();
}

void AutoRun::finish() noexcept {
  try {
    if (rules_ && rules_dirty_) save_automations(db, *rules_);
    if (waiting_ && waiting_dirty_) save_waiting(db, *waiting_);
    if (log_ && log_dirty_) {
      trim_log();
      // The counter first, as each entry's own write would have left it.
      save_automation_seq(db, seq_);
      save_automation_log(db, *log_);
    }
  } catch (const std::exception&) {
  }
  // Outside the first try, so undo steps are still recorded when a save throws.
  for (auto& [id, steps] : undo_) {
    for (size_t pos = 0; pos < db.datasets.size(); ++pos) {
      if (db.datasets[pos].info.id != id) continue;
      try {
        // Several steps become one batch: three writes to a table are undone together.
        db.record_step(pos, steps.size() == 1 ? std::move(steps[0]) : UndoOp{undo::Batch{std::move(steps)}});
      } catch (const std::exception&) {
      }
      break;
    }
  }
  // Emptied so that the destructor's call after an explicit finish() stores and records nothing
  // twice.
  undo_.clear();
  rules_dirty_ = waiting_dirty_ = log_dirty_ = false;
}

}  // namespace db
