// The compare command: dispatch by mode, registration of the new table and its status counts.
#include "compare/compare.hpp"

#include "db/sql.hpp"
#include "db/status_counts.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Runs the compare commands: picks the comparison by mode, checks the inputs that mode needs and
// lists the resulting table as a dataset. The registrations at the end pass the request to compare
// or compare_counts through with_here. compare_reconcile takes its names from next_cmp_names,
// fills the table and then calls finalize_cmp, which reads columns and row count back from it, so
// the rows must be in place by then.
bool ends_with(const std::string& s, const std::string& tail) {
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Returns a reference into the optional, so the request must outlive its use. what completes the
// message, as in "Missing table B".
template <class T>
const T& need(const std::optional<T>& v, const char* what) {
  if (!v) throw UserError(std::string("Missing ") + what);
  return *v;
}

}  // namespace

// One step of seq serves both names: from 7 it gives "ds8" and "c8". The number stays spent if the
// comparison then fails.
std::pair<std::string, std::string> next_cmp_names(DbInner& db) {
  const std::string n = std::to_string(++db.seq);
  return {"ds" + n, "c" + n};
}

DatasetInfo finalize_cmp(DbInner& db, const std::string& id, const std::string& tbl, const std::string& name,
    const std::string& key, const std::vector<std::string>& clean, std::optional<std::vector<StatusCount>> counts) {
  auto cols = read_columns(db.c(), tbl);
  for (auto& c : cols) {
    // Tested before the suffixes, so with key "id" the column "id (A)" is tagged "key", not "A". A
    // differently named key of B gets "B" here, and compare_reconcile retags it.
    if (c.name == key || c.name == key + " (A)" || c.name == key + " (B)") c.tag = "key";
    else if (ends_with(c.name, " (A)")) c.tag = "A";
    else if (ends_with(c.name, " (B)")) c.tag = "B";
  }
  DatasetInfo info;
  info.id = id;
  info.name = name;
  info.columns = std::move(cols);
  info.rows = static_cast<uint64_t>(count_table(db.c(), tbl));
  info.kind = "comparison";
  // Counts handed in save a second pass over the table; they must describe this same table.
  info.cmp = CmpMeta{key, counts ? std::move(*counts) : status_counts(db.c(), tbl), clean, std::nullopt, std::nullopt};
  info.first_row_is_header = true;
  Dataset d;
  // The stored and returned descriptions are separate copies, so a later change must be made to
  // both, as compare_reconcile does.
  d.info = info;
  d.tbl = tbl;
  db.datasets.push_back(std::move(d));
  return info;
}

DatasetInfo compare(DbInner& db, const CompareReq& q) {
  const CmpOpts o = q.opts.value_or(CmpOpts{});
  if (q.mode == "agg") {
    const auto& b = need(q.id_b, "table B");
    const auto& g = need(q.group_col, "group column");
    return compare_agg(db, q.id_a, b, g, q.agg_col, q.agg_fn);
  }
  if (q.mode == "cols") {
    const auto& x = need(q.col_x, "first column");
    const auto& y = need(q.col_y, "second column");
    return compare_cols(db, q.id_a, x, y, o);
  }
  if (q.mode == "dupes") return compare_dupes(db, q.id_a, need(q.key_a, "key"));
  if (q.mode == "schema") return compare_schema(db, q.id_a, need(q.id_b, "table B"));
  if (q.mode == "validate") {
    const auto& b = need(q.id_b, "table B");
    const auto& k = need(q.key_a, "key in A");
    const auto& r = need(q.ref_col, "reference column in B");
    return compare_validate(db, q.id_a, b, k, r);
  }
  // Any mode not matched above ends here, not just "reconcile".
  const auto& b = need(q.id_b, "table B");
  const auto& ka = need(q.key_a, "key in A");
  const auto& kb = need(q.key_b, "key in B");
  return compare_reconcile(db, q.id_a, b, ka, kb, q.fields, o);
}

// Reads neither mode nor fields: it pairs by key and compares the automatically chosen columns.
CmpCounts compare_counts(DbInner& db, const CompareReq& q) {
  const CmpOpts o = q.opts.value_or(CmpOpts{});
  const auto& b = need(q.id_b, "table B");
  const auto& ka = need(q.key_a, "key in A");
  const auto& kb = need(q.key_b, "key in B");
  return compare_counts(db, q.id_a, b, ka, kb, o);
}

namespace {

const dispatch::Register r_compare{{.name = "compare",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<CompareReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<CompareReq>("req");
      return with_here(c, [&](DbInner& db) { return Json(compare(db, req)); });
    }}};

// Unlike compare, this only queries: no table is created and no dataset added.
const dispatch::Register r_compare_counts{{.name = "compare_counts",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<CompareReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& req = c.args.get<CompareReq>("req");
      return with_here(c, [&](DbInner& db) { return Json(compare_counts(db, req)); });
    }}};

}  // namespace

}  // namespace db
