// Carrying a workspace's settings records by table name, and bringing them back under the names restored tables got.
#include "import_export/carried_settings.hpp"

#include <cstdio>
#include <optional>
#include <set>

#include "db/db_inner.hpp"
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "fields/masking.hpp"
#include "fields/row_locks.hpp"
#include "organise/hooks.hpp"
#include "queries/page_types.hpp"
#include "relations/bindings.hpp"
#include "relations/relationships.hpp"
#include "settings/business.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

namespace {

// Records that name their tables, carried as stored.
constexpr const char* kByName[] = {
    "fields", "locks", "guarded", "views", "relationships", "bindings", "business", "attachments"};

// A missing row, a null, text that doesn't parse and a failed query all give no value, so one
// damaged record is left out of the back-up instead of stopping it.
std::optional<Json> stored_json(duck::Connection& c, const std::string& key) {
  try {
    auto r = c.query("SELECT v FROM __kv WHERE k = ?", {key});
    if (r.rows() == 0 || r.is_null(0, 0)) return std::nullopt;
    return kelvra::parse_strict(r.text(0, 0));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Keeps the order of the ids and drops those without a name in the map, such as tables that no
// longer exist.
Json names_for(const Json& ids, const std::map<std::string, std::string>& names) {
  Json out = Json::array();
  if (!ids.is_array()) return out;
  for (const Json& id : ids)
    if (id.is_string())
      if (auto n = names.find(id.get<std::string>()); n != names.end()) out.push_back(n->second);
  return out;
}

// Each "tables" and "seeded" list of the groups mapped through `map`; items it
// gives nothing for are dropped. False when the value is not a groups record.
template <class Map>
bool map_group_lists(Json& groups, Map&& map) {
  if (!groups.is_object()) return false;
  auto g = groups.find("groups");
  if (g == groups.end()) return true;
  if (!g->is_array()) return false;
  for (Json& grp : *g) {
    // The id is checked here because bring_tab_groups later reads it as a string without a test of
    // its own.
    if (!grp.is_object() || !grp.contains("id") || !grp["id"].is_string()) return false;
    for (const char* k : {"tables", "seeded"}) {
      auto l = grp.find(k);
      // A missing or null list is left as it is and doesn't make the record invalid.
      if (l == grp.end() || l->is_null()) continue;
      if (!l->is_array()) return false;
      Json out = Json::array();
      for (const Json& x : *l)
        if (x.is_string())
          if (auto m = map(x.get<std::string>())) out.push_back(*m);
      *l = std::move(out);
    }
  }
  // The lists are rewritten in place, so after a false the groups before the faulty one may
  // already be changed. Callers must then drop the value, as those below do.
  return true;
}

// The workspace's own record for a change, or nothing when it is there but
// can't be read (it is then left as it is).
template <class T, class Read>
std::optional<T> local_record(DbInner& db, const char* key, Read&& read) {
  // Three outcomes: a record that was never stored gives an empty T to fill, a readable one gives
  // its content, and one that can't be read gives no value. Callers must stop on no value, since
  // saving would overwrite the unread record.
  KvRead got = db.get_kv_checked(key);
  if (got.failed()) return std::nullopt;
  if (!got.present()) return T{};
  try {
    return read(got.text);
  } catch (const std::exception&) {
    std::fprintf(stderr, "[kelvra] the workspace's %s can't be read; the restored ones were not added\n", key);
    return std::nullopt;
  }
}

// The carried side of the same question: a record that is missing or doesn't have the shape of T
// gives no value, and its bring_ function then changes nothing.
template <class T>
std::optional<T> carried(const Json& settings, const char* key) {
  auto it = settings.find(key);
  if (it == settings.end()) return std::nullopt;
  try {
    return kelvra::read_as<T>(*it);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// How the carried names map to the tables just made. A table that wasn't made is in none of the
// three, and that is how its records get left out.
struct Renames {
  std::map<std::string, std::string> name;  // carried name → new name
  std::map<std::string, std::string> id;    // carried name → new id
  std::set<std::string> fresh;              // the new names

  // Null when that table wasn't made. The pointer leads into the map, so it holds as long as the
  // map isn't changed.
  const std::string* to(const std::string& carried) const {
    auto it = name.find(carried);
    return it == name.end() ? nullptr : &it->second;
  }
  // A name another carried table is referred to by: followed when it came too.
  std::string follow(const std::string& carried) const {
    const std::string* n = to(carried);
    return n ? *n : carried;
  }
};

// Items of the made tables, under their new names, replace the workspace's
// own items for those names.
template <class T>
void replace_items(std::vector<T>& local, std::vector<T> in, const Renames& r, std::string T::*table) {
  // The old items must go before the new ones are added, or the new ones would be erased with
  // them. When "Sales" comes back as "Sales (restored)", leftovers under that new name go, the
  // carried "Sales" items are added under it, and the items of the workspace's own "Sales" stay.
  std::erase_if(local, [&](const T& x) { return r.fresh.count(x.*table) > 0; });
  for (T& x : in)
    if (const std::string* n = r.to(x.*table)) {
      x.*table = *n;
      local.push_back(std::move(x));
    }
}

// The lists of a name-keyed map for the made tables, under their new names.
NameLists moved_lists(const NameLists& from, const Renames& r) {
  // Tables that weren't made are dropped, so no list is left under a name that might belong to
  // another table.
  NameLists out;
  for (const auto& [table, list] : from)
    if (const std::string* n = r.to(table)) out[*n] = list;
  return out;
}

// The other bring_ functions for table records mostly follow this pattern: read the carried
// record, read the workspace's own, stop if either is missing or unreadable, then replace what
// belongs to the new tables and save the whole record.
void bring_fields(DbInner& db, const Json& s, const Renames& r) {
  auto in = carried<Fields>(s, "fields");
  if (!in) return;
  auto local = local_record<Fields>(db, "fields", [](const std::string& t) { return read_fields_text(t); });
  if (!local) return;
  replace_items(local->defs, std::move(in->defs), r, &FieldDef::table);
  db.save_fields(*local);
}

void bring_locks(DbInner& db, const Json& s, const Renames& r) {
  auto in = carried<Locks>(s, "locks");
  if (!in) return;
  auto local = local_record<Locks>(db, "locks", [](const std::string& t) { return read_locks_text(t); });
  if (!local) return;
  // Entries left over under the new names are taken out of each part first, so that merge_locks
  // meets just the carried locks for those tables.
  std::erase_if(local->tables, [&](const std::string& t) { return r.fresh.count(t) > 0; });
  for (NameLists* m : {&local->columns, &local->values, &local->rows})
    std::erase_if(*m, [&](const auto& kv) { return r.fresh.count(kv.first) > 0; });
  // Stands apart from the loop above because this map holds a column for each table, not a list.
  std::erase_if(local->row_columns, [&](const auto& kv) { return r.fresh.count(kv.first) > 0; });
  Locks mine;
  for (const auto& t : in->tables)
    if (const std::string* n = r.to(t)) mine.tables.push_back(*n);
  mine.columns = moved_lists(in->columns, r);
  mine.values = moved_lists(in->values, r);
  mine.rows = moved_lists(in->rows, r);
  for (const auto& [table, col] : in->row_columns)
    if (const std::string* n = r.to(table)) mine.row_columns[*n] = col;
  db.save_locks(merge_locks(*local, mine));
}

void bring_guarded(DbInner& db, const Json& s, const Renames& r) {
  auto in = carried<Guarded>(s, "guarded");
  if (!in) return;
  auto local = local_record<Guarded>(db, "guarded", [](const std::string& t) { return read_guarded_text(t); });
  if (!local) return;
  std::erase_if(local->columns, [&](const auto& kv) { return r.fresh.count(kv.first) > 0; });
  // Sets whole lists for the new tables; the lists of the workspace's other tables aren't touched.
  for (auto& [table, list] : moved_lists(in->columns, r)) local->columns[table] = list;
  db.save_guarded(*local);
}

void bring_views(DbInner& db, const Json& s, const Renames& r) {
  auto in = carried<Views>(s, "views");
  if (!in) return;
  auto local = local_record<Views>(
      db, "views", [](const std::string& t) { return kelvra::read_as<Views>(kelvra::parse_strict(t)); });
  if (!local) return;
  // A view belongs to one table, so the views of tables that weren't made are left behind.
  replace_items(local->views, std::move(in->views), r, &SavedView::table);
  db.save_views(*local);
}

void bring_relationships(DbInner& db, const Json& s, const Renames& r) {
  auto in = carried<Relationships>(s, "relationships");
  if (!in) return;
  auto local = local_record<Relationships>(db, "relationships",
      [](const std::string& t) { return kelvra::read_as<Relationships>(kelvra::parse_strict(t)); });
  if (!local) return;
  // The tables they read from follow when they came too.
  for (Link& l : in->links) l.to_table = r.follow(l.to_table);
  // The owner's name is changed below by replace_items; this is the other end, and it must be set
  // before the lists are moved away. If Orders and Customers both came, the restored Orders link
  // to the restored Customers. If Orders came alone, the name stays and means the workspace's own
  // Customers.
  for (Rollup& x : in->rollups) x.from_table = r.follow(x.from_table);
  // A link belongs to the table it starts from; the other three kinds belong to the table named in
  // their own field.
  replace_items(local->links, std::move(in->links), r, &Link::from_table);
  replace_items(local->lookups, std::move(in->lookups), r, &Lookup::table);
  replace_items(local->rollups, std::move(in->rollups), r, &Rollup::table);
  replace_items(local->derived, std::move(in->derived), r, &Derived::table);
  // A failure to save is written to the log and goes no further, so the bindings, groups and
  // attachments after it are still brought back.
  try {
    save_relationships(db, *local);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] restored relationships not saved: %s\n", e.what());
  }
}

void bring_bindings(DbInner& db, const Json& s, const Renames& r) {
  auto in = carried<Bindings>(s, "bindings");
  if (!in) return;
  auto local = local_record<Bindings>(db, "bindings", [](const std::string& t) { return read_bindings_text(t); });
  if (!local) return;
  // Takes a copy of each entry, since the shape may be cleared and the binding is moved into the
  // workspace's record.
  for (auto [table, bound] : in->tables) {
    const std::string* n = r.to(table);
    if (!n) continue;
    // An app's shape held by one of the workspace's own tables stays there.
    if (!bound.shape.empty())
      for (const auto& [other, b] : local->tables)
        if (other != *n && !r.fresh.count(other) && b.shape == bound.shape) bound.shape.clear();
    local->put(*n, std::move(bound));
  }
  if (!db.try_set_kv("bindings", kelvra::dump(Json(*local))))
    std::fprintf(stderr, "[kelvra] restored table bindings not saved\n");
}

// A business profile names no tables, so this needs no Renames. A carried profile with a blank
// name counts as none.
void bring_business(DbInner& db, const Json& s) {
  auto in = carried<Business>(s, "business");
  if (!in || kelvra::trim_white(in->name).empty()) return;
  // A profile of the workspace's own is never replaced.
  if (db.get_kv_checked("business").state != KvRead::State::Absent) return;
  // Reached only when the record is known to be absent. A failed read has also returned above,
  // because a profile might be there.
  save_business(db, *in);
}

void bring_tab_groups(DbInner& db, const Json& s, const Renames& r) {
  auto it = s.find("tab_groups");
  if (it == s.end()) return;
  Json in = *it;
  // Groups are carried with table names but stored with table ids, so each name becomes the id of
  // the table made from it.
  auto to_id = [&](const std::string& name) -> std::optional<std::string> {
    auto f = r.id.find(name);
    return f == r.id.end() ? std::nullopt : std::optional<std::string>(f->second);
  };
  if (!map_group_lists(in, to_id)) return;
  Json local = Json{{"groups", Json::array()}};
  KvRead got = db.get_kv_checked("tab_groups");
  if (got.failed()) return;
  if (got.present()) {
    try {
      local = kelvra::parse_strict(got.text);
    } catch (const std::exception&) {
      return;
    }
    // Run for its checks: the mapping gives every id back as it is. A stored value of another
    // shape ends the work here and stays unchanged in the workspace.
    if (!map_group_lists(local, [](const std::string& id) { return std::optional<std::string>(id); })) return;
    if (!local.contains("groups")) local["groups"] = Json::array();
  }
  std::set<std::string> ids;
  for (const Json& g : local["groups"]) ids.insert(g["id"].get<std::string>());
  bool any = false;
  if (in.contains("groups"))
    for (Json g : in["groups"]) {
      // Looked at after the mapping, so this asks whether any table of the band was made, not
      // whether it had tables when it was backed up.
      const bool had_tables = g.contains("tables") && g["tables"].is_array() && !g["tables"].empty();
      // A band whose tables stayed behind is not brought into a workspace that has bands.
      if (!had_tables && !local["groups"].empty()) continue;
      std::string id = g["id"].get<std::string>();
      // Finds a free id by counting up from 2, each time from the carried id: with "g1" and "g1-2"
      // taken, the band becomes "g1-3". Ids given out in this loop are in the set too, so two
      // carried bands can't end up with the same one.
      for (int n = 2; ids.count(id); ++n) id = g["id"].get<std::string>() + "-" + std::to_string(n);
      ids.insert(id);
      g["id"] = id;
      local["groups"].push_back(std::move(g));
      any = true;
    }
  // With no band added there is nothing to write, and the stored record stays exactly as it was.
  if (any) db.save_json_kv("tab_groups", local);
}

// Records only come back with their files, which only the desk archive carries.
void bring_attachments(DbInner& db, const Json& s, const Renames& r) {
  auto rec = s.find("attachments");
  auto got = s.find("attached");
  // "attachments" is the stored record and "attached" the separate map of files that came with it.
  // With either one missing, nothing is brought back.
  if (rec == s.end() || got == s.end() || !got->is_object()) return;
  std::map<std::string, std::string> files;
  for (auto it = got->begin(); it != got->end(); ++it)
    if (it.value().is_string()) files[it.key()] = it.value().get<std::string>();
  // The record is handed on as text under its carried table names, together with r.name, which
  // gives the new name for each.
  attachments_bring_back(db, kelvra::dump(*rec), r.name, files);
}

void bring_closed(DbInner& db, const Json& s, const Renames& r) {
  auto it = s.find("closed");
  if (it == s.end() || !it->is_array()) return;
  bool any = false;
  // The |= matters: it runs the insert for every name found, where a short-circuit || would stop
  // inserting after the first success. A table already in the set doesn't count as a change.
  for (const Json& n : *it)
    if (n.is_string())
      if (auto f = r.id.find(n.get<std::string>()); f != r.id.end()) any |= db.closed.insert(f->second).second;
  if (any) db.persist_closed();
}

}  // namespace

// Turns table ids into names on the way out, because restored tables get new ids and a name is the
// one thing both sides know. Records that don't exist or can't be read are simply not in the
// result.
Json carried_settings(duck::Connection& c, const std::map<std::string, std::string>& names_by_id) {
  Json out = Json::object();
  for (const char* key : kByName)
    if (auto j = stored_json(c, key)) out[key] = std::move(*j);
  carry_row_keys(c, out);
  if (auto groups = stored_json(c, "tab_groups")) {
    auto to_name = [&](const std::string& id) -> std::optional<std::string> {
      auto n = names_by_id.find(id);
      return n == names_by_id.end() ? std::nullopt : std::optional<std::string>(n->second);
    };
    // The groups are added only when their shape was sound, since a failed mapping may have
    // changed half of them.
    if (map_group_lists(*groups, to_name)) out["tab_groups"] = std::move(*groups);
  }
  // Stored as ids under "closed_ds" but carried as names under "closed", the key bring_closed
  // looks for.
  if (auto closed = stored_json(c, "closed_ds")) {
    Json names = names_for(*closed, names_by_id);
    if (!names.empty()) out["closed"] = std::move(names);
  }
  return out;
}

// Takes pairs of carried name and new id. The tables must already be in db.datasets, because their
// new names are looked up there; an id that isn't found leaves that table out, and its records
// with it.
void bring_back_settings(
    DbInner& db, const Json& carried_json, const std::vector<std::pair<std::string, std::string>>& made) {
  if (!carried_json.is_object() || made.empty()) return;
  Renames r;
  for (const auto& [name, id] : made) {
    if (r.name.count(name)) continue;  // a repeated name: its records belong to the first
    for (const auto& d : db.datasets)
      if (d.info.id == id) {
        // The new name comes from the table itself, not from the carried one, as a name that was
        // taken has been changed.
        r.name[name] = d.info.name;
        r.id[name] = id;
        r.fresh.insert(d.info.name);
      }
  }
  bring_fields(db, carried_json, r);
  bring_locks(db, carried_json, r);
  bring_guarded(db, carried_json, r);
  bring_views(db, carried_json, r);
  bring_relationships(db, carried_json, r);
  bring_bindings(db, carried_json, r);
  bring_business(db, carried_json);
  bring_tab_groups(db, carried_json, r);
  bring_closed(db, carried_json, r);
  bring_attachments(db, carried_json, r);
  try {
    // Comes last, when the relationships and everything else are in place. The tables are already
    // made by now, so a failure is logged and doesn't undo the restore.
    revalidate_relationships(db);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] restored relationships not checked: %s\n", e.what());
  }
}

}  // namespace db
