// The relationship record: field lists, storage, revalidation,
// the identifying column of a table and the command relationships_get.
#include "relations/relationships.hpp"

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "store/setting_aside.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::JsonError;

namespace {

// A present key is read strictly (null is a wrong type); absent keeps the default.
template <class T>
void opt(const Json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end()) kelvra::read_value(*it, out);
}

// For keys without which a definition makes no sense. The error names the key, and the readers
// further down catch it and treat the whole stored text as unreadable.
template <class T>
void req(const Json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) throw JsonError(std::string("missing field `") + key + "`");
  kelvra::read_value(*it, out);
}

// Called before any key is looked for, so a list or a number is reported as the wrong type and not
// as a missing field.
void need_object(const Json& j, const char* what) {
  if (!j.is_object()) throw JsonError("invalid type: " + kelvra::describe(j) + ", expected struct " + what);
}

// A filter condition in the form the page queries read and write.
Cond read_cond(const Json& j) {
  need_object(j, "Cond");
  Cond c;
  // A condition needs its column and operator; `value` may be absent and then keeps its default.
  req(j, "column", c.column);
  req(j, "op", c.op);
  opt(j, "value", c.value);
  return c;
}

}  // namespace

template <class V>
void fields(V& v, Link& l) {
  // These names are the keys of the stored text. Renaming a required one makes definitions saved
  // under the old name unreadable.
  v.req("from_table", l.from_table);
  v.req("from_column", l.from_column);
  v.req("to_table", l.to_table);
  v.req("to_column", l.to_column);
  v.dflt("display", l.display);
  v.dflt("broken", l.broken);
}
KELVRA_JSON_RECORD(Link)

template <class V>
void fields(V& v, Lookup& l) {
  v.req("table", l.table);
  v.req("column", l.column);
  v.req("via", l.via);
  v.req("field", l.field);
  v.dflt("frozen", l.frozen);
  v.dflt("broken", l.broken);
}
KELVRA_JSON_RECORD(Lookup)

template <class V>
void fields(V& v, Derived& d) {
  v.req("table", d.table);
  v.req("column", d.column);
  v.req("op", d.op);
  v.req("field", d.field);
  v.req("field2", d.field2);
  v.dflt("broken", d.broken);
}
KELVRA_JSON_RECORD(Derived)

template <class V>
void fields(V& v, Relationships& r) {
  // Every list may be absent, so an empty object reads as no relationships at all.
  v.dflt("links", r.links);
  v.dflt("lookups", r.lookups);
  v.dflt("rollups", r.rollups);
  v.dflt("derived", r.derived);
}
KELVRA_JSON_RECORD(Relationships)

// Written by hand: its filters are conditions in the form of the page's queries, whose
// writer and reader live in a folder above this one.
void to_json(Json& j, const Rollup& v) {
  // The keys here and in read_value for Rollup are kept in step by hand: a field added to one has
  // to be added to the other, or it is lost on the next save.
  j = Json::object();
  j["table"] = v.table;
  j["column"] = v.column;
  j["from_table"] = v.from_table;
  j["via_column"] = v.via_column;
  j["op"] = v.op;
  j["field"] = v.field;
  j["field2"] = v.field2;
  j["skip_column"] = v.skip_column;
  j["skip_value"] = v.skip_value;
  // Set to an array before the loop, so a rollup without filters writes an empty list. Left unset
  // it would be missing, and left null it would be refused on reading.
  j["filters"] = Json::array();
  for (const auto& c : v.filters) j["filters"].push_back(Json{{"column", c.column}, {"op", c.op}, {"value", c.value}});
  j["broken"] = v.broken;
}

std::string Relationships::to_json() const { return kelvra::dump(Json(*this)); }

void read_value(const Json& j, Rollup& v) {
  need_object(j, "Rollup");
  // Starts from a fresh value, so absent keys get their defaults and filters already in `v` aren't
  // kept in front of the ones read.
  v = Rollup{};
  req(j, "table", v.table);
  req(j, "column", v.column);
  req(j, "from_table", v.from_table);
  req(j, "via_column", v.via_column);
  req(j, "op", v.op);
  opt(j, "field", v.field);
  opt(j, "field2", v.field2);
  opt(j, "skip_column", v.skip_column);
  opt(j, "skip_value", v.skip_value);
  if (auto it = j.find("filters"); it != j.end()) {
    if (!it->is_array()) throw JsonError("invalid type: " + kelvra::describe(*it) + ", expected a sequence");
    for (const auto& c : *it) v.filters.push_back(read_cond(c));
  }
  opt(j, "broken", v.broken);
}

// ---- storage ------------------------------------------------------------------

Relationships relationships(DbInner& db) {
  // For reading only. Missing and unreadable text both come back as an empty set, so the caller
  // can't tell them apart and must not save what it gets.
  auto got = db.get_kv_checked("relationships");
  if (!got.present()) return {};
  try {
    return kelvra::read_as<Relationships>(kelvra::parse_strict(got.text));
  } catch (const std::exception&) {
    return {};
  }
}

// For commands that change the definitions and save them. Text that doesn't parse goes to
// set_aside_unreadable, which must not return normally, because no value is returned after it.
Relationships relationships_for_change(DbInner& db) {
  auto text = setting_for_change(db, "relationships", "relationships");
  if (!text) return {};
  try {
    return kelvra::read_as<Relationships>(kelvra::parse_strict(*text));
  } catch (const std::exception&) {
    set_aside_unreadable(db, "relationships", "relationships", *text);
  }
}

// Keeps the cases apart: nullopt when the read failed or the text doesn't parse, an empty set when
// nothing is stored yet. A caller that may not raise an error can thus hold back from saving over
// text it couldn't read.
std::optional<Relationships> relationships_if_readable(DbInner& db) {
  auto got = db.get_kv_checked("relationships");
  if (got.failed()) return std::nullopt;
  if (!got.present()) return Relationships{};
  try {
    return kelvra::read_as<Relationships>(kelvra::parse_strict(got.text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void save_relationships(DbInner& db, const Relationships& r) {
  // A trial leaves the stored definitions alone, so reading them again during the trial gives the
  // old ones.
  if (db.trial_mode) return;
  db.set_kv("relationships", r.to_json());
}

bool save_relationships_quietly(DbInner& db, const Relationships& r) {
  // Skipping the write in a trial counts as success.
  if (db.trial_mode) return true;
  return db.try_set_kv("relationships", r.to_json());
}

// Names are compared exactly, case included. The pointer goes into db.datasets, so it has to be
// fetched again after anything that may add, remove or move tables.
Dataset* find_table(DbInner& db, const std::string& name) {
  for (auto& d : db.datasets)
    if (d.info.name == name) return &d;
  return nullptr;
}

bool has_column(const Dataset& d, const std::string& column) {
  for (const auto& c : d.info.columns)
    if (c.name == column) return true;
  return false;
}

// A broken link counts as no link. The result points into `r`, so the caller has to keep that
// object in a variable for as long as it uses the link.
const Link* link_of(const Relationships& r, const std::string& table, const std::string& column) {
  for (const auto& l : r.links)
    if (l.from_table == table && l.from_column == column && !l.broken) return &l;
  return nullptr;
}

// A display column of only spaces counts as not chosen, and the key column then serves as its own
// label.
std::string label_column(const Link& l) { return kelvra::trim_white(l.display).empty() ? l.to_column : l.display; }

// Works out the broken marks of links and lookups afresh, so they are cleared as well as set: a
// link mends once its tables and columns are back. Rollups and derived columns aren't touched.
void revalidate_relationships(DbInner& db) {
  auto held = relationships_if_readable(db);
  if (!held) return;  // never written over text that doesn't read
  Relationships r = std::move(*held);
  auto has = [&](const std::string& t, const std::string& c) {
    const Dataset* d = find_table(db, t);
    return d && has_column(*d, c);
  };
  // Links come first, because the lookups below read the marks just set. If a link's target column
  // is gone, the link breaks here and each lookup going through it breaks in the same pass.
  for (auto& l : r.links) l.broken = !(has(l.from_table, l.from_column) && has(l.to_table, l.to_column));
  for (auto& k : r.lookups) {
    bool linked = false;
    for (const auto& l : r.links)
      if (l.from_table == k.table && l.from_column == k.via && !l.broken) linked = true;
    // A lookup also needs its own column to be there; the field it copies isn't checked here, but
    // by apply_lookup.
    k.broken = !(linked && has(k.table, k.column));
  }
  save_relationships_quietly(db, r);
}

// Prefers the column that other tables link to, and otherwise takes the first one. With columns
// Name and Id and a link into Id the answer is Id; without the link it is Name. An unknown table
// or one without columns gives nullopt.
std::optional<std::string> DbInner::identifying_column(const std::string& table) {
  const Dataset* ds = find_table(*this, table);
  if (!ds) return std::nullopt;
  Relationships r = relationships(*this);
  for (const auto& l : r.links) {
    if (l.to_table != table || l.broken) continue;
    if (has_column(*ds, l.to_column)) return l.to_column;
    // Only the first unbroken link into the table is considered. If its column isn't there, the
    // search ends and the first column is used.
    break;
  }
  if (ds->info.columns.empty()) return std::nullopt;
  return ds->info.columns.front().name;
}

namespace {

// A rollup or worked-out column whose own column is gone (an undo took it
// away) is shown broken; it mends itself when the column comes back.
Relationships with_gone_columns_broken(DbInner& db, Relationships r) {
  auto gone = [&](const std::string& t, const std::string& c) {
    const Dataset* d = find_table(db, t);
    return !d || !has_column(*d, c);
  };
  // The marks are set on a copy that isn't saved, which is why they vanish when the column
  // returns. A mark already stored is kept.
  for (auto& x : r.rollups) x.broken = x.broken || gone(x.table, x.column);
  for (auto& x : r.derived) x.broken = x.broken || gone(x.table, x.column);
  return r;
}

const dispatch::Register r_relationships_get{{.name = "relationships_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto ref = c.state.db_here();
      // A poisoned workspace answers with an empty set and is never entered through with_db.
      if (ref->poisoned()) return Json(Relationships{});
      return with_db(ref, [](DbInner& db) { return Json(with_gone_columns_broken(db, relationships(db))); });
    }}};

}  // namespace

}  // namespace db
