// The automation commands: list, check and save, delete, try, status, log and the waiting list.
#include "automations/commands.hpp"

#include "automations/run.hpp"
#include "db/db_inner.hpp"
#include "db/whole_change.hpp"
#include "dispatch/command.hpp"
#include "relations/bindings.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Checks, stores, tries and reports on automations, and registers the commands that expose this.
// Each command body takes its arguments from the call and works on the database with_here hands
// it. Saving and trying both pass through automation_refused first, so a rule added there holds
// for both. Stored lists are read whole, changed in memory and written back whole, and the
// commands that change one answer with the new list.
const DatasetInfo* table_named(const DbInner& db, const std::string& name) {
  for (const auto& d : db.datasets)
    if (d.info.name == name) return &d.info;
  return nullptr;
}

bool has_column(const DatasetInfo& t, const std::string& name) {
  for (const auto& c : t.columns)
    if (c.name == name) return true;
  return false;
}

std::string q(const std::string& s) { return "\u201c" + s + "\u201d"; }

}  // namespace

// Gives the first problem found as a sentence for the user, or nothing when the automation can be
// used. It changes nothing itself; automation_save and automation_try throw the sentence as a
// UserError. The table is looked up early because the later column checks read its columns.
std::optional<std::string> automation_refused(DbInner& db, const Automation& a) {
  if (kelvra::trim_white(a.name).empty()) return "Give the automation a name.";
  const DatasetInfo* t = table_named(db, a.table);
  if (!t) return "There's no table called " + q(a.table) + ".";
  const auto bound = db.bindings().tables;
  if (bound.count(a.table)) return q(a.table) + " is a table a plugin uses; automations only run on your own tables.";
  // "date" and "changed" watch a column, so it must exist; "added" needs none, and any other kind
  // is refused.
  if (a.when.kind == "date" || a.when.kind == "changed") {
    if (!has_column(*t, a.when.column)) return q(a.table) + " has no column called " + q(a.when.column) + ".";
  } else if (a.when.kind != "added") {
    return "Don't know when " + q(a.when.kind) + " is.";
  }
  if (a.then.empty()) return "Add at least one thing for it to do.";
  for (const auto& act : a.then) {
    if (act.kind == "set") {
      if (!has_column(*t, act.column)) return q(a.table) + " has no column called " + q(act.column) + " to set.";
    } else if (act.kind == "add_row") {
      // The mapped columns are checked against the table that receives the row, not the
      // automation's own. An empty map passes.
      const DatasetInfo* target = table_named(db, act.table);
      if (!target) return "There's no table called " + q(act.table) + " to add a row to.";
      if (bound.count(act.table)) return q(act.table) + " is a table a plugin uses; automations can't add rows to it.";
      for (const auto& m : act.map)
        if (!has_column(*target, m.column)) return q(act.table) + " has no column called " + q(m.column) + ".";
    } else if (act.kind != "note" && act.kind != "remind" && act.kind != "draft_email") {
      return "Don't know how to " + q(act.kind) + ".";
    }
  }
  return std::nullopt;
}

// Takes its own copy, because the id and the run counters are filled in before it is stored.
std::vector<Automation> automation_save(DbInner& db, Automation a) {
  if (auto why = automation_refused(db, a)) throw UserError(*why);
  auto list = automations(db);
  // A blank id means a new automation. An id that is given but not in the list is kept, and the
  // automation is appended under it.
  if (kelvra::trim_white(a.id).empty()) a.id = random_id('a');
  bool replaced = false;
  for (auto& stored : list) {
    if (stored.id != a.id) continue;
    // The run history comes from the stored copy, so an edit can't reset or overwrite it with
    // whatever the caller sent.
    a.runs = stored.runs;
    a.last_run = stored.last_run;
    a.fails = stored.fails;
    a.last_trouble = stored.last_trouble;
    // Progress carries over only while the trigger's days, kind, column and target value are
    // unchanged. Changing days from 3 to 5 leaves the three fields below as the caller sent them,
    // while a new name or new actions keep the stored progress.
    if (a.when.days == stored.when.days && a.when.kind == stored.when.kind && a.when.column == stored.when.column &&
        a.when.to == stored.when.to) {
      a.done_through = stored.done_through;
      a.fired_day = stored.fired_day;
      a.fired = stored.fired;
    }
    stored = a;
    replaced = true;
    break;
  }
  if (!replaced) list.push_back(a);
  save_automations(db, list);
  // Looked up again for its id and name, which the audit entry needs; the entry is written only
  // after the list is saved.
  if (const DatasetInfo* t = table_named(db, a.table))
    db.audit_full(t->id, t->name, "Saved an automation", a.name, std::nullopt, std::nullopt, std::nullopt);
  return list;
}

std::vector<std::string> automation_try(DbInner& db, const std::string& id, int64_t rid) {
  std::optional<Automation> found;
  for (const auto& a : automations(db))
    if (a.id == id) {
      // Copied out, as the list being looped over is a temporary that is gone after the loop.
      found = a;
      break;
    }
  if (!found) throw UserError("That automation is gone.");
  // Checked again although saving did so, since a table or column may have been renamed or removed
  // in the meantime.
  if (auto why = automation_refused(db, *found)) throw UserError(*why);
  // The actions' writes, the log and the counters land together.
  auto texts = whole_change(db, [&] { return fire(db, id, rid); });
  // An empty result is reported as an error so that a try never looks like it did something. The
  // throw comes after whole_change has returned, not from inside it.
  if (texts.empty()) throw UserError("That row doesn't meet its conditions, so nothing was done.");
  return texts;
}

AutoStatus automation_status(DbInner& db) {
  AutoStatus s;
  s.seq = automation_seq(db);
  s.waiting = waiting(db).size();
  const auto list = automations(db);
  s.any = !list.empty();
  // Only automations that are switched on count as stuck: with three in trouble and one of them
  // off, stuck is 2. The flag any, by contrast, is true even when all are off.
  for (const auto& a : list)
    if (a.on && !a.last_trouble.empty()) ++s.stuck;
  return s;
}

void to_json(Json& j, const AutoStatus& s) {
  // The r_status command builds its answer through this conversion, so a field added to AutoStatus
  // reaches the page only if it is added here too.
  j = Json::object();
  j["seq"] = s.seq;
  j["waiting"] = s.waiting;
  j["any"] = s.any;
  j["stuck"] = s.stuck;
}

namespace {

constexpr unsigned kInject = dispatch::kWindow | dispatch::kState;

// A command that answers what one reader gives.
dispatch::Command reading(const char* name, Json (*read)(DbInner&)) {
  // read is a plain function pointer, so a lambda passed in can't capture anything. The body keeps
  // the pointer by value because it runs long after this function has returned.
  return {.name = name,
      .kind = dispatch::Kind::Sync,
      .params = {},
      .inject = kInject,
      .label = true,
      .body = [read](dispatch::Call& c) -> Json { return with_here(c, read); }};
}

// A command that drops every entry with the id from a stored list and answers the rest.
template <class T>
dispatch::Command dropping(
    const char* name, std::vector<T> (*read)(DbInner&), void (*save)(DbInner&, const std::vector<T>&)) {
  // Works for any stored type with an id field that has a matching pair of read and save
  // functions.
  return {.name = name,
      .kind = dispatch::Kind::Sync,
      .params = {dispatch::arg<std::string>("id")},
      .inject = kInject,
      .label = true,
      .body = [read, save](dispatch::Call& c) -> Json {
        const auto& id = c.args.get<std::string>("id");
        return with_here(c, [&](DbInner& db) {
          auto list = read(db);
          // An id that isn't in the list removes nothing and is no error: the same list is saved
          // and answered, so repeating the command does no harm.
          std::erase_if(list, [&](const T& x) { return x.id == id; });
          save(db, list);
          return Json(list);
        });
      }};
}

// The registrations below are namespace-scope constants, so they take effect when the program's
// statics are set up, with no call needed.
const dispatch::Register r_get{reading("automations_get", [](DbInner& db) { return Json(automations(db)); })};
const dispatch::Register r_status{
    reading("automation_status", [](DbInner& db) { return Json(automation_status(db)); })};
const dispatch::Register r_log{reading("automation_log", [](DbInner& db) { return Json(automation_log(db)); })};
const dispatch::Register r_waiting{reading("automation_waiting", [](DbInner& db) { return Json(waiting(db)); })};
const dispatch::Register r_delete{dropping<Automation>("automation_delete", automations, save_automations)};
// Marking a waiting entry as done simply removes it from the waiting list, by the same path as
// deleting an automation.
const dispatch::Register r_waiting_done{dropping<Waiting>("automation_waiting_done", waiting, save_waiting)};

const dispatch::Register r_save{{.name = "automation_save",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<Automation>("automation")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args.get<Automation>("automation");
      // The argument is copied into automation_save, so the id and counters set there reach the
      // page through the returned list, not through the call's argument.
      return with_here(c, [&](DbInner& db) { return Json(automation_save(db, a)); });
    }}};

const dispatch::Register r_try{{.name = "automation_try",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<int64_t>("rid")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      const int64_t rid = c.args.get<int64_t>("rid");
      // Answers with the texts fire gave for this row; a refusal or an unmet condition leaves as a
      // UserError instead.
      return with_here(c, [&](DbInner& db) { return Json(automation_try(db, id, rid)); });
    }}};

}  // namespace

}  // namespace db
