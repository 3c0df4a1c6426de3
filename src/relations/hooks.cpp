// What table edits call in the relationships: the refresh of derived and rollup
// columns after a change, and the definitions following renamed or deleted
// tables and columns. None of them reports a failure.
#include "relations/hooks.hpp"
#include "relations/refresh.hpp"

#include <algorithm>
#include <map>

#include "db/db_inner.hpp"
#include "db/fault_point.hpp"
#include "relations/relations_impl.hpp"

namespace db {

// Each column is applied in its own try, so one that fails adds nothing to the total and the rest
// still run. Reading the relationships is outside it, so that failure goes to the caller.
int64_t refresh_derived(DbInner& db, const std::string& table) {
  int64_t total = 0;
  for (const auto& d : relationships(db).derived) {
    if (d.table != table || d.broken) continue;
    try {
      total += apply_derived(db, d);
    } catch (const std::exception&) {
    }
  }
  return total;
}

// Depth-first from the edited table, but a table's own rollups wait until every
// rollup of this cascade into it has run, so what it passes on is complete. A
// cycle has no such moment: its first table reached goes on, visited once.
int64_t refresh_rollups_from(DbInner& db, const std::string& start) {
  Relationships rel = relationships(db);
  // The tables the cascade reaches, in the order first found, and their in-edges.
  std::vector<std::string> reach{start};
  std::map<std::string, int> waiting;
  // reach grows while it is walked, hence the index: push_back may move the elements and would
  // invalidate an iterator. The find keeps a table from entering twice, which also ends the walk
  // on a cycle.
  for (size_t i = 0; i < reach.size(); ++i)
    for (const auto& r : rel.rollups)
      if (!r.broken && r.from_table == reach[i] && std::find(reach.begin(), reach.end(), r.table) == reach.end())
        reach.push_back(r.table);
  // Counts the live rollups into each table that come from reached tables. With start A and
  // rollups A to B, A to C and B to C, B waits for 1 and C for 2. The start is left out, since it
  // goes first whatever feeds it.
  for (const auto& r : rel.rollups)
    if (!r.broken && r.table != start && std::find(reach.begin(), reach.end(), r.from_table) != reach.end())
      ++waiting[r.table];

  int64_t total = 0;
  std::vector<std::string> stack{start}, visited;
  for (;;) {
    // An empty stack with tables left over means they wait on each other. With A to B, B to C and
    // C to B, B still waits for C after A has run, so the first unvisited table in reach order, B,
    // is taken.
    if (stack.empty()) {
      auto next = std::find_if(reach.begin(), reach.end(),
          [&](const std::string& t) { return std::find(visited.begin(), visited.end(), t) == visited.end(); });
      if (next == reach.end()) break;
      stack.push_back(*next);
    }
    std::string n = stack.back();
    stack.pop_back();
    // A table can be pushed again after its visit, for instance when a cycle leads back to the
    // start; without this check the loop wouldn't end.
    if (std::find(visited.begin(), visited.end(), n) != visited.end()) continue;
    visited.push_back(n);
    std::vector<std::string> targets;
    std::vector<Rollup> out;
    // Asked for again at each visit, while the waiting counts stay those of the first read. A
    // rollup that has become broken since is not counted down, so its target is reached through
    // the empty-stack pick above.
    for (auto& r : relationships(db).rollups) {
      if (r.from_table != n || r.broken) continue;
      if (std::find(targets.begin(), targets.end(), r.table) == targets.end()) targets.push_back(r.table);
      if (r.table != start) --waiting[r.table];
      // Moved out last, because the lines above still need its table name.
      out.push_back(std::move(r));
    }
    total += apply_rollups_of(db, n, out);
    // A target's derived columns are refreshed after every source that feeds it, but the target is
    // pushed only when its count is down to 0. In the example above, A's visit lowers B to 0 and C
    // to 1, so only B is pushed, and C follows after B.
    for (const auto& t : targets) {
      total += refresh_derived(db, t);
      if (waiting[t] <= 0) stack.push_back(t);
    }
  }
  return total;
}

// Fills one table's own columns without passing anything on to other tables. Rollups go first, so
// a derived column that reads a rollup column sees its new value.
void fill_columns_into(DbInner& db, const std::string& table) {
  if (db.trial_mode) return;
  try {
    const Relationships rel = relationships(db);
    for (const auto& r : rel.rollups) {
      if (r.table != table || r.broken) continue;
      try {
        (void)apply_rollup(db, r);
      } catch (const std::exception&) {
      }
    }
    if (std::any_of(
            rel.derived.begin(), rel.derived.end(), [&](const Derived& d) { return d.table == table && !d.broken; }))
      (void)refresh_derived(db, table);
  } catch (const std::exception&) {
  }
}

namespace {

// Whether some live lookup pulls values out of the table through a link.
bool looked_up(const Relationships& rel, const std::string& t) {
  // A lookup names no target table itself; it is found through the link that starts at the
  // lookup's table and via column. Frozen lookups don't count, so they alone never cause a
  // refresh.
  return std::any_of(rel.lookups.begin(), rel.lookups.end(), [&](const Lookup& k) {
    return !k.frozen && !k.broken && std::any_of(rel.links.begin(), rel.links.end(), [&](const Link& l) {
      return !l.broken && l.to_table == t && l.from_table == k.table && l.from_column == k.via;
    });
  });
}

bool derives(const Relationships& rel, const std::string& t) {
  return std::any_of(
      rel.derived.begin(), rel.derived.end(), [&](const Derived& d) { return d.table == t && !d.broken; });
}

bool rolls_up(const Relationships& rel, const std::string& t) {
  return std::any_of(
      rel.rollups.begin(), rel.rollups.end(), [&](const Rollup& r) { return r.from_table == t && !r.broken; });
}

bool has_dependents(const Relationships& rel, const std::string& t) {
  return looked_up(rel, t) || derives(rel, t) || rolls_up(rel, t);
}

}  // namespace

// Runs lookups, then derived columns, then rollups, so that rollups reading a derived column of
// this table get its new value. One try covers all three: a step that throws ends the later ones,
// and the caller isn't told.
void rollups_after_change(DbInner& db, size_t pos) {
  if (db.trial_mode || pos >= db.datasets.size()) return;
  try {
    const std::string t = db.datasets[pos].info.name;
    Relationships rel = relationships(db);
    const bool lookups = looked_up(rel, t), derived = derives(rel, t), rollups = rolls_up(rel, t);
    // Reached only when something depends on the table, and inside the try, so a fault raised here
    // skips the refresh but not the edit.
    if (lookups || derived || rollups) fault_point("rollup refresh");
    // What other tables copy out of this one follows the edit, as rollups do.
    if (lookups) refresh_lookups_targeting(db, t, true);
    if (derived) refresh_derived(db, t);
    if (rollups) refresh_rollups_from(db, t);
  } catch (const std::exception&) {
  }
}

// The relationships are read once here to drop tables nothing depends on. Each remaining one then
// runs its own full cascade in ascending position, so a table fed by two of them is refreshed for
// both.
void rollups_after_changes(DbInner& db, const std::set<size_t>& positions) {
  if (db.trial_mode || positions.empty()) return;
  std::vector<size_t> due;
  try {
    const Relationships rel = relationships(db);
    for (size_t pos : positions) {
      if (pos >= db.datasets.size()) continue;
      if (has_dependents(rel, db.datasets[pos].info.name)) due.push_back(pos);
    }
  } catch (const std::exception&) {
    return;
  }
  for (size_t pos : due) rollups_after_change(db, pos);
}

// The first step has its own try, so if it fails the changes are still passed on from this table.
// It comes first so that what is passed on can include the table's own refreshed rollups.
void worked_columns_after_accept(DbInner& db, size_t pos) {
  if (db.trial_mode || pos >= db.datasets.size()) return;
  try {
    refresh_rollups_into(db, db.datasets[pos].info.name);
  } catch (const std::exception&) {
  }
  rollups_after_change(db, pos);
}

namespace {

// Changes the readable stored record and saves it when the change says so;
// text that doesn't read is left as it is.
template <class F>
void amend(DbInner& db, F&& change) {
  if (db.trial_mode) return;
  try {
    auto rel = relationships_if_readable(db);
    if (!rel) return;
    // The save comes only after the change has returned true, so a change that throws halfway
    // never gets here.
    if (change(*rel)) save_relationships_quietly(db, *rel);
  } catch (const std::exception&) {
  }
}

// Callers collect the result with |=, which evaluates its right side even when any is already
// true. With || the later fields would be skipped after the first match.
bool set_if(std::string& field, const std::string& from, const std::string& to) {
  if (field != from) return false;
  field = to;
  return true;
}

}  // namespace

// A link from a table to itself has the name on both ends, so both are tried.
void relationships_table_renamed(DbInner& db, const std::string& old_name, const std::string& new_name) {
  amend(db, [&](Relationships& r) {
    bool any = false;
    for (auto& l : r.links) {
      any |= set_if(l.from_table, old_name, new_name);
      any |= set_if(l.to_table, old_name, new_name);
    }
    for (auto& k : r.lookups) any |= set_if(k.table, old_name, new_name);
    for (auto& x : r.rollups) {
      any |= set_if(x.table, old_name, new_name);
      any |= set_if(x.from_table, old_name, new_name);
    }
    for (auto& d : r.derived) any |= set_if(d.table, old_name, new_name);
    return any;
  });
}

// Entries are marked broken and kept, with their old names. A lookup that pulled from the deleted
// table is not marked itself, but its link is, and looked_up ignores broken links.
void relationships_table_deleted(DbInner& db, const std::string& name) {
  amend(db, [&](Relationships& r) {
    bool any = false;
    for (auto& l : r.links)
      if (l.from_table == name || l.to_table == name) any = l.broken = true;
    for (auto& k : r.lookups)
      if (k.table == name) any = k.broken = true;
    return any;
  });
}

void relationships_column_deleted(DbInner& db, const std::string& table, const std::string& column) {
  amend(db, [&](Relationships& r) {
    bool any = false;
    // The display column counts as well: losing it breaks the link even if the column it joins on
    // remains.
    for (auto& l : r.links)
      if ((l.from_table == table && l.from_column == column) ||
          (l.to_table == table && (l.to_column == column || l.display == column)))
        any = l.broken = true;
    for (auto& k : r.lookups)
      if (k.table == table && (k.column == column || k.via == column)) any = k.broken = true;
    return any;
  });
}

void relationships_column_renamed(
    DbInner& db, const std::string& table, const std::string& old_name, const std::string& new_name) {
  amend(db, [&](Relationships& r) {
    bool any = false;
    // Links must be renamed before lookups, because the search below matches a link's from_column
    // with a via that already has its new name. Renaming "cust" to "client" turns both into
    // "client", so they still meet.
    for (auto& l : r.links) {
      if (l.from_table == table) any |= set_if(l.from_column, old_name, new_name);
      if (l.to_table == table) {
        any |= set_if(l.to_column, old_name, new_name);
        any |= set_if(l.display, old_name, new_name);
      }
    }
    for (auto& k : r.lookups) {
      if (k.table == table) {
        any |= set_if(k.column, old_name, new_name);
        any |= set_if(k.via, old_name, new_name);
      }
      // The field belongs to the table at the other end of the link, so an equal name isn't
      // enough: it changes only if the first link matching the lookup leads to the renamed
      // column's table. Without such a link it stays.
      if (k.field == old_name) {
        const Link* via = nullptr;
        for (const auto& l : r.links)
          if (l.from_table == k.table && l.from_column == k.via) {
            via = &l;
            break;
          }
        if (via && via->to_table == table) any |= set_if(k.field, old_name, new_name);
      }
    }
    // Rollups and derived columns name columns too; left alone they would fail
    // on every later edit without a word.
    for (auto& x : r.rollups) {
      // Only the result column lives in the rollup's own table; the other names refer to
      // from_table. If both are the same table, both branches apply.
      if (x.table == table) any |= set_if(x.column, old_name, new_name);
      if (x.from_table == table) {
        any |= set_if(x.via_column, old_name, new_name);
        any |= set_if(x.field, old_name, new_name);
        any |= set_if(x.field2, old_name, new_name);
        any |= set_if(x.skip_column, old_name, new_name);
        for (auto& c : x.filters) any |= set_if(c.column, old_name, new_name);
      }
    }
    // A derived column reads and writes within one table, so a single table check covers its three
    // names.
    for (auto& d : r.derived)
      if (d.table == table) {
        any |= set_if(d.column, old_name, new_name);
        any |= set_if(d.field, old_name, new_name);
        any |= set_if(d.field2, old_name, new_name);
      }
    return any;
  });
}

}  // namespace db
