// One automation on one row: conditions, the row read once, each action, then
// log, counters and one audit entry.
#include <algorithm>

#include "automations/days.hpp"
#include "automations/fill.hpp"
#include "automations/run.hpp"
#include "db/db_inner.hpp"
#include "db/folders.hpp"
#include "db/iso_utc.hpp"
#include "db/sql.hpp"
#include "editing/edit_records.hpp"
#include "fields/fields.hpp"
#include "relations/bindings.hpp"
#include "util/white_space.hpp"

namespace db {

using automations::RowValues;

namespace {

const std::string kNotes = "Row notes";

std::optional<size_t> table_by_name(const DbInner& db, const std::string& name) {
  for (size_t i = 0; i < db.datasets.size(); ++i)
    if (db.datasets[i].info.name == name) return i;
  return std::nullopt;
}

std::optional<size_t> table_by_id(const DbInner& db, const std::string& id) {
  for (size_t i = 0; i < db.datasets.size(); ++i)
    if (db.datasets[i].info.id == id) return i;
  return std::nullopt;
}

std::optional<size_t> column_named(const DatasetInfo& info, const std::string& name) {
  for (size_t k = 0; k < info.columns.size(); ++k)
    if (info.columns[k].name == name) return k;
  return std::nullopt;
}

const std::string* value_of(const RowValues& row, const std::string& column) {
  for (const auto& [name, text] : row)
    if (name == column) return &text;
  return nullptr;
}

// Whether the row exists and meets the conditions (none counts as met).
bool qualifies(DbInner& db, const Dataset& d, const std::vector<Cond>& only_if, int64_t rid) {
  if (only_if.empty()) return true;
  try {
    Frag cond = conds_sql(d.info.columns, only_if);
    if (cond.empty()) return true;
    std::vector<duck::Bind> binds{rid};
    binds.insert(binds.end(), cond.binds.begin(), cond.binds.end());
    auto r = db.c().query("SELECT count(*) FROM " + qident(d.tbl) + " WHERE __rid = ? AND " + cond.sql, binds);
    return r.rows() == 1 && r.i64(0, 0) > 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<RowValues> read_row(DbInner& db, const Dataset& d, int64_t rid) {
  std::string list;
  for (const auto& c : d.info.columns) list += (list.empty() ? "" : ", ") + ("CAST(" + qident(c.name) + " AS VARCHAR)");
  try {
    auto r = db.c().query("SELECT " + list + " FROM " + qident(d.tbl) + " WHERE __rid = ?", {rid});
    if (r.rows() == 0) return std::nullopt;
    RowValues row;
    row.reserve(d.info.columns.size());
    for (size_t k = 0; k < d.info.columns.size(); ++k) row.emplace_back(d.info.columns[k].name, r.opt_text(0, k).value_or(""));
    return row;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

struct Outcome {
  bool ok = false;
  std::string text;
};

Outcome fail(std::string why) { return {false, std::move(why)}; }
Outcome done(std::string what) { return {true, std::move(what)}; }

// What one action needs of its run.
struct RunRow {
  const Automation& rule;
  std::string table_id;
  int64_t rid = 0;
  const RowValues& row;
  std::string label;
  std::string today;
  std::string now;
};

Outcome act_set(AutoRun& run, const RunRow& r, const AutoAction& a) {
  auto pos = table_by_id(run.db, r.table_id);
  auto col = pos ? column_named(run.db.datasets[*pos].info, a.column) : std::nullopt;
  if (!col) return fail("that column is gone");
  const std::string* held = value_of(r.row, a.column);
  const std::string current = held ? *held : "";
  if (a.only_blank && !kelvra::trim_white(current).empty())
    return done("left " + a.column + " as it was (" + current + ")");
  const std::string next = automations::value_rule(a.value, r.row, r.today);
  if (next == current) return done(a.column + " was already " + next);
  try {
    run.write(r.table_id, [&] { run.db.set_cells(r.table_id, {CellEdit{r.rid, *col, next}}); });
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return done("set " + a.column + " to " + (next.empty() ? std::string("nothing") : next));
}

Outcome act_add_row(AutoRun& run, const RunRow& r, const AutoAction& a) {
  if (run.plugin_tables().count(a.table)) return fail(a.table + " is a plugin's table");
  auto pos = table_by_name(run.db, a.table);
  if (!pos) return fail("that table is gone");
  const DatasetInfo& target = run.db.datasets[*pos].info;
  std::vector<std::string> cells(target.columns.size());
  for (const auto& m : a.map)
    if (auto k = column_named(target, m.column)) cells[*k] = automations::value_rule(m.value, r.row, r.today);
  const std::string id = target.id;
  try {
    run.write(id, [&] { run.db.append_rows(id, {cells}, 0); });
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return done("added a row to " + a.table);
}

Outcome act_note(AutoRun& run, const RunRow& r, const AutoAction& a) {
  auto naming = run.naming_column(r.rule.table);
  if (!naming) return fail("the table has no column that names each row");
  const std::string* held = value_of(r.row, *naming);
  const std::string key = held ? kelvra::trimmed(*held) : "";
  if (key.empty()) return fail("this row's " + *naming + " is empty");
  NotesTable notes = notes_table(run);
  if (!notes.pos) return fail(notes.error);
  const std::string text = automations::fill_template(a.value, r.row, r.today);
  const DatasetInfo& info = run.db.datasets[*notes.pos].info;
  std::vector<std::string> cells;
  for (const auto& c : info.columns)
    cells.push_back(c.name == "table" ? r.rule.table : c.name == "row" ? key : c.name == "note" ? text : "");
  const std::string id = info.id;
  try {
    run.write(id, [&] { run.db.append_rows(id, {cells}, 0); });
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return done("added a note: " + text);
}

Outcome act_leave(AutoRun& run, const RunRow& r, const AutoAction& a, bool email) {
  Waiting w;
  w.id = random_id('w');
  w.kind = email ? "email" : "remind";
  w.at = r.now;
  w.automation = r.rule.name;
  w.table = r.rule.table;
  w.row = r.label;
  w.text = automations::fill_template(email ? a.body : a.value, r.row, r.today);
  w.to = automations::fill_template(a.to, r.row, r.today);
  w.subject = automations::fill_template(a.subject, r.row, r.today);
  std::string said;
  if (email) {
    std::string to = kelvra::trimmed(w.to);
    said = "drafted an email to " + (to.empty() ? std::string("(nobody yet)") : to) + " \u2014 waiting for you to send it";
  } else {
    said = "left a reminder: " + w.text;
  }
  run.waiting_list().push_back(std::move(w));
  run.waiting_changed();
  return done(std::move(said));
}

Outcome run_action(AutoRun& run, const RunRow& r, const AutoAction& a) {
  if (a.kind == "set") return act_set(run, r, a);
  if (a.kind == "add_row") return act_add_row(run, r, a);
  if (a.kind == "note") return act_note(run, r, a);
  if (a.kind == "remind") return act_leave(run, r, a, false);
  if (a.kind == "draft_email") return act_leave(run, r, a, true);
  return fail("don't know how to " + a.kind);
}

FieldDef notes_field(const std::string& column, const std::string& kind, int64_t order) {
  FieldDef f;
  f.table = kNotes;
  f.column = column;
  f.kind = kind;
  f.order = order;
  f.on_form = true;
  f.mine = true;
  return f;
}

}  // namespace

NotesTable notes_table(AutoRun& run) {
  DbInner& db = run.db;
  const std::string unfit = "a table called \u201c" + kNotes + "\u201d isn't laid out for notes";
  if (auto pos = table_by_name(db, kNotes)) {
    const DatasetInfo& info = db.datasets[*pos].info;
    bool fits = info.kind == "data" && !run.plugin_tables().count(kNotes);
    for (const char* c : {"table", "row", "note", "by", "when"}) fits = fits && column_named(info, c).has_value();
    if (fits) return {pos, ""};
    return {std::nullopt, unfit};
  }
  try {
    db.create_table_from(kNotes, {"table", "row", "note", "by", "when"}, {});
    Fields f = db.fields();
    const std::pair<const char*, const char*> kinds[] = {
        {"table", "text"}, {"row", "text"}, {"note", "longtext"}, {"by", "created_by"}, {"when", "created_on"}};
    int64_t order = 0;
    for (const auto& [column, kind] : kinds) {
      if (!f.find(kNotes, column)) f.defs.push_back(notes_field(column, kind, order));
      ++order;
    }
    db.save_fields(f);
    run.fields_changed();
  } catch (const std::exception& e) {
    return {std::nullopt, e.what()};
  }
  if (auto pos = table_by_name(db, kNotes)) return {pos, ""};
  return {std::nullopt, "couldn't make the notes table"};
}

std::vector<std::string> fire(AutoRun& run, const std::string& id, int64_t rid) {
  DbInner& db = run.db;
  const Automation* found = nullptr;
  for (const auto& a : run.rules())
    if (a.id == id) {
      found = &a;
      break;
    }
  if (!found) return {};
  // A copy: the actions may not change the rule, but the list may be reread.
  const Automation rule = *found;
  auto pos = table_by_name(db, rule.table);
  if (!pos || db.closed.count(db.datasets[*pos].info.id)) return {};
  if (run.plugin_tables().count(rule.table)) return {};
  const Dataset& d = db.datasets[*pos];
  if (!qualifies(db, d, rule.only_if, rid)) return {};
  if (d.info.columns.empty()) return {};
  auto row = read_row(db, d, rid);
  if (!row) return {};

  RunRow r{rule, d.info.id, rid, *row, "", local_today(db), ""};
  auto naming = run.naming_column(rule.table);
  const std::string* named = naming ? value_of(*row, *naming) : nullptr;
  if (named && !kelvra::trim_white(*named).empty()) r.label = *named;
  else if (!row->empty()) r.label = row->front().second;

  std::vector<std::string> texts;
  std::optional<std::string> first_failure;
  bool any_ok = false;
  for (const auto& action : rule.then) {
    r.now = iso_utc(static_cast<int64_t>(unix_now()));
    Outcome o = run_action(run, r, action);
    if (o.ok) any_ok = true;
    else if (!first_failure) first_failure = o.text;
    const std::string text = o.ok ? o.text : "didn't run: " + o.text;
    run.log(AutoLog{iso_utc(static_cast<int64_t>(unix_now())), rule.name, rule.table, r.label, text, o.ok});
    texts.push_back(text);
  }

  for (auto& a : run.rules())
    if (a.id == rule.id) {
      if (any_ok) {
        ++a.runs;
        a.last_run = iso_utc(static_cast<int64_t>(unix_now()));
        a.last_trouble.clear();
      }
      if (first_failure) {
        ++a.fails;
        a.last_trouble = *first_failure;
      }
      break;
    }
  run.rules_changed();
  db.audit_full(r.table_id, rule.table, any_ok ? "Automation ran" : "Automation could not run",
                rule.name + " \u00b7 " + r.label, std::nullopt, std::nullopt, std::nullopt);
  return texts;
}

std::vector<std::string> fire(DbInner& db, const std::string& id, int64_t rid) {
  AutoRun run(db);
  auto texts = fire(run, id, rid);
  run.finish();
  return texts;
}

}  // namespace db
