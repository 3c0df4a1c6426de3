// Rows of a query whose columns are all text, streamed chunk by chunk so a
// whole table never sits in memory twice.
#pragma once
#include <duckdb.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "duck/duck.hpp"

namespace db {

class TextRows {
 public:
  // Throws duck::Error with the engine's message, also for a column that isn't text.
  TextRows(duck::Connection& c, const std::string& sql);
  ~TextRows();
  TextRows(const TextRows&) = delete;
  TextRows& operator=(const TextRows&) = delete;

  // Steps to the next row; false after the last. Throws duck::Error.
  bool next();
  size_t cols() const { return ncol_; }
  // The value of the current row; NULL as nothing. Valid until next().
  std::optional<std::string_view> get(size_t c) const {
    if (valid_[c] && !duckdb_validity_row_is_valid(valid_[c], row_)) return std::nullopt;
    auto* s = data_[c] + row_;
    return std::string_view(duckdb_string_t_data(s), duckdb_string_t_length(*s));
  }

 private:
  void release();
  duckdb_prepared_statement st_ = nullptr;
  duckdb_pending_result pending_ = nullptr;
  duckdb_result res_{};
  bool have_res_ = false;
  duckdb_data_chunk chunk_ = nullptr;
  size_t ncol_ = 0;
  size_t size_ = 0;
  size_t row_ = 0;
  bool started_ = false;
  std::vector<duckdb_string_t*> data_;
  std::vector<uint64_t*> valid_;
};

}  // namespace db
