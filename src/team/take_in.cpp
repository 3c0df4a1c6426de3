// Taking the shared version in: tables merged, imported or removed, then the settings the manifest carries.
#include "team/take_in.hpp"

#include <unistd.h>

#include <future>

#include "db/db_inner.hpp"
#include "duck/write_stamp.hpp"
#include "fields/locks.hpp"
#include "fields/masking.hpp"
#include "import_export/csv_text.hpp"
#include "organise/tab_groups.hpp"
#include "relations/bindings.hpp"
#include "relations/relationships.hpp"
#include "settings/business.hpp"
#include "team/base_marks.hpp"
#include "team/placement.hpp"
#include "team/trace.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"
#include "versions/csv_load.hpp"
#include "versions/files_read.hpp"

namespace db {

namespace {

// Brings the team's shared version into the workspace in three steps. Reading picks the tables
// whose shared text differs from the base and notes each local table's clock. Planning turns the
// local, shared and base texts into a merge plan without touching the database. Writing applies
// the plans, imports tables missing here, removes those the team dropped and then takes the
// settings. A TakeIn carries the work between steps, and its clocks let the lock go in between: a
// table whose clock has moved is read and planned again before it is written.
constexpr const char* kSettingsKeys[] = {
    "doc_templates", "quote_templates", "crm_settings", "grown_known", "bank_rules", "period_lock"};

// Text that doesn't parse becomes null, which the callers' is_object checks treat as having no
// keys.
kelvra::Json parse_or_null(const std::string& text) {
  try {
    return kelvra::Json::parse(text);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The pointer leads into the given list, so it is good only while that list lives unchanged.
const ManifestTable* first_named(const std::vector<ManifestTable>& list, const std::string& name) {
  for (const auto& t : list)
    if (t.name == name) return &t;
  return nullptr;
}

// The index holds only until a table is added or removed, so it is looked up again for each table.
std::optional<size_t> local_table(const DbInner& db, const std::string& name) {
  for (size_t i = 0; i < db.datasets.size(); ++i)
    if (db.datasets[i].info.kind == "data" && db.datasets[i].info.name == name) return i;
  return std::nullopt;
}

// The shared manifest's column descriptions of a table, when they read.
std::optional<std::vector<ColumnInfo>> manifest_columns(const kelvra::Json& manifest, const std::string& name) {
  try {
    if (!manifest.is_object() || !manifest.contains("tables") || !manifest["tables"].is_array()) return std::nullopt;
    for (const auto& e : manifest["tables"]) {
      if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || e["name"].get<std::string>() != name)
        continue;
      if (!e.contains("columns")) return std::nullopt;
      if (!e["columns"].is_array()) return std::nullopt;
      std::vector<ColumnInfo> out;
      for (const auto& c : e["columns"]) {
        ColumnInfo info;
        // A description that doesn't read throws to the catch below, so a table gets all its
        // descriptions or none.
        read_value(c, info);
        out.push_back(std::move(info));
      }
      return out;
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

Arrived import_new(DbInner& db, const std::string& name, const std::string& text, const kelvra::Json& manifest,
    const std::string& who, int64_t now, const std::string& action) {
  auto cols = manifest_columns(manifest, name);
  DatasetInfo info;
  {
    // Our own CSV, written where only this user can read it.
    PrivateTempFile tmp("vx_team_" + std::to_string(::getpid()) + "_" + std::to_string(PULL_TMP.fetch_add(1)) + ".csv");
    tmp.write(text);
    info = db.import_csv_as(tmp.path(), name, true);
  }
  // Found again by id, since the import returns the table's info and not its position.
  size_t pos = db.idx(info.id);
  Dataset& d = db.datasets[pos];
  if (cols && cols->size() == d.info.columns.size()) {
    bool same = true;
    for (size_t i = 0; i < cols->size(); ++i) same = same && (*cols)[i].name == d.info.columns[i].name;
    // The team's descriptions are taken only when the names match in number and order. For "id,
    // name" against "name, id" the columns stay as the import made them, because descriptions are
    // matched by position.
    if (same) {
      d.info.columns = *cols;
      db.persist_meta();
    }
  }
  const uint64_t rows = d.info.rows;
  db.actor_override = who;
  db.audit_at(pos, action, "new table · " + std::to_string(rows) + (rows == 1 ? " row" : " rows"));
  db.actor_override.reset();
  // One mark of kind "table" stands for the whole arrival, not one for each row.
  put_marks(db, d.info.id, {{0, "", ""}}, who, now, "table");
  return {name, d.info.id, who, 0, rows, 0, true};
}

void take_settings(DbInner& db, const std::string& shared_text, const std::string& base_text, bool has_base) {
  const kelvra::Json shared = parse_or_null(shared_text);
  const kelvra::Json base = has_base ? parse_or_null(base_text) : kelvra::Json(nullptr);
  // True when the shared manifest has the key and its value differs from the base's. If both hold
  // the same value the team didn't change it, so local edits stay. Without a readable base, each
  // key the shared manifest has counts as changed.
  auto changed = [&](const char* key) {
    if (!shared.is_object() || !shared.contains(key)) return false;
    return !base.is_object() || !base.contains(key) || base[key] != shared[key];
  };
  try {
    // Guarded columns, and the locks below, are merged on every take-in without asking whether
    // they changed since the base.
    Guarded g = parse_manifest_guarded(shared_text);
    if (!g.columns.empty()) db.save_guarded(merge_guarded(db.guarded(), g));
  } catch (const std::exception&) {
  }
  try {
    if (auto l = parse_manifest_locks(shared_text)) db.save_locks(merge_locks(db.locks(), *l));
  } catch (const std::exception&) {
  }
  try {
    // These three share one try, so a failure in one also skips those after it, while the other
    // settings are still taken.
    if (changed("relationships"))
      if (auto r = parse_manifest_relationships(shared_text))
        save_relationships(db, merge_relationships(relationships(db), *r));
    if (changed("views"))
      if (auto v = parse_manifest_views(shared_text)) db.save_views(merge_views(db.views(), v->views));
    if (changed("fields"))
      if (auto f = parse_manifest_fields(shared_text)) db.save_fields(merge_fields(db.fields(), f->defs));
  } catch (const std::exception&) {
  }
  if (changed("business")) {
    try {
      Business b;
      read_value(shared["business"], b);
      // A business without a name is ignored, so it can't replace the one stored here.
      if (!kelvra::trimmed(b.name).empty()) save_business(db, b);
    } catch (const std::exception&) {
    }
  }
  if (changed("bindings")) {
    try {
      Bindings in;
      read_value(shared["bindings"], in);
      Bindings local = db.bindings();
      // Starts from the local bindings, so tables bound only here keep theirs.
      for (const auto& [table, bound] : in.tables) local.put(table, bound);
      db.try_set_kv("bindings", kelvra::Json(local).dump());
    } catch (const std::exception&) {
    }
  }
  const kelvra::Json* ss = shared.is_object() && shared.contains("settings") && shared["settings"].is_object()
                               ? &shared["settings"]
                               : nullptr;
  const kelvra::Json* bs =
      base.is_object() && base.contains("settings") && base["settings"].is_object() ? &base["settings"] : nullptr;
  if (ss)
    for (const char* key : kSettingsKeys) {
      if (!ss->contains(key)) continue;
      // A key equal in base and shared is left alone, which keeps a local change to it. A
      // differing key is copied whole over the local value.
      if (bs && bs->contains(key) && (*bs)[key] == (*ss)[key]) continue;
      try {
        db.try_set_kv(key, (*ss)[key].dump());
      } catch (const std::exception&) {
      }
    }
}

}  // namespace

TakeIn take_in_read(
    DbInner& db, const team::Snapshot* base, const team::Snapshot& shared, const team::WhoFn& who, bool later) {
  TakeIn w;
  w.now = team::now_secs();
  w.base = base;
  w.shared = &shared;
  w.who = who;
  const kelvra::Json shared_json = parse_or_null(shared.manifest);
  // A version whose table list doesn't read would make every table look removed.
  if (!shared_json.is_object() || !shared_json.contains("tables") || !shared_json["tables"].is_array())
    throw kelvra::UserError("The team's version can't be read, so nothing came in.");
  // The whole list is checked before any local table is read, so an incomplete version stops here
  // with nothing written.
  const auto shared_tables = parse_manifest_tables(shared.manifest);
  // A listed table whose file didn't come (or is no plain name) would merge as empty and drop every row here.
  for (const auto& st : shared_tables)
    if (!sync::plain_file_name(st.file) || !shared.files.count(st.file))
      throw kelvra::UserError("That change is missing “" + st.name + "” — ask " + who(st.file) + " to send it again.");
  const auto base_tables = base ? parse_manifest_tables(base->manifest) : std::vector<ManifestTable>{};
  for (const auto& st : shared_tables) {
    auto sf = shared.files.find(st.file);
    TakeIn::Table t;
    t.name = st.name;
    // Points into the shared snapshot instead of copying the text, which is why the snapshot must
    // outlive the TakeIn.
    t.theirs_text = &sf->second;
    if (base)
      if (const ManifestTable* bt = first_named(base_tables, st.name)) {
        auto bf = base->files.find(bt->file);
        if (bf != base->files.end()) {
          // Equal texts mean the team didn't change this table since the base, so it is left out
          // and local edits to it aren't merged or touched.
          if (bf->second == sf->second) continue;
          t.base_text = &bf->second;
        }
      }
    t.by = who(st.file);
    TakeIn::read_local(db, t, later);
    w.tables.push_back(std::move(t));
  }
  return w;
}

void TakeIn::read_local(DbInner& db, Table& t, bool later) {
  // The write step calls this again for a table that has moved, so what the earlier read left is
  // cleared first. An empty dsid afterwards means there is no such table here.
  t.dsid.clear();
  t.local.reset();
  t.source.reset();
  t.ids.reset();
  t.same = false;
  t.planned = false;
  auto pos = local_table(db, t.name);
  if (!pos) return;
  const Dataset& d = db.datasets[*pos];
  t.dsid = d.info.id;
  // Noted before the text is read. The write step compares it with the clock then, and a
  // difference means the table was written in between.
  t.clock = duck::table_clock(db.c().raw(), d.tbl)->load();
  // Copies what the later read needs, so take_in_fetch doesn't have to look at the workspace's
  // tables without the lock.
  if (later) {
    t.source.emplace();
    t.source->info = d.info;
    t.source->tbl = d.tbl;
    return;
  }
  team::trace::Phase ph("take-in local csv");
  t.local = db.table_to_csv(d);
  t.same = *t.local == *t.theirs_text;
}

void take_in_fetch(TakeIn& w, duck::Connection& reading) {
  team::trace::Phase ph("take-in local csv");
  for (auto& t : w.tables) {
    if (!t.source) continue;
    t.local = table_to_csv(reading, *t.source);
    t.same = *t.local == *t.theirs_text;
    // Without them the write reads them itself.
    try {
      // An equal text leads to no write, so its ids aren't read.
      if (!t.same) t.ids = row_ids(reading, t.source->tbl);
    } catch (const std::exception&) {
      t.ids.reset();
    }
    // Clearing it marks the text as fetched; the write step reads again any table that still has a
    // source.
    t.source.reset();
  }
}

void take_in_plan(TakeIn& w) {
  for (auto& t : w.tables) TakeIn::plan_table(t);
}

void TakeIn::plan_table(Table& t) {
  // Nothing to do without a local text, with equal texts or with a plan already made, so repeated
  // calls are harmless.
  if (!t.local || t.same || t.planned) return;
  std::optional<team::trace::Phase> ph(std::in_place, "take-in parse x3");
  t.mine = merge3::Table::parse(std::move(*t.local));
  t.local.reset();
  t.theirs = merge3::Table::parse(*t.theirs_text);
  if (t.base_text) t.bt = merge3::Table::parse(*t.base_text);
  ph.emplace("take-in plan");
  // The rows the order needs paired are paired while the plan is made.
  std::future<merge3::Matched> matching;
  // Matching runs on another thread while the plan is made here. Both only read the three parsed
  // tables, so none of them may be changed before get(). If planning throws, the future's
  // destructor waits for the thread, so t isn't left in use.
  if (t.bt) matching = std::async(std::launch::async, [&t] { return merge3::match(t.bt, *t.mine, *t.theirs); });
  t.plan = merge3::plan(t.bt, *t.mine, *t.theirs);
  const auto& p = t.plan;
  ph.emplace("take-in order");
  // One flag for each local row, so that the order can take account of the rows the plan removes.
  std::vector<uint8_t> dropped(t.mine->rows.size(), 0);
  for (size_t r : p.drop_rows)
    if (r < dropped.size()) dropped[r] = 1;
  // Without a base nothing was matched, and no order is set.
  t.order = matching.valid() ? team::team_order(matching.get(), dropped) : std::nullopt;
  // Clashes and kept rows alone don't count as a write: they are reported and the table is left as
  // it is.
  t.write = !p.add_columns.empty() || !p.drop_columns.empty() || !p.edits.empty() || !p.add_rows.empty() ||
            !p.drop_rows.empty() || t.order;
  t.planned = true;
}

TakenIn take_in_write(DbInner& db, TakeIn& w, const std::string& action, bool mark) {
  const team::Snapshot& shared = *w.shared;
  const kelvra::Json shared_json = parse_or_null(shared.manifest);
  const auto base_tables = w.base ? parse_manifest_tables(w.base->manifest) : std::vector<ManifestTable>{};
  const auto shared_tables = parse_manifest_tables(shared.manifest);
  const int64_t now = w.now;
  TakenIn out;

  for (auto& t : w.tables) {
    // A table edited here since it was read is read and planned again, so no edit of this moment is lost.
    auto pos = local_table(db, t.name);
    // Moved also covers a table deleted and made again under the same name, which has another id,
    // and one that was there when read but is gone now.
    bool moved = pos ? (db.datasets[*pos].info.id != t.dsid ||
                           duck::table_clock(db.c().raw(), db.datasets[*pos].tbl)->load() != t.clock)
                     : !t.dsid.empty();
    // A text never fetched is read here.
    moved = moved || t.source;
    if (moved) {
      TakeIn::read_local(db, t);
      TakeIn::plan_table(t);
    }
    if (pos) {
      if (t.same) continue;
      // Does nothing if the plan is already made; it covers a caller that went from reading
      // straight to writing.
      TakeIn::plan_table(t);
      team::trace::Phase ph("take-in apply");
      for (const auto& c : t.plan.clashes)
        out.clashes.push_back({t.name, c.key, c.nth, c.column, c.base, c.mine, c.theirs, t.by, now});
      const size_t kept = t.plan.kept;
      if (kept > 0)
        out.notes.push_back(t.name + ": " + std::to_string(kept) + (kept == 1 ? " row" : " rows") +
                            " kept — one of you removed " + (kept == 1 ? "a row" : "rows") + " the other had changed.");
      // A table read again just above has no ids, so null is passed for them.
      if (t.write)
        out.arrived.push_back(apply_plan(db, *pos, *t.mine, t.plan, t.by, now, action, mark, &*t.theirs,
            t.bt ? &*t.bt : nullptr, &t.order, t.ids ? &*t.ids : nullptr));
    } else {
      // A base text with no local table means it was removed here while a teammate changed it, so
      // it is imported again with a note. Had they not changed it, the read step would have left
      // it out and the removal would stand.
      if (t.base_text)
        out.notes.push_back(
            t.by + " changed “" + t.name + "”, which was removed here — it's back, so their changes aren't lost.");
      out.arrived.push_back(import_new(db, t.name, *t.theirs_text, shared_json, t.by, now, action));
    }
  }
  const team::Snapshot* base = w.base;
  const team::WhoFn& who = w.who;

  // Removals need a base: without one, a table missing from the shared version can't be told from
  // one made only here.
  if (base)
    for (const auto& bt : base_tables) {
      if (first_named(shared_tables, bt.name)) continue;
      auto pos = local_table(db, bt.name);
      if (!pos) continue;
      bool untouched = false;
      if (auto bf = base->files.find(bt.file); bf != base->files.end()) {
        std::string local;
        try {
          local = db.table_to_csv(db.datasets[*pos]);
        } catch (const std::exception&) {
        }
        // Compared by cells against the base, so a table is removed only if its contents here are
        // still what the team last shared.
        untouched = team::same_cells(merge3::Table::parse(bf->second), merge3::Table::parse(std::move(local)));
      }
      if (!untouched) {
        out.notes.push_back("“" + bt.name + "” was removed by the team, but you'd changed it, so it's kept here.");
        continue;
      }
      // A removed table has no file in the shared version to ask about, so who is given an empty
      // name.
      const std::string by = who("");
      // Copied because the entry goes with the table, and the id is still needed for the tab
      // groups and the report.
      const std::string id = db.datasets[*pos].info.id;
      // The removal is recorded under the teammate's name. The override is cleared on both paths,
      // so later work here isn't put under that name.
      db.actor_override = by;
      try {
        db.delete_table(id);
      } catch (const std::exception&) {
        db.actor_override.reset();
        // A table that couldn't be deleted stays and isn't reported as an arrival.
        continue;
      }
      db.actor_override.reset();
      try {
        // Takes the id out of each tab group. A failure here doesn't bring the table back or stop
        // the take-in.
        TabGroups g = tab_groups(db);
        for (auto& grp : g.groups) std::erase(grp.tables, id);
        save_tab_groups(db, g);
      } catch (const std::exception&) {
      }
      // The 1 under removed counts the table itself, not its rows.
      out.arrived.push_back({bt.name, id, by, 0, 0, 1, false});
    }

  // Runs even when no table changed, since the manifest's settings can differ on their own.
  take_settings(db, shared.manifest, base ? base->manifest : std::string(), base != nullptr);

  if (!out.arrived.empty()) {
    db.persist_meta();
    revalidate_relationships(db);
  }
  return out;
}

TakenIn take_in(DbInner& db, const std::optional<team::Snapshot>& base, const team::Snapshot& shared,
    const team::WhoFn& who, const std::string& action, bool mark) {
  // `later` is left false, so the local texts are read at once and no fetch step is needed.
  TakeIn w = take_in_read(db, base ? &*base : nullptr, shared, who);
  take_in_plan(w);
  return take_in_write(db, w, action, mark);
}

}  // namespace db
