// One automation on a batch of rows: conditions and row values in one query,
// each action planned row by row, the table writes of all rows flushed as one
// write per table, then log, counters and one audit entry for the batch.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "automations/days.hpp"
#include "automations/fill.hpp"
#include "automations/fresh_cells.hpp"
#include "automations/run.hpp"
#include "db/db_inner.hpp"
#include "db/folders.hpp"
#include "db/sql.hpp"
#include "editing/edit_records.hpp"
#include "editing/show.hpp"
#include "fields/fields.hpp"
#include "relations/bindings.hpp"
#include "util/ascii.hpp"
#include "util/iso_utc.hpp"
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

// One row's values as read, with which of them were NULL (read as empty text).
struct ReadRow {
  RowValues values;
  std::vector<bool> null;
};

// The values of the rows that exist and meet the conditions (none counts as
// met), by row id; nothing at all when the conditions can't be worked out.
std::unordered_map<int64_t, ReadRow> qualifying_rows(DbInner& db, const Dataset& d, const std::vector<Cond>& only_if,
    const std::vector<int64_t>& rids, const std::vector<size_t>& cols) {
  std::unordered_map<int64_t, ReadRow> out;
  try {
    Frag cond;
    if (!only_if.empty()) cond = conds_sql(d.info.columns, only_if);
    std::string list;
    for (size_t k : cols) list += ", CAST(" + qident(d.info.columns[k].name) + " AS VARCHAR)";
    std::vector<duck::Bind> binds;
    std::string where;
    if (rids.size() == 1) {
      where = "__rid = ?";
      binds.push_back(rids[0]);
    } else {
      // The range lets the scan skip the blocks of rows outside it, most of a big
      // table; rows just added fill their range, so it is all the lookup needs.
      const auto [lo, hi] = std::minmax_element(rids.begin(), rids.end());
      where = "__rid BETWEEN ? AND ?";
      binds.insert(binds.end(), {*lo, *hi});
      if (static_cast<uint64_t>(*hi) - static_cast<uint64_t>(*lo) + 1 != rids.size()) {
        db.fill_rid_set(rids);
        where += " AND __rid IN (SELECT rid FROM __ridset)";
      }
    }
    if (!cond.empty()) {
      where += " AND " + cond.sql;
      binds.insert(binds.end(), cond.binds.begin(), cond.binds.end());
    }
    auto r = db.c().query("SELECT __rid" + list + " FROM " + qident(d.tbl) + " WHERE " + where, binds);
    out.reserve(r.rows());
    for (size_t i = 0; i < r.rows(); ++i) {
      ReadRow row;
      row.values.reserve(cols.size());
      row.null.reserve(cols.size());
      for (size_t k = 0; k < cols.size(); ++k) {
        auto text = r.opt_text(i, k + 1);
        row.null.push_back(!text);
        row.values.emplace_back(d.info.columns[cols[k]].name, std::move(text).value_or(""));
      }
      out.emplace(r.i64(i, 0), std::move(row));
    }
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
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
  const std::vector<bool>& null;
  std::string label;
  const std::string& today;
  const std::string& now;
};

// The writes that the planned actions of a batch need, one list per table in
// row order; each item knows the outcome it decides if it is refused.
class Writes {
 public:
  // `written`: the append already put the value in the new row.
  void cell(
      const std::string& table_id, CellEdit e, std::optional<std::string> old, Outcome* owner, bool written = false) {
    auto& w = at(cells_, table_id);
    w.edits.push_back(std::move(e));
    w.olds.push_back(std::move(old));
    w.owners.push_back(owner);
    w.written.push_back(written);
  }
  void row(const std::string& table_id, std::vector<std::string> cells, Outcome* owner) {
    auto& w = at(rows_, table_id);
    w.rows.push_back(std::move(cells));
    w.owners.push_back(owner);
  }
  // Each table's writes as one; a refused one is tried item by item, so each
  // refusal reaches only the actions it concerns.
  void flush(AutoRun& run) {
    for (auto& w : cells_) {
      // Rows the command itself just added are written without a re-read or recovery copy.
      const bool fresh = std::all_of(
          w.edits.begin(), w.edits.end(), [&](const CellEdit& e) { return run.added_here(w.table_id, e.rid); });
      auto put = [&](const std::vector<CellEdit>& edits, const std::vector<std::optional<std::string>>& olds,
                     const std::vector<bool>& written) {
        if (fresh) set_fresh_cells(run.db, w.table_id, edits, olds, written);
        else run.db.set_cells(w.table_id, edits);
      };
      each(
          run, w.table_id, w.owners, [&] { put(w.edits, w.olds, w.written); },
          [&](size_t i) { put({w.edits[i]}, {w.olds[i]}, {w.written[i]}); });
    }
    for (auto& w : rows_)
      each(
          run, w.table_id, w.owners, [&] { run.db.append_rows(w.table_id, w.rows, 0); },
          [&](size_t i) { run.db.append_rows(w.table_id, {w.rows[i]}, 0); });
    cells_.clear();
    rows_.clear();
  }

 private:
  struct Cells {
    std::string table_id;
    std::vector<CellEdit> edits;
    std::vector<Outcome*> owners;
    std::vector<std::optional<std::string>> olds;
    std::vector<bool> written;
  };
  struct Rows {
    std::string table_id;
    std::vector<std::vector<std::string>> rows;
    std::vector<Outcome*> owners;
  };
  std::vector<Cells> cells_;
  std::vector<Rows> rows_;

  template <class W>
  static W& at(std::vector<W>& list, const std::string& table_id) {
    for (auto& w : list)
      if (w.table_id == table_id) return w;
    list.emplace_back().table_id = table_id;
    return list.back();
  }
  template <class All, class One>
  static void each(AutoRun& run, const std::string& table_id, const std::vector<Outcome*>& owners, All all, One one) {
    try {
      run.write(table_id, all);
      return;
    } catch (const std::exception& e) {
      if (owners.size() == 1) {
        *owners[0] = fail(e.what());
        return;
      }
    }
    for (size_t i = 0; i < owners.size(); ++i) {
      try {
        run.write(table_id, [&] { one(i); });
      } catch (const std::exception& e) {
        *owners[i] = fail(e.what());
      }
    }
  }
};

Outcome act_set(AutoRun& run, const RunRow& r, const AutoAction& a, Writes& writes, Outcome* slot) {
  auto pos = table_by_id(run.db, r.table_id);
  auto col = pos ? column_named(run.db.datasets[*pos].info, a.column) : std::nullopt;
  if (!col) return fail("that column is gone");
  // Worked out and written as the rows went in: the read sees the written value.
  if (auto pre = run.prefilled(r.rule.id, static_cast<size_t>(&a - r.rule.then.data()), r.table_id, r.rid)) {
    if (a.only_blank && !kelvra::trim_white(pre->was).empty())
      return done("left " + a.column + " as it was (" + pre->was + ")");
    if (pre->now == pre->was) return done(a.column + " was already " + pre->now);
    Outcome said = done("set " + a.column + " to " + (pre->now.empty() ? std::string("nothing") : pre->now));
    writes.cell(r.table_id, CellEdit{r.rid, *col, pre->now}, pre->was, slot, true);
    return said;
  }
  std::optional<size_t> k;
  for (size_t i = 0; i < r.row.size() && !k; ++i)
    if (r.row[i].first == a.column) k = i;
  const std::string current = k ? r.row[*k].second : "";
  // What undo puts back: a NULL stays a NULL.
  std::optional<std::string> old;
  if (k && !r.null[*k]) old = current;
  if (a.only_blank && !kelvra::trim_white(current).empty())
    return done("left " + a.column + " as it was (" + current + ")");
  std::string next = automations::value_rule(a.value, r.row, r.today);
  if (next == current) return done(a.column + " was already " + next);
  Outcome said = done("set " + a.column + " to " + (next.empty() ? std::string("nothing") : next));
  writes.cell(r.table_id, CellEdit{r.rid, *col, std::move(next)}, std::move(old), slot);
  return said;
}

Outcome act_add_row(AutoRun& run, const RunRow& r, const AutoAction& a, Writes& writes, Outcome* slot) {
  if (run.plugin_tables().count(a.table)) return fail(a.table + " is a plugin's table");
  auto pos = table_by_name(run.db, a.table);
  if (!pos) return fail("that table is gone");
  const DatasetInfo& target = run.db.datasets[*pos].info;
  std::vector<std::string> cells(target.columns.size());
  for (const auto& m : a.map)
    if (auto k = column_named(target, m.column)) cells[*k] = automations::value_rule(m.value, r.row, r.today);
  writes.row(target.id, std::move(cells), slot);
  return done("added a row to " + a.table);
}

Outcome act_note(AutoRun& run, const RunRow& r, const AutoAction& a, Writes& writes, Outcome* slot) {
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
  writes.row(info.id, std::move(cells), slot);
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
    said =
        "drafted an email to " + (to.empty() ? std::string("(nobody yet)") : to) + " \u2014 waiting for you to send it";
  } else {
    said = "left a reminder: " + w.text;
  }
  run.waiting_list().push_back(std::move(w));
  run.waiting_changed();
  return done(std::move(said));
}

// The action's outcome as planned; a write it needs waits in `writes`, and if
// refused there it turns `slot` into the failure.
Outcome plan_action(AutoRun& run, const RunRow& r, const AutoAction& a, Writes& writes, Outcome* slot) {
  if (a.kind == "set") return act_set(run, r, a, writes, slot);
  if (a.kind == "add_row") return act_add_row(run, r, a, writes, slot);
  if (a.kind == "note") return act_note(run, r, a, writes, slot);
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

// The columns a run of the rule reads, in column order: the first (the label
// falls back on it), the naming column, the columns its actions set and the
// first column each placeholder names. Reading only these leaves every lookup
// by name as it would be over the whole row.
std::vector<size_t> columns_read(
    const DatasetInfo& info, const Automation& rule, const std::optional<std::string>& naming) {
  std::vector<bool> keep(info.columns.size(), false);
  keep[0] = true;
  auto name = [&](std::string_view n) {
    for (size_t k = 0; k < info.columns.size(); ++k)
      if (info.columns[k].name == n) keep[k] = true;
  };
  auto tmpl = [&](std::string_view t) {
    for (std::string_view key : automations::placeholder_keys(t))
      for (size_t k = 0; k < info.columns.size(); ++k)
        if (kelvra::ascii_ieq(info.columns[k].name, key)) {
          keep[k] = true;
          break;
        }
  };
  if (naming) name(*naming);
  for (const auto& a : rule.then) {
    if (a.kind == "set") name(a.column);
    for (const auto* t : {&a.value, &a.to, &a.subject, &a.body}) tmpl(*t);
    for (const auto& m : a.map) tmpl(m.value);
  }
  std::vector<size_t> out;
  for (size_t k = 0; k < keep.size(); ++k)
    if (keep[k]) out.push_back(k);
  return out;
}

// "{rule} · {label}" for one row; for more, how many and the first labels,
// as a batch edit's entry shows its first cells.
std::string batch_detail(const std::string& rule, const std::vector<std::string>& labels) {
  constexpr size_t kShown = 20;
  if (labels.size() == 1) return rule + " \u00b7 " + labels[0];
  std::string out = rule + " \u00b7 " + rows_word(labels.size()) + ": ";
  const size_t shown = std::min(labels.size(), kShown);
  for (size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + clip(labels[i], 40);
  if (shown < labels.size()) out += " \u00b7 first " + std::to_string(shown) + " shown";
  return out;
}

// The rule on rows that are each listed once: every row's values are read
// before any action writes, as running them one by one would see them.
void fire_distinct(AutoRun& run, const Automation& rule, size_t pos, const std::vector<int64_t>& rids,
    const std::vector<size_t>& slots, const std::string& today, std::vector<std::vector<std::string>>& out) {
  DbInner& db = run.db;
  const Dataset& d = db.datasets[pos];
  const std::string table_id = d.info.id;
  auto naming = run.naming_column(rule.table);
  auto rows = qualifying_rows(db, d, rule.only_if, rids, columns_read(d.info, rule, naming));
  if (rows.empty()) return;
  const std::string now = iso_utc(static_cast<int64_t>(unix_now()));

  struct Ran {
    size_t slot;
    int64_t rid;
    std::string label;
    std::vector<Outcome> outcomes;
  };
  std::vector<Ran> ran;
  ran.reserve(rows.size());
  for (size_t i = 0; i < rids.size(); ++i) {
    auto it = rows.find(rids[i]);
    if (it == rows.end()) continue;
    const RowValues& row = it->second.values;
    Ran one{slots[i], rids[i], "", std::vector<Outcome>(rule.then.size())};
    const std::string* named = naming ? value_of(row, *naming) : nullptr;
    if (named && !kelvra::trim_white(*named).empty()) one.label = *named;
    else if (!row.empty()) one.label = row.front().second;
    ran.push_back(std::move(one));
  }
  // Outcomes are filled in place, so the slots handed to the writes stay put.
  Writes writes;
  for (auto& one : ran) {
    const ReadRow& read = rows.at(one.rid);
    RunRow r{rule, table_id, one.rid, read.values, read.null, one.label, today, now};
    for (size_t k = 0; k < rule.then.size(); ++k)
      one.outcomes[k] = plan_action(run, r, rule.then[k], writes, &one.outcomes[k]);
  }
  writes.flush(run);

  Automation* stored = nullptr;
  for (auto& a : run.rules())
    if (a.id == rule.id) {
      stored = &a;
      break;
    }
  const std::string at = iso_utc(static_cast<int64_t>(unix_now()));
  std::vector<std::string> ran_on, stuck_on;
  // Entries that later ones of this batch push out of the log are only counted.
  const size_t entries = ran.size() * rule.then.size();
  size_t unkept = entries > kLogCap ? entries - kLogCap : 0;
  for (auto& one : ran) {
    std::vector<std::string> texts;
    std::optional<std::string> first_failure;
    bool any_ok = false;
    for (const auto& o : one.outcomes) {
      if (o.ok) any_ok = true;
      else if (!first_failure) first_failure = o.text;
      std::string text = o.ok ? o.text : "didn't run: " + o.text;
      if (unkept > 0) {
        --unkept;
        run.log_unkept(1);
      } else {
        run.log(AutoLog{at, rule.name, rule.table, one.label, text, o.ok});
      }
      texts.push_back(std::move(text));
    }
    if (stored) {
      if (any_ok) {
        ++stored->runs;
        stored->last_run = at;
        stored->last_trouble.clear();
      }
      if (first_failure) {
        ++stored->fails;
        stored->last_trouble = *first_failure;
      }
    }
    (any_ok ? ran_on : stuck_on).push_back(one.label);
    out[one.slot] = std::move(texts);
  }
  run.rules_changed();
  // One entry for the rows it ran on and one for those it could not.
  if (!ran_on.empty())
    db.audit_full(table_id, rule.table, "Automation ran", batch_detail(rule.name, ran_on), std::nullopt, std::nullopt,
        std::nullopt);
  if (!stuck_on.empty())
    db.audit_full(table_id, rule.table, "Automation could not run", batch_detail(rule.name, stuck_on), std::nullopt,
        std::nullopt, std::nullopt);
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

std::vector<std::vector<std::string>> fire_many(AutoRun& run, const std::string& id, const std::vector<int64_t>& rids) {
  DbInner& db = run.db;
  std::vector<std::vector<std::string>> out(rids.size());
  if (rids.empty()) return out;
  const Automation* found = nullptr;
  for (const auto& a : run.rules())
    if (a.id == id) {
      found = &a;
      break;
    }
  if (!found) return out;
  // A copy: the list is written back while the rule runs.
  const Automation rule = *found;
  auto pos = table_by_name(db, rule.table);
  if (!pos || db.closed.count(db.datasets[*pos].info.id)) return out;
  if (run.plugin_tables().count(rule.table)) return out;
  if (db.datasets[*pos].info.columns.empty()) return out;
  const std::string today = run.today();
  // A row listed again runs after the earlier run of it wrote, so the list is
  // cut into stretches in which each row appears once.
  std::vector<int64_t> part;
  std::vector<size_t> slots;
  std::unordered_set<int64_t> seen;
  auto run_part = [&] {
    if (!part.empty()) fire_distinct(run, rule, *pos, part, slots, today, out);
    part.clear();
    slots.clear();
    seen.clear();
  };
  for (size_t i = 0; i < rids.size(); ++i) {
    if (!seen.insert(rids[i]).second) {
      run_part();
      seen.insert(rids[i]);
    }
    part.push_back(rids[i]);
    slots.push_back(i);
  }
  run_part();
  return out;
}

std::vector<std::string> fire(AutoRun& run, const std::string& id, int64_t rid) {
  return std::move(fire_many(run, id, {rid})[0]);
}

std::vector<std::string> fire(DbInner& db, const std::string& id, int64_t rid) {
  AutoRun run(db);
  auto texts = fire(run, id, rid);
  run.finish();
  return texts;
}

}  // namespace db
