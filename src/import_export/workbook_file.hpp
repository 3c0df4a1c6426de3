// The workspace workbook: one sheet per table plus the hidden "_Kelvra" description, written and read back.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/model.hpp"
#include "duck/duck.hpp"
#include "util/json.hpp"

namespace db {

class DbInner;

// The commands' bodies: one table (kind "table"), or every table but comparisons (kind "workspace").
void export_xlsx(DbInner& db, const std::string& id, const std::filesystem::path& path);
void backup_workspace_xlsx(DbInner& db, const std::string& name, const std::filesystem::path& path);

using WbTables = std::vector<std::pair<DatasetInfo, std::string>>;  // description, physical table

// Builds the workbook and saves it over `path` through a hidden sibling, so a
// failure keeps the old file. Sensitive columns are masked for kind "table"
// only: a workspace back-up keeps stored values, or its restore would store
// the masks. Throws the build's message, or "Could not save Excel file: …".
void vx_write_workbook(duck::Connection& c, const WbTables& tables, const std::string& kind,
    const std::optional<std::string>& workspace, const std::filesystem::path& path);
// Builds the workspace workbook in a private folder and hands its file to
// `take`, which reads it before the folder goes: a big workbook is never held
// in memory. "Could not build Excel file: …" when it cannot be written.
void vx_workbook_file(duck::Connection& c, const WbTables& tables, const std::optional<std::string>& workspace,
    const std::function<void(const std::filesystem::path&)>& take);

// The sheet name a table gets, given the names (lower case) already used.
std::string sheet_name_for(const std::string& table, std::vector<std::string>& used_lower);
// Whether a "number" column's text goes out as a numeric cell: only when it
// reads back as the same text, so "007", "1e3", "2.50" and long ids stay text.
bool writes_as_number(const std::string& text, double& value);
// A literal "_xHHHH_" in a text, escaped so a reader gives it back unchanged.
std::string escape_x_literals(const std::string& text);

struct WorkbookSheet {
  std::string name;
  std::vector<std::vector<std::string>> rows;
};
struct WorkbookContents {
  std::vector<WorkbookSheet> sheets;
  std::optional<kelvra::Json> meta;
  std::vector<std::string> unreadable;  // names of the data sheets that could not be read
};
// "“B”, “C”"
std::string quoted_names(const std::vector<std::string>& names);
// "Could not read the sheet “B”." or "Could not read the sheets “B”, “C”."
std::string unreadable_sheets_sentence(const std::vector<std::string>& names);
// The cell text all the workbooks of one back-up may give together, bound by
// the back-up's own size: each workbook on its own stays under its limit, but
// hundreds of them would not.
class BackupText {
 public:
  explicit BackupText(uint64_t backup_bytes);
  // Throws the refusal when these bytes pass the bound; safe from several threads.
  void charge(uint64_t bytes);

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> taken_{0};
};
// Throws "Could not read this Excel file: …"; with `total`, its data sheets' text counts there too.
WorkbookContents vx_read_workbook(std::string bytes, BackupText* total = nullptr);
WbTables vx_read_tables(duck::Connection& c);

}  // namespace db
