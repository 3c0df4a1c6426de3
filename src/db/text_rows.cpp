// Streaming a text-only query's result one chunk at a time.
#include "db/text_rows.hpp"

namespace db {

TextRows::TextRows(duck::Connection& c, const std::string& sql) {
  auto fail = [this](const char* msg) {
    // The message is copied first because it lives in a handle that release() destroys. Releasing
    // here is necessary since a constructor that throws never runs its destructor.
    std::string m = msg ? msg : "query failed";
    release();
    throw duck::Error(m);
  };
  if (duckdb_prepare(c.raw(), sql.c_str(), &st_) != DuckDBSuccess) fail(duckdb_prepare_error(st_));
  if (duckdb_pending_prepared_streaming(st_, &pending_) != DuckDBSuccess) fail(duckdb_pending_error(pending_));
  // Set before executing so that a failed result is destroyed too.
  have_res_ = true;
  if (duckdb_execute_pending(pending_, &res_) != DuckDBSuccess) fail(duckdb_result_error(&res_));
  ncol_ = duckdb_column_count(&res_);
  // get() reads the vectors as duckdb_string_t without checking, so other types must be refused
  // here.
  for (size_t i = 0; i < ncol_; ++i)
    if (duckdb_column_type(&res_, i) != DUCKDB_TYPE_VARCHAR) {
      std::string m = std::string("Conversion Error: column \"") + duckdb_column_name(&res_, i) + "\" is not text";
      fail(m.c_str());
    }
  data_.resize(ncol_);
  valid_.resize(ncol_);
}

TextRows::~TextRows() { release(); }

void TextRows::release() {
  if (chunk_) duckdb_destroy_data_chunk(&chunk_);
  if (have_res_) duckdb_destroy_result(&res_);
  have_res_ = false;
  if (pending_) duckdb_destroy_pending(&pending_);
  if (st_) duckdb_destroy_prepare(&st_);
}

bool TextRows::next() {
  if (started_ && row_ + 1 < size_) {
    ++row_;
    return true;
  }
  started_ = true;
  for (;;) {
    // Frees the memory behind the previous chunk's values, which is why views from get() end here.
    if (chunk_) duckdb_destroy_data_chunk(&chunk_);
    chunk_ = duckdb_fetch_chunk(res_);
    if (!chunk_) {
      // A null chunk means either the end or a failure partway, and only the result's error text
      // tells them apart.
      if (const char* e = duckdb_result_error(&res_)) throw duck::Error(e);
      size_ = 0;
      return false;
    }
    size_ = duckdb_data_chunk_get_size(chunk_);
    if (size_ == 0) continue;
    for (size_t i = 0; i < ncol_; ++i) {
      duckdb_vector v = duckdb_data_chunk_get_vector(chunk_, i);
      data_[i] = static_cast<duckdb_string_t*>(duckdb_vector_get_data(v));
      // May be null when the chunk has no NULLs in that column; get() then treats every row as
      // valid.
      valid_[i] = duckdb_vector_get_validity(v);
    }
    row_ = 0;
    return true;
  }
}

}  // namespace db
