// Which columns of a CSV export hold a character a reader could take for the
// dialect, noted by the engine as it reads the rows; and whether a written
// file's values hold any at all.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "duck/duck.hpp"

namespace db {

// Might a value of the CSV file (';', '|', a tab or a single quote in any
// record after the header) hold a dialect character? False only when none
// does; true also when the file can't be read. A file of split_from bytes
// or more is read in two halves at once.
bool values_may_hold_dialect(const std::filesystem::path& file, off_t split_from = off_t(64) << 20);

class DialectMarks {
 public:
  DialectMarks(duck::Connection& c, size_t columns);
  ~DialectMarks();
  DialectMarks(const DialectMarks&) = delete;
  DialectMarks& operator=(const DialectMarks&) = delete;

  // expr unchanged, noted as column col's values while the statement runs.
  std::string note(size_t col, const std::string& expr) const;
  // Did any value of the column hold ';', '|', a tab or a single quote?
  bool marked(size_t col) const;

 private:
  int64_t number_;
};

}  // namespace db
