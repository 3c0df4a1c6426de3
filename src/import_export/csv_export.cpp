// A table exported to CSV through a hidden sibling file renamed into place, sensitive columns masked.
#include "import_export/csv_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <future>

#include "import_export/dialect_marks.hpp"
#include "import_export/sibling_file.hpp"
#include "import_export/writeback.hpp"
#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "fields/masking.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"
#include "util/json.hpp"
#include "util/phases.hpp"
#include "util/utf8.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::Json;

std::set<std::string> sensitive_columns_from(duck::Connection& c, const std::string& table_name) {
  std::string text;
  try {
    auto r = c.query("SELECT v FROM __kv WHERE k = 'fields'");
    if (r.rows() > 0) text = r.text(0, 0);
  } catch (const std::exception&) {
  }
  std::set<std::string> out;
  try {
    Json all = kelvra::parse_strict(text);
    if (!all.is_object()) return {};
    auto defs = all.find("defs");
    if (defs == all.end() || !defs->is_array()) return {};
    for (const auto& d : *defs) {
      kelvra::RecordReader r(d, "FieldDef");
      std::string table, column, kind;
      r.req("table", table);
      r.req("column", column);
      r.opt("kind", kind);
      if (table == table_name && kind == "sensitive") out.insert(column);
    }
  } catch (const std::exception&) {
    return {};  // definitions that don't read mask nothing
  }
  return out;
}

void vx_export_csv(
    duck::Connection& c, const DatasetInfo& info, const std::string& tbl, const fs::path& path, bool stored_in_order) {
  const auto masked = sensitive_columns_from(c, info.name);
  std::string select;
  for (size_t i = 0; i < info.columns.size(); ++i) {
    if (i) select += ", ";
    const std::string& name = info.columns[i].name;
    select += masked.count(name) ? masked_select(name) : qident(name);
  }
  SiblingFile out(path);
  // Rows stored in display order are written as they lie: no sort of the whole table.
  const std::string rows = " FROM " + qident(tbl) + (stored_in_order ? "" : " ORDER BY __ord, __rid");
  auto run = [&](const std::string& sql) {
    try {
      c.exec(sql);
    } catch (const duck::Error& e) {
      // The engine names the hidden sibling; the user knows only their file.
      throw kelvra::UserError(out.failure(e.what()));
    }
  };
  auto copy = [&](const std::string& force) {
    // Format and compression are stated so the file name's ending can't pick them;
    // the sibling already exists, and the engine's own temporary beside it would
    // be left behind by a failure.
    run("COPY (SELECT " + select + rows + ") TO " + sql_str(out.sql_path()) +
        " (FORMAT CSV, COMPRESSION 'none', HEADER, DELIMITER ',', QUOTE '\"', ESCAPE '\"', USE_TMP_FILE false" +
        (force.empty() ? "" : ", FORCE_QUOTE (" + force + ")") + ")");
  };
  kelvra::phases::Phase copied("COPY");
  {
    // The rows start for the disk while the engine still writes them, so the
    // flush before the rename has little left to wait for.
    const Writeback early(out.path());
    copy("");
  }
  copied.stop();
  // Columns holding a character a reader could take for the dialect (';', '|',
  // tab, a single quote) are quoted throughout, so a sniffer reading the file
  // back sees one consistent dialect; other values are quoted only as needed.
  // Most files hold none, which one look through the written file shows; only
  // then are the columns noted exactly and the rows written again.
  // The written rows start for the disk meanwhile, so the flush before the
  // rename waits only for what is left (all of it again after a rewrite).
  auto early_flush = std::async(std::launch::async, [p = out.path()] {
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;  // the flush before the rename says why
    ::fsync(fd);
    ::close(fd);
  });
  kelvra::phases::Phase look("look through the file for dialect characters");
  const bool may_hold = !info.columns.empty() && values_may_hold_dialect(out.path());
  look.stop();
  if (may_hold) {
    kelvra::phases::Phase again("dialect notes and quoted rewrite");
    DialectMarks marks(c, info.columns.size());
    std::string counted;
    for (size_t i = 0; i < info.columns.size(); ++i)
      counted += (i ? ", count(" : "count(") + marks.note(i, qident(info.columns[i].name)) + ")";
    // As written: masked values are the ones noted.
    run("SELECT " + counted + " FROM (SELECT " + select + " FROM " + qident(tbl) + ")");
    std::string force;
    for (size_t i = 0; i < info.columns.size(); ++i)
      if (marks.marked(i)) force += (force.empty() ? "" : ", ") + qident(info.columns[i].name);
    if (!force.empty()) copy(force);
  }
  kelvra::phases::Phase flush("flush and rename");
  early_flush.get();
  out.commit();
}

void DbInner::export_csv(const std::string& id, const fs::path& path) {
  const Dataset& d = datasets[idx(id)];
  kelvra::phases::Phase check("order check");
  const bool in_order = stored_in_order(d.tbl);
  check.stop();
  vx_export_csv(*conn, d.info, d.tbl, path, in_order);
}

namespace {

const dispatch::Register r_export_csv{{.name = "export_csv",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::string>("path")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      fs::path path = c.args.get<std::string>("path");
      return with_here(c, [&](DbInner& db) {
        db.export_csv(id, path);
        return Json(nullptr);
      });
    }}};

}  // namespace

}  // namespace db
