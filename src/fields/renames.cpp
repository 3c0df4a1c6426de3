// Renames carried into the field definitions, the locks and the guarded marks, so protection stays on its data.
#include "fields/renames.hpp"

#include <algorithm>

#include "db/db_inner.hpp"
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "fields/masking.hpp"

namespace db {

namespace {

// Carries table and column renames into three stores read from DbInner: field definitions, locks
// and guarded columns. Both rename functions work on copies in that order and save a store only
// when something in it changed, so a rename that touches nothing writes nothing. Lists are merged
// without duplicates when the new name is already present. The copy function instead leaves the
// source definitions in place and adds matching ones for a second table.
template <class V>
bool move_key(std::map<std::string, V>& m, const std::string& old, const std::string& fresh) {
  auto it = m.find(old);
  if (it == m.end() || old == fresh) return false;
  // The list is taken out before the new key is looked up, then merged into whatever that key
  // holds: old [a, b] onto fresh [b, c] gives [b, c, a].
  V v = std::move(it->second);
  m.erase(it);
  auto& into = m[fresh];
  for (auto& n : v)
    if (std::find(into.begin(), into.end(), n) == into.end()) into.push_back(std::move(n));
  return true;
}

bool rename_in(std::vector<std::string>& list, const std::string& old, const std::string& fresh) {
  bool changed = false;
  std::vector<std::string> once;
  for (auto& n : list) {
    if (n == old) {
      n = fresh;
      changed = true;
    }
    // Checked after the rename, so [a, b] with a renamed to b ends as one b.
    if (std::find(once.begin(), once.end(), n) == once.end()) once.push_back(std::move(n));
  }
  list = std::move(once);
  return changed;
}

// Compared in JSON form, so locks that would be stored the same aren't written again.
void save_locks_if(DbInner& db, const Locks& before, Locks after) {
  if (kelvra::Json(before) != kelvra::Json(after)) db.save_locks(after);
}

}  // namespace

void fields_follow_table_rename(DbInner& db, const std::string& old, const std::string& fresh) {
  if (old == fresh) return;
  Fields f = db.fields();
  bool changed = false;
  for (auto& d : f.defs)
    if (d.table == old) {
      d.table = fresh;
      changed = true;
    }
  if (changed) db.save_fields(f);
  Locks l = db.locks(), was = l;
  locks_follow_table_rename(l, old, fresh);
  save_locks_if(db, was, std::move(l));
  Guarded g = db.guarded();
  if (move_key(g.columns, old, fresh)) db.save_guarded(g);
}

void fields_follow_column_rename(
    DbInner& db, const std::string& table, const std::string& old, const std::string& fresh) {
  if (old == fresh) return;
  Fields f = db.fields();
  bool changed = false;
  for (auto& d : f.defs) {
    if (d.table != table) continue;
    if (d.column == old) {
      d.column = fresh;
      changed = true;
    }
    // A definition can name the renamed column as the one it depends on, even though its own
    // column keeps its name.
    if (d.depends_on == old) {
      d.depends_on = fresh;
      changed = true;
    }
  }
  if (changed) db.save_fields(f);
  Locks l = db.locks(), was = l;
  locks_follow_column_rename(l, table, old, fresh);
  save_locks_if(db, was, std::move(l));
  Guarded g = db.guarded();
  if (auto it = g.columns.find(table); it != g.columns.end() && rename_in(it->second, old, fresh)) db.save_guarded(g);
}

void fields_copy_sensitive(
    DbInner& db, const std::string& from, const std::string& to, const std::vector<std::string>& columns) {
  if (from == to) return;
  Fields f = db.fields();
  // Collected apart, because growing f.defs inside the loop would invalidate its iterators. A
  // column that already has a definition in the target keeps it.
  std::vector<FieldDef> add;
  for (const auto& d : f.defs)
    if (d.table == from && d.kind == "sensitive" &&
        std::find(columns.begin(), columns.end(), d.column) != columns.end() && !f.find(to, d.column)) {
      FieldDef copy = d;
      copy.table = to;
      add.push_back(std::move(copy));
    }
  if (add.empty()) return;
  for (auto& d : add) f.defs.push_back(std::move(d));
  db.save_fields(f);
}

}  // namespace db
