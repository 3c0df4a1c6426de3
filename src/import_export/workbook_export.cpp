// The commands that save one table or the whole workspace as a workspace workbook.
#include "db/db_inner.hpp"
#include "import_export/workbook_file.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::Json;

// Finds the table by its id and writes it as a workbook of one sheet. No workspace name is passed,
// since the kind is "table".
void export_xlsx(DbInner& db, const std::string& id, const fs::path& path) {
  for (const auto& d : db.datasets)
    if (d.info.id == id) {
      vx_write_workbook(db.c(), WbTables{{d.info, d.tbl}}, "table", std::nullopt, path);
      return;
    }
  // Reached only when no table matched, because the loop returns after writing; no file has been
  // touched by then.
  throw kelvra::UserError("Unknown dataset");
}

void backup_workspace_xlsx(DbInner& db, const std::string& name, const fs::path& path) {
  WbTables tables;
  // Comparisons are left out here, so the check below also refuses a workspace that holds nothing
  // else, not just an empty one.
  for (const auto& d : db.datasets)
    if (d.info.kind != "comparison") tables.emplace_back(d.info, d.tbl);
  if (tables.empty()) throw kelvra::UserError("This workspace has no tables to back up.");
  // The tables go in the order of db.datasets, each as its description with the name of its
  // physical table.
  vx_write_workbook(db.c(), tables, "workspace", name, path);
}

namespace {

const dispatch::Register r_export_xlsx{{.name = "export_xlsx",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::string>("path")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      fs::path path = c.args.get<std::string>("path");
      // The lookup and the whole write run inside with_here, on the DbInner it passes in. The null
      // result only says that the file was written.
      return with_here(c, [&](DbInner& db) {
        export_xlsx(db, id, path);
        return Json(nullptr);
      });
    }}};

const dispatch::Register r_backup_workspace_xlsx{{.name = "backup_workspace_xlsx",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("name"), dispatch::arg<std::string>("path")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // This name goes into the workbook as the workspace's name; it doesn't choose which
      // workspace is saved, as with_here supplies that.
      const auto& name = c.args.get<std::string>("name");
      fs::path path = c.args.get<std::string>("path");
      return with_here(c, [&](DbInner& db) {
        backup_workspace_xlsx(db, name, path);
        return Json(nullptr);
      });
    }}};

}  // namespace

}  // namespace db
