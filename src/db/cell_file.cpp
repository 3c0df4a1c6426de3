// Cell files: blocks of one column's cells (column, count, then per cell its row id, length or -1 for NULL, and
// text), buffered both ways.
#include "db/cell_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

#include "util/error.hpp"
#include "db/sql.hpp"

namespace fs = std::filesystem;

namespace db {

namespace undo {

CellFile::~CellFile() {
  std::error_code ec;
  fs::remove(path_, ec);
}

}  // namespace undo

namespace {

constexpr size_t kBuffer = 1 << 20;

[[noreturn]] void fail_write(int err) {
  throw kelvra::UserError(std::string("Could not write a temporary file: ") + std::strerror(err));
}

void private_dir(const fs::path& p) {
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) fail_write(errno);
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) fail_write(errno);
  if (!S_ISDIR(st.st_mode)) fail_write(ENOTDIR);
  if ((st.st_mode & 07777) != 0700 && ::chmod(p.c_str(), 0700) != 0) fail_write(errno);
}

// A database in memory has no folder of its own: one private folder serves
// the process and goes at exit.
struct ProcessDir {
  fs::path path;
  ~ProcessDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

fs::path process_dir() {
  static ProcessDir d;
  static std::mutex m;
  std::lock_guard lk(m);
  if (d.path.empty()) {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string tmpl = (base / "kelvra-undo-XXXXXX").native();
    if (!::mkdtemp(tmpl.data())) fail_write(errno);
    d.path = tmpl;
  }
  return d.path;
}

// ".kelvra_undo/<file name>" beside the workspace file, hidden so that no workspace's
// own folder can bear its name; only this workspace's one open instance writes there.
std::optional<fs::path> workspace_dir(const std::optional<fs::path>& db_file) {
  if (!db_file || !db_file->has_parent_path() || !db_file->has_filename()) return std::nullopt;
  return db_file->parent_path() / ".kelvra_undo" / db_file->filename();
}

fs::path folder_for(const std::optional<fs::path>& db_file) {
  auto dir = workspace_dir(db_file);
  if (!dir) return process_dir();
  private_dir(dir->parent_path());
  private_dir(*dir);
  return *dir;
}

}  // namespace

void clear_cell_files(const std::optional<fs::path>& db_file) {
  auto dir = workspace_dir(db_file);
  if (!dir) return;
  std::error_code ec;
  fs::remove_all(*dir, ec);
}

CellWriter::CellWriter(const std::optional<fs::path>& db_file) {
  std::string tmpl = (folder_for(db_file) / "cells-XXXXXX").native();
  fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd_ < 0) fail_write(errno);
  file_ = std::make_shared<undo::CellFile>(fs::path(tmpl));
  buf_.reserve(kBuffer + 64);
  writer_ = std::thread([this] { write_loop(); });
}

CellWriter::~CellWriter() {
  stop();
  if (fd_ >= 0) ::close(fd_);
}

void CellWriter::stop() noexcept {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lk(m_);
    stop_ = true;
  }
  cv_.notify_all();
  writer_.join();
}

// Writes each handed buffer while the caller fills the next one.
void CellWriter::write_loop() {
  std::unique_lock lk(m_);
  for (;;) {
    cv_.wait(lk, [this] { return busy_ || stop_; });
    if (!busy_) return;
    lk.unlock();
    int err = 0;
    size_t off = 0;
    while (off < out_.size()) {
      ssize_t w = ::write(fd_, out_.data() + off, out_.size() - off);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = w < 0 ? errno : EIO;
        break;
      }
      off += static_cast<size_t>(w);
    }
    out_.clear();
    lk.lock();
    if (err && !err_) err_ = err;
    busy_ = false;
    cv_.notify_all();
  }
}

void CellWriter::put_block(size_t col, size_t n, const int64_t* rid, duckdb_string_t* texts, uint64_t* valid) {
  const int64_t head[2] = {static_cast<int64_t>(col), static_cast<int64_t>(n)};
  buf_.append(reinterpret_cast<const char*>(head), sizeof head);
  for (size_t i = 0; i < n; ++i) {
    const bool null = valid && !duckdb_validity_row_is_valid(valid, i);
    put_cell(rid[i], null ? nullptr : duckdb_string_t_data(&texts[i]), null ? 0 : duckdb_string_t_length(texts[i]), null);
  }
  count_ += n;
  if (buf_.size() >= kBuffer) hand_off();
}

void CellWriter::put_cell(int64_t rid, const char* text, size_t size, bool null) {
  if (size > static_cast<size_t>(INT32_MAX)) fail_write(EFBIG);
  const int32_t len = null ? -1 : static_cast<int32_t>(size);
  char cell[sizeof(int64_t) + sizeof(int32_t)];
  std::memcpy(cell, &rid, sizeof(int64_t));
  std::memcpy(cell + sizeof(int64_t), &len, sizeof len);
  buf_.append(cell, sizeof cell);
  if (!null) buf_.append(text, size);
}

void CellWriter::add_cells(const std::vector<undo::Cell>& cells) {
  for (size_t i = 0; i < cells.size();) {
    // One block per run of a column, cut where the buffer fills: its count
    // is written once the run is known.
    const size_t at = buf_.size(), first = i;
    const int64_t head[2] = {static_cast<int64_t>(cells[i].col), 0};
    buf_.append(reinterpret_cast<const char*>(head), sizeof head);
    for (; i < cells.size() && cells[i].col == cells[first].col && buf_.size() < kBuffer; ++i) {
      const auto& old = cells[i].old;
      put_cell(cells[i].rid, old ? old->data() : nullptr, old ? old->size() : 0, !old);
    }
    const auto n = static_cast<int64_t>(i - first);
    std::memcpy(buf_.data() + at + sizeof(int64_t), &n, sizeof n);
    count_ += i - first;
    if (buf_.size() >= kBuffer) hand_off();
  }
  flush();
}

void CellWriter::hand_off() {
  std::unique_lock lk(m_);
  cv_.wait(lk, [this] { return !busy_; });
  if (err_) fail_write(err_);
  if (buf_.empty()) return;
  std::swap(buf_, out_);
  busy_ = true;
  cv_.notify_all();
}

void CellWriter::flush() {
  hand_off();
  std::unique_lock lk(m_);
  cv_.wait(lk, [this] { return !busy_; });
  if (err_) fail_write(err_);
}

uint64_t CellWriter::add_rows(duck::Connection& c, const std::string& sql, const std::vector<duck::Bind>& binds,
                              size_t col, std::vector<undo::Cell>* first, size_t keep) {
  duck::Prepared p(c, sql);
  p.bind_all(binds);
  // Streamed, so the texts pass through one chunk at a time.
  duckdb_pending_result pending = nullptr;
  duckdb_result res{};
  bool have_res = false;
  duckdb_data_chunk chunk = nullptr;
  auto release = [&] {
    if (chunk) duckdb_destroy_data_chunk(&chunk);
    if (have_res) duckdb_destroy_result(&res);
    have_res = false;
    if (pending) duckdb_destroy_pending(&pending);
  };
  auto fail = [&](const char* msg) {
    std::string m = msg ? msg : "query failed";
    release();
    throw duck::Error(m);
  };
  if (duckdb_pending_prepared_streaming(p.raw(), &pending) != DuckDBSuccess) fail(duckdb_pending_error(pending));
  have_res = true;
  if (duckdb_execute_pending(pending, &res) != DuckDBSuccess) fail(duckdb_result_error(&res));
  if (duckdb_column_count(&res) != 2 || duckdb_column_type(&res, 0) != DUCKDB_TYPE_BIGINT ||
      duckdb_column_type(&res, 1) != DUCKDB_TYPE_VARCHAR)
    fail("cell listing needs a row id and a text");
  uint64_t n = 0;
  try {
    for (;;) {
      chunk = duckdb_fetch_chunk(res);
      if (!chunk) {
        if (const char* e = duckdb_result_error(&res)) fail(e);
        break;
      }
      const size_t size = duckdb_data_chunk_get_size(chunk);
      duckdb_vector ids = duckdb_data_chunk_get_vector(chunk, 0), texts = duckdb_data_chunk_get_vector(chunk, 1);
      const auto* rid = static_cast<const int64_t*>(duckdb_vector_get_data(ids));
      auto* s = static_cast<duckdb_string_t*>(duckdb_vector_get_data(texts));
      uint64_t* valid = duckdb_vector_get_validity(texts);
      put_block(col, size, rid, s, valid);
      for (size_t i = 0; first && first->size() < keep && i < size; ++i) {
        std::optional<std::string> old;
        if (!valid || duckdb_validity_row_is_valid(valid, i))
          old.emplace(duckdb_string_t_data(&s[i]), duckdb_string_t_length(s[i]));
        first->push_back({rid[i], col, std::move(old)});
      }
      n += size;
      duckdb_destroy_data_chunk(&chunk);
    }
    flush();
  } catch (...) {
    release();
    throw;
  }
  release();
  return n;
}

std::shared_ptr<const undo::CellFile> CellWriter::finish() {
  flush();
  stop();
  // Every write has succeeded by now; a close error on a local file loses nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  return file_;
}

void load_cells(duck::Connection& c, const undo::CellFile& file, const std::string& name) {
  c.exec("CREATE OR REPLACE TEMP TABLE " + qident(name) + " (rid BIGINT, col BIGINT, old VARCHAR)");
  const int fd = ::open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw kelvra::UserError(std::string("Could not read a temporary file: ") + std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string buf(kBuffer, '\0');
  size_t have = 0, at = 0;
  // Makes k bytes ready at `at`; false at the end of the file.
  auto ready = [&](size_t k) {
    if (have - at >= k) return true;
    std::memmove(buf.data(), buf.data() + at, have - at);
    have -= at;
    at = 0;
    if (buf.size() < k) buf.resize(k);
    while (have < k) {
      ssize_t r = ::read(fd, buf.data() + have, buf.size() - have);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw kelvra::UserError(std::string("Could not read a temporary file: ") + std::strerror(errno));
      if (r == 0) return false;
      have += static_cast<size_t>(r);
    }
    return true;
  };
  // Rows go in as whole chunks of (rid, col, old), far faster than value by
  // value. The table is ours and internal: no reader keeps anything of it.
  duckdb_appender ap = nullptr;
  if (duckdb_appender_create_ext(c.raw(), "temp", "main", name.c_str(), &ap) != DuckDBSuccess) {
    const char* e = ap ? duckdb_appender_error(ap) : nullptr;
    std::string m = e ? e : "appender failed";
    duckdb_appender_destroy(&ap);
    throw duck::Error(m);
  }
  struct ApFree {
    duckdb_appender& ap;
    ~ApFree() { duckdb_appender_destroy(&ap); }
  } ap_free{ap};
  auto fail = [&] {
    const char* e = duckdb_appender_error(ap);
    throw duck::Error(e ? e : "appender failed");
  };
  duckdb_logical_type types[3] = {duckdb_create_logical_type(DUCKDB_TYPE_BIGINT),
                                  duckdb_create_logical_type(DUCKDB_TYPE_BIGINT),
                                  duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR)};
  duckdb_data_chunk chunk = duckdb_create_data_chunk(types, 3);
  for (auto& t : types) duckdb_destroy_logical_type(&t);
  struct ChunkFree {
    duckdb_data_chunk& ch;
    ~ChunkFree() { duckdb_destroy_data_chunk(&ch); }
  } chunk_free{chunk};
  const idx_t cap = duckdb_vector_size();
  idx_t rows = 0;
  int64_t *rids = nullptr, *cols = nullptr;
  duckdb_vector olds = nullptr;
  auto start = [&] {
    duckdb_data_chunk_reset(chunk);
    rids = static_cast<int64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 0)));
    cols = static_cast<int64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 1)));
    olds = duckdb_data_chunk_get_vector(chunk, 2);
    duckdb_vector_ensure_validity_writable(olds);
    rows = 0;
  };
  auto send = [&] {
    if (!rows) return;
    duckdb_data_chunk_set_size(chunk, rows);
    if (duckdb_append_data_chunk(ap, chunk) != DuckDBSuccess) fail();
    start();
  };
  start();
  constexpr size_t kCell = sizeof(int64_t) + sizeof(int32_t);
  while (ready(2 * sizeof(int64_t))) {
    int64_t head[2];
    std::memcpy(head, buf.data() + at, sizeof head);
    at += sizeof head;
    for (int64_t i = 0; i < head[1]; ++i) {
      if (!ready(kCell)) throw kelvra::UserError("Could not read a temporary file: it ends early");
      int64_t rid;
      int32_t len;
      std::memcpy(&rid, buf.data() + at, sizeof rid);
      std::memcpy(&len, buf.data() + at + sizeof rid, sizeof len);
      at += kCell;
      rids[rows] = rid;
      cols[rows] = head[0];
      if (len < 0) {
        duckdb_validity_set_row_invalid(duckdb_vector_get_validity(olds), rows);
      } else {
        if (!ready(static_cast<size_t>(len))) throw kelvra::UserError("Could not read a temporary file: it ends early");
        duckdb_validity_set_row_valid(duckdb_vector_get_validity(olds), rows);
        duckdb_vector_assign_string_element_len(olds, rows, buf.data() + at, static_cast<idx_t>(len));
        at += static_cast<size_t>(len);
      }
      if (++rows == cap) send();
    }
  }
  send();
  if (have != at) throw kelvra::UserError("Could not read a temporary file: it ends early");
  if (duckdb_appender_close(ap) != DuckDBSuccess) fail();
}

}  // namespace db
