// Row keys: the column that names each row, how well a column would serve as
// one, the next key of a column, and reading a record by its key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace db {

struct RowKeyCheck {
  int64_t rows = 0;
  int64_t blank = 0;
  int64_t shared = 0;
  std::vector<std::string> examples;  // up to 3, commonest first
};

struct RecordView {
  std::string table;
  std::string key_column;
  std::string key;
  int64_t rid = 0;
  std::vector<std::string> columns;
  std::vector<std::string> values;
  uint64_t matches = 0;
};

void to_json(kelvra::Json& j, const RowKeyCheck& r);
void to_json(kelvra::Json& j, const RecordView& r);

// "{prefix}{today}." followed by the largest number after that stem plus one,
// at least four digits.
std::string next_dated(const std::vector<std::string>& values, const std::string& prefix, const std::string& today);

}  // namespace db
