// Matching a statement line to what it settles, and ticking lines off against the paper statement.
#include "bank/statement.hpp"
#include "db/db_inner.hpp"
#include "db/needs_columns.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "ledger/specs.hpp"
#include "relations/hooks.hpp"
#include "store/workspace_call.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

namespace {

// A ticked line's state, lower-cased and untrimmed, is "reconciled".
std::string ticked_sql(const std::string& state) {
  // COALESCE turns a NULL state into '', so the test answers false for it instead of NULL.
  return "LOWER(COALESCE(CAST(" + state + " AS VARCHAR), '')) = 'reconciled'";
}

// Records what the line settles; a ticked line keeps its state.
void bank_mark(DbInner& db, const BankSpec& spec, const std::string& key, const std::string& settles) {
  // The UPDATE below names these three columns, so they are asked for first.
  require_columns(db, spec.table, {spec.key, spec.state, spec.matched_to});
  const std::string tbl = ledger_table(db, spec.table).tbl;
  const std::string match = kelvra::trimmed(settles);
  const std::string state = qident(spec.state);
  // Binds follow the order of the placeholders: the match, the state for an unticked line, the
  // key. Settling "INV-7" makes an unticked line Matched; settling blank text clears the match and
  // makes it Unmatched. Comparing the key as text lets the one bind serve a numeric key column
  // too.
  db.c().query("UPDATE " + qident(tbl) + " SET " + qident(spec.matched_to) + " = ?, " + state + " = CASE WHEN " +
                   ticked_sql(state) + " THEN " + state + " ELSE ? END WHERE CAST(" + qident(spec.key) +
                   " AS VARCHAR) = ?",
      {match, std::string(match.empty() ? "Unmatched" : "Matched"), key});
  if (auto pos = table_pos(db, spec.table)) rollups_after_change(db, *pos);
}

// Ticks or unticks the lines of those keys in one statement; answers how many keys were given.
uint64_t bank_clear(DbInner& db, const BankSpec& spec, const std::vector<std::string>& keys, bool cleared) {
  // No keys would give "IN ()", which is not valid SQL.
  if (keys.empty()) return 0;
  require_columns(db, spec.table, {spec.key, spec.state});
  const std::string tbl = ledger_table(db, spec.table).tbl;
  // This is SQL text spliced into the statement, hence the quotes inside. Unticking derives the
  // state from the match column: a line matched to "INV-7" returns to Matched, one with NULL or ''
  // there to Unmatched.
  const std::string value = cleared ? "'Reconciled'"
                                    : "CASE WHEN COALESCE(CAST(" + qident(spec.matched_to) +
                                          " AS VARCHAR), '') = '' THEN 'Unmatched' ELSE 'Matched' END";
  std::string marks;
  std::vector<duck::Bind> binds;
  binds.reserve(keys.size());
  // A placeholder and its bind are added in the same step, so their counts agree: three keys give
  // "?, ?, ?".
  for (const auto& k : keys) {
    marks += marks.empty() ? "?" : ", ?";
    binds.emplace_back(k);
  }
  db.c().query("UPDATE " + qident(tbl) + " SET " + qident(spec.state) + " = " + value + " WHERE CAST(" +
                   qident(spec.key) + " AS VARCHAR) IN (" + marks + ")",
      binds);
  if (auto pos = table_pos(db, spec.table)) rollups_after_change(db, *pos);
  // Keys that match no line, or come twice, still count: "a", "a" and "zz" answer 3 even if one
  // line changed.
  return keys.size();
}

const dispatch::Register r_bank_mark{{.name = "bank_mark",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<BankSpec>("spec"), dispatch::arg<std::string>("key"),
        dispatch::arg<std::string>("settles")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        bank_mark(db, c.args.get<BankSpec>("spec"), c.args.get<std::string>("key"), c.args.get<std::string>("settles"));
        return Json(nullptr);
      });
    }}};

const dispatch::Register r_bank_clear{{.name = "bank_clear",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<BankSpec>("spec"), dispatch::arg<std::vector<std::string>>("keys"),
        dispatch::arg<bool>("cleared")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        return Json(bank_clear(db, c.args.get<BankSpec>("spec"), c.args.get<std::vector<std::string>>("keys"),
            c.args.get<bool>("cleared")));
      });
    }}};

}  // namespace

}  // namespace db
