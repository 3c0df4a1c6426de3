// A comparison table written to a CSV report as the grid shows it: status first, filter and differences-only applied.
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "import_export/sibling_file.hpp"
#include "import_export/writeback.hpp"
#include "queries/cmp_diffs.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/phases.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::Json;

namespace {

struct ReportReq {
  std::string id;
  std::string path;
  std::optional<std::string> filter;
  bool diffs_only = false;
};

template <class V>
void fields(V& v, ReportReq& q) {
  v.req("id", q.id);
  v.req("path", q.path);
  v.opt("filter", q.filter);
  v.opt("diffs_only", q.diffs_only);
}
KELVRA_JSON_READER(ReportReq)

}  // namespace

void export_report(
    DbInner& db, const std::string& id, const fs::path& path, const std::string& filter, bool diffs_only) {
  const Dataset& d = db.datasets[db.idx(id)];
  if (d.info.kind != "comparison") throw kelvra::UserError("Not a comparison");
  std::string cols;
  for (const auto& c : d.info.columns) cols += ", " + qident(c.name);
  Frag where = where_clause(d.info.columns, filter);
  if (diffs_only) where.and_where(Frag{cmp_diffs_cond(d), {}});
  SiblingFile out(path);
  // Format and compression are stated so the file name's ending can't pick
  // them; COPY takes no binds, so the filter's values are written as literals.
  kelvra::phases::Phase copied("COPY");
  try {
    // Started out to disk as it is written: the flush before the rename waits for less.
    const Writeback early(out.path());
    db.c().exec("COPY (SELECT __status AS " + qident("Status") + cols + " FROM " + qident(d.tbl) + inline_text(where) +
                " ORDER BY __ord) TO " + sql_str(out.sql_path()) +
                " (FORMAT CSV, COMPRESSION 'none', HEADER, DELIMITER ',', USE_TMP_FILE false)");
  } catch (const duck::Error& e) {
    throw kelvra::UserError(out.failure(e.what()));
  }
  copied.stop();
  kelvra::phases::Phase flush("flush and rename");
  out.commit();
}

namespace {

const dispatch::Register r_export_report{{.name = "export_report",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<ReportReq>("req")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& q = c.args.get<ReportReq>("req");
      return with_here(c, [&](DbInner& db) {
        export_report(db, q.id, q.path, q.filter.value_or(""), q.diffs_only);
        return Json(nullptr);
      });
    }}};

}  // namespace

}  // namespace db
