// The import command: a user's CSV file becomes a new table named after it.
#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "util/utf8.hpp"
#include "util/phases.hpp"

namespace db {

using kelvra::Json;

// Imports a CSV file as a table named after the file, extension included, then records it in the
// audit log. The import comes first because the audit entry needs the new table's position and row
// count. The command at the end reaches it through with_here, which supplies the database.
DatasetInfo DbInner::import_csv(const std::filesystem::path& path) {
  const std::string last = path.filename().native();
  const std::string name = last.empty() || kelvra::lossy_utf8(last) != last ? "table" : last;
  DatasetInfo made = import_csv_as(path, name);
  size_t pos = idx(made.id);
  // Declared after the import, so its scope leaves that work out.
  kelvra::phases::Phase audit("audit entry");
  audit_at(pos, "Imported file", name + " \u00b7 " + std::to_string(made.rows) + " rows");
  return made;
}

namespace {

const dispatch::Register r_import_csv{{.name = "import_csv",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      std::filesystem::path path = c.args.get<std::string>("path");
      return with_here(c, [&](DbInner& db) { return Json(db.import_csv(path)); });
    }}};

}  // namespace

}  // namespace db
