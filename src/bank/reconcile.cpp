// Reconciling an account: the ticked lines up to a statement date against the bank's closing balance.
#include <algorithm>

#include "bank/statement.hpp"
#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/needs_columns.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "ledger/books.hpp"
#include "ledger/specs.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

namespace {

struct ReconciliationFigures {
  int64_t cleared = 0, statement = 0, difference = 0, ticked = 0, outstanding = 0;
};

template <class V>
void fields(V& v, ReconciliationFigures& f) {
  v.req("cleared", f.cleared);
  v.req("statement", f.statement);
  v.req("difference", f.difference);
  v.req("ticked", f.ticked);
  v.req("outstanding", f.outstanding);
}
KELVRA_JSON_WRITER(ReconciliationFigures)

ReconciliationFigures reconciliation(DbInner& db, const BankSpec& spec, const std::string& account,
                                     const std::string& upto, const std::string& balance) {
  require_columns(db, spec.table, {spec.amount, spec.account, spec.state, spec.posted_on});
  const std::string tbl = ledger_table(db, spec.table).tbl;
  const std::string ticked = "LOWER(COALESCE(CAST(" + qident(spec.state) + " AS VARCHAR), '')) = 'reconciled'";
  // Commas dropped before the cast, so "1,520.00" counts as it reads.
  auto r = db.c().query("SELECT COALESCE(SUM(CASE WHEN " + ticked + " THEN " + cents_cast_sql(qident(spec.amount)) +
                            " ELSE 0 END), 0), COALESCE(SUM(CASE WHEN " + ticked +
                            " THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN NOT (" + ticked +
                            ") THEN 1 ELSE 0 END), 0) FROM " + qident(tbl) + " WHERE CAST(" + qident(spec.account) +
                            " AS VARCHAR) = ? AND CAST(" + qident(spec.posted_on) + " AS VARCHAR) <= ?",
                        {account, kelvra::trimmed(upto)});
  ReconciliationFigures f;
  f.cleared = cents_cell(r, 0, 0);
  f.statement = cents_of(balance);
  f.difference = static_cast<int64_t>(
      std::clamp<__int128>(__int128(f.statement) - f.cleared, INT64_MIN, INT64_MAX));
  f.ticked = cents_cell(r, 0, 1);
  f.outstanding = cents_cell(r, 0, 2);
  return f;
}

ReconciliationFigures reconcile_finish(DbInner& db, const BankSpec& spec, const std::string& account,
                                       const std::string& upto, const std::string& balance) {
  ReconciliationFigures f = reconciliation(db, spec, account, upto, balance);
  const std::string day = kelvra::trimmed(upto);
  if (f.difference != 0) {
    const bool more = f.difference > 0;
    const int64_t gap = more ? f.difference : (f.difference == INT64_MIN ? INT64_MAX : -f.difference);
    throw kelvra::UserError("This doesn't close. The bank says " + cents_text(f.statement) + " at " + day +
                            ", you've cleared " + cents_text(f.cleared) + " \u2014 " + cents_text(gap) + " " +
                            (more ? "more" : "less") + " on the statement than in Kelvra, so you've " +
                            (more ? "ticked off too little" : "ticked off too much") + ".");
  }
  db.audit_full(table_id(db, spec.table), spec.table, "Reconciled an account",
                account + " to " + day + " \u00b7 " + cents_text(f.statement) + " \u00b7 " + std::to_string(f.ticked) +
                    " lines",
                std::nullopt, std::nullopt, std::nullopt);
  return f;
}

template <class F>
dispatch::Body figures_body(F compute) {
  return [compute](dispatch::Call& c) -> Json {
    return with_here(c, [&](DbInner& db) {
      return Json(compute(db, c.args.get<BankSpec>("spec"), c.args.get<std::string>("account"),
                          c.args.get<std::string>("upto"), c.args.get<std::string>("statementBalance")));
    });
  };
}

const std::vector<dispatch::Param> kParams = {dispatch::arg<BankSpec>("spec"), dispatch::arg<std::string>("account"),
                                              dispatch::arg<std::string>("upto"),
                                              dispatch::arg<std::string>("statementBalance")};

const dispatch::Register r_bank_reconciliation{{.name = "bank_reconciliation",
                                                .kind = dispatch::Kind::Sync,
                                                .params = kParams,
                                                .inject = dispatch::kWindow | dispatch::kState,
                                                .label = true,
                                                .body = figures_body(reconciliation)}};

const dispatch::Register r_bank_reconcile_finish{{.name = "bank_reconcile_finish",
                                                  .kind = dispatch::Kind::Sync,
                                                  .params = kParams,
                                                  .inject = dispatch::kWindow | dispatch::kState,
                                                  .label = true,
                                                  .body = figures_body(reconcile_finish)}};

}  // namespace

}  // namespace db
