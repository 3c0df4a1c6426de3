// The invoice's sales tax, and the two template commands.
#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "documents/templates.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

// Applies a sales tax request to one table and registers the commands for creating a template and
// setting its tax. set_invoice_tax stores the state and rate in the table's template, has
// recompute_template work the totals out again, and only after that succeeds writes the audit
// entry and calls persist_meta. Both commands return the table's info as JSON.
template <class V>
void fields(V& v, InvoiceTaxReq& r) {
  v.req("id", r.id);
  v.opt("state", r.state);
  v.opt("rate", r.rate);
}
KELVRA_JSON_READER(InvoiceTaxReq)

DatasetInfo set_invoice_tax(DbInner& db, const InvoiceTaxReq& req) {
  const size_t pos = db.idx(req.id);
  const std::string rate = rate_text(req.rate);
  // A rate of 7.25 reads "TX (7.25%)" with the state TX, and "custom 7.25%" without a state.
  const std::string detail = req.state ? *req.state + " (" + rate + "%)" : "custom " + rate + "%";
  auto& t = db.datasets[pos].info.template_;
  const std::optional<Template> was = t;
  if (t) {
    // recompute_template takes the rate from the stored template, so the new values must be in
    // place before it runs.
    t->tax_state = req.state;
    t->tax_rate = req.rate;
  }
  // A refused rate leaves the table as it was.
  if (auto err = db.recompute_template(pos)) {
    t = was;
    throw kelvra::UserError(*err);
  }
  db.audit_at(pos, "Set sales tax", detail);
  db.persist_meta();
  return db.datasets[pos].info;
}

namespace {

const dispatch::Register r_new_template{{.name = "new_template",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("kind")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) { return Json(new_template(db, c.args.get<std::string>("kind"))); });
    }}};

const dispatch::Register r_set_invoice_tax{{.name = "set_invoice_tax",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<InvoiceTaxReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) { return Json(set_invoice_tax(db, c.args.get<InvoiceTaxReq>("req"))); });
    }}};

}  // namespace

}  // namespace db
