// Lookup columns: copying a field of the linked record into every row, and the
// commands that set, remove and refill them.
#include <algorithm>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "relations/hooks.hpp"
#include "relations/relations_impl.hpp"
#include "store/workspace_call.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

// Fills the whole lookup column from the linked table and returns how many cells ended up
// non-empty. All the lookup commands and refreshes come through here. The link, both tables and
// the columns read from the linked table are checked before anything is written, each with its own
// sentence.
int64_t apply_lookup(DbInner& db, const Lookup& k) {
  Relationships rel = relationships(db);
  const Link* l = link_of(rel, k.table, k.via);
  if (!l) throw UserError(q(k.via) + " isn't linked to another table.");
  Dataset* t = find_table(db, k.table);
  if (!t) throw UserError(q(k.table) + " isn't open.");
  Dataset* to = find_table(db, l->to_table);
  if (!to) throw UserError(q(l->to_table) + " isn't open, so its values can't be pulled in.");
  if (!has_column(*to, k.field)) throw UserError(q(l->to_table) + " has no column called " + q(k.field) + ".");
  if (!has_column(*to, l->to_column))
    throw UserError(q(l->to_table) + " has no column called " + q(l->to_column) + ".");
  // Copied out before add_column may run, so the update doesn't lean on a dataset pointer taken
  // before the table list was touched. `t` is looked up again below for the same reason.
  std::string to_tbl = to->tbl, to_col = l->to_column;
  if (!has_column(*t, k.column)) {
    std::string id = t->info.id;
    // A missing column is added after the last one: with 4 columns it goes in at position 4.
    size_t at = t->info.columns.size();
    db.add_column(id, at, k.column);
    t = find_table(db, k.table);
  }
  try {
    // Each row takes the field of a linked row whose key has the same text. LIMIT 1 picks one row
    // when a key repeats, and the outer coalesce turns both no match and a null field into empty
    // text. Every row is written, so values typed into the column are replaced. The alias keeps
    // the two sides apart even when a table links to itself.
    db.conn->exec("UPDATE " + qident(t->tbl) + " SET " + qident(k.column) + " = coalesce((SELECT CAST(t." +
                  qident(k.field) + " AS VARCHAR) FROM " + qident(to_tbl) + " t WHERE CAST(t." + qident(to_col) +
                  " AS VARCHAR) = CAST(" + qident(t->tbl) + "." + qident(k.via) + " AS VARCHAR) LIMIT 1), '')");
  } catch (const duck::Error& e) {
    throw UserError("Couldn't fill " + q(k.column) + ": " + err_text(e));
  }
  try {
    return db.conn
        ->query("SELECT count(*) FROM " + qident(t->tbl) + " WHERE coalesce(" + qident(k.column) + ", '') <> ''")
        .i64(0, 0);
  } catch (const std::exception&) {
    // The fill has already been done by now, so a failed count reports 0 and doesn't turn it into
    // an error.
    return 0;
  }
}

namespace {

// Counts lookups, not cells: of three with one that throws, the answer is 2. One that fails
// doesn't stop those after it.
int64_t apply_each(DbInner& db, const std::vector<Lookup>& list) {
  int64_t n = 0;
  for (const auto& k : list) try {
      apply_lookup(db, k);
      ++n;
    } catch (const std::exception&) {
    }
  return n;
}

}  // namespace

int64_t refresh_lookups_on(DbInner& db, const std::string& table) {
  std::vector<Lookup> take;
  // Chosen lookups are copied into a list first, and applied once the choice is complete. Frozen
  // ones keep the values they have, and broken ones are left alone.
  for (const auto& k : relationships(db).lookups)
    if (k.table == table && !k.frozen && !k.broken) take.push_back(k);
  return apply_each(db, take);
}

int64_t refresh_lookups_targeting(DbInner& db, const std::string& table, bool present_only) {
  Relationships rel = relationships(db);
  // A lookup names its link only by table and column, so the links into the changed table are
  // gathered as such pairs first. If Orders.customer links to Customers, a change in Customers
  // picks every live lookup in Orders that goes via customer.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& l : rel.links)
    if (!l.broken && l.to_table == table) pairs.emplace_back(l.from_table, l.from_column);
  std::vector<Lookup> take;
  for (const auto& k : rel.lookups) {
    if (k.frozen || k.broken || std::find(pairs.begin(), pairs.end(), std::make_pair(k.table, k.via)) == pairs.end())
      continue;
    // Without this test apply_lookup would add the missing column again, as it does for an
    // explicit refresh.
    if (present_only) {
      const Dataset* t = find_table(db, k.table);
      if (!t || !has_column(*t, k.column)) continue;
    }
    take.push_back(k);
  }
  return apply_each(db, take);
}

namespace {

const dispatch::Register r_lookup_set{{.name = "lookup_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<Lookup>("lookup")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& k = c.args.get<Lookup>("lookup");
      if (kelvra::trim_white(k.column).empty()) throw UserError("Pick the column to fill in.");
      return with_here(c, [&](DbInner& db) {
        Relationships rel = relationships_for_change(db);
        if (std::none_of(rel.links.begin(), rel.links.end(),
                [&](const Link& l) { return l.from_table == k.table && l.from_column == k.via; }))
          throw UserError("That column isn't linked to another table yet.");
        // One definition per column: setting a lookup on a column that already has one replaces
        // it.
        std::erase_if(rel.lookups, [&](const Lookup& x) { return x.table == k.table && x.column == k.column; });
        rel.lookups.push_back(k);
        save_relationships(db, rel);
        // Filling over cells that hold data keeps a copy to undo to.
        if (Dataset* t = find_table(db, k.table); t && has_column(*t, k.column) && link_of(rel, k.table, k.via)) {
          // The inner LIMIT 1 stops at the first filled cell, so the count is 0 or 1. Cells with
          // only spaces count as empty. The snapshot has to come before apply_lookup, which
          // overwrites the column.
          bool filled = db.conn
                            ->query("SELECT count(*) FROM (SELECT 1 FROM " + qident(t->tbl) + " WHERE coalesce(trim(" +
                                    qident(k.column) + "), '') <> '' LIMIT 1)")
                            .i64(0, 0) > 0;
          if (filled) db.snapshot(pos_of(db, t));
        }
        apply_lookup(db, k);
        // Looked up again, as apply_lookup may have added the column. It can't be null here,
        // because apply_lookup throws when the table isn't open.
        Dataset* t = find_table(db, k.table);
        size_t pos = pos_of(db, t);
        // Runs after the fill, so that whatever reads this table works from the new values, and
        // the rows are refreshed last.
        rollups_after_change(db, pos);
        db.refresh_rows(pos);
        return Json(db.datasets[pos].info);
      });
    }}};

// Forgets the definition only; the column stays with its last values and is no longer refilled.
// Naming a column without a lookup changes nothing.
const dispatch::Register r_lookup_remove{{.name = "lookup_remove",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("column")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& t = c.args.get<std::string>("table");
      const auto& col = c.args.get<std::string>("column");
      return with_here(c, [&](DbInner& db) {
        Relationships rel = relationships_for_change(db);
        std::erase_if(rel.lookups, [&](const Lookup& x) { return x.table == t && x.column == col; });
        save_relationships(db, rel);
        return Json(rel);
      });
    }}};

// Returns the number of lookups refilled, not the number of cells.
const dispatch::Register r_lookups_refresh{{.name = "lookups_refresh",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) { return Json(refresh_lookups_on(db, c.args.get<std::string>("table"))); });
    }}};

const dispatch::Register r_lookups_refresh_dependents{{.name = "lookups_refresh_dependents",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("changedTable")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& t = c.args.get<std::string>("changedTable");
      return with_here(c, [&](DbInner& db) {
        // Called without `present_only`, so a lookup column that was deleted is made again here.
        // The answer adds what the rollup refresh returns to the number of lookups refilled.
        int64_t n = refresh_lookups_targeting(db, t);
        return Json(n + refresh_rollups_from(db, t));
      });
    }}};

}  // namespace

}  // namespace db
