// Opening a spreadsheet workbook of any supported format: its sheet list and each sheet's used area.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/workbook/cell.hpp"
#include "util/error.hpp"

namespace workbook {

// The refusal when a sheet's cells hold more text than its file allows: an
// answer about the whole file, never a sheet to pass over.
struct TooMuchText : kelvra::UserError {
  explicit TooMuchText(uint64_t limit);
};

class Workbook {
 public:
  virtual ~Workbook() = default;
  // Workbook order, hidden sheets included.
  const std::vector<SheetInfo>& sheets() const { return sheets_; }
  // The sheet's used area, each cell through `text` (called from several threads
  // at once for a large sheet); throws the reader's sentence.
  virtual SheetRows read(size_t sheet, const CellText& text) = 0;
  // Bounds the cell text each sheet may give by the size of the file it came from.
  void limit_text(uint64_t file_bytes);

 protected:
  std::vector<SheetInfo> sheets_;
  uint64_t text_limit_ = 0;
};

enum class Format { Xls, Xlsx, Xlsb, Ods };

// A workbook in the format its extension names, compared exactly as written
// ("xls", "xla", "xlsx", "xlsm", "xlam", "xlsb", "ods"); any other extension
// tries XLS, XLSX, XLSB and ODS in turn, failing with "Cannot detect file format".
// Throws kelvra::UserError with the reader's message.
std::unique_ptr<Workbook> open_workbook(const std::filesystem::path& path);
std::unique_ptr<Workbook> open_format(const std::filesystem::path& path, Format f);
// An XLSX package held in memory.
std::unique_ptr<Workbook> open_xlsx_bytes(std::string bytes);

// "_x000D_" and its kin, as the package formats escape characters; "_x005F_"
// stands for the underscore itself.
std::string decode_x_escapes(const std::string& s);

}  // namespace workbook
