// Cell files: blocks of one column's cells (column, count, bytes of the cells, then per cell its row id, length or
// -1 for NULL, and text), buffered both ways.
#include "db/cell_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "util/error.hpp"
#include "db/sql.hpp"

namespace fs = std::filesystem;

namespace db {

namespace undo {

CellFile::~CellFile() {
  db::forget_cell_source(path_);
  std::error_code ec;
  fs::remove(path_, ec);
}

const std::vector<CellFile::Span>& CellFile::spans(size_t col) const {
  static const std::vector<Span> none;
  auto it = spans_.find(col);
  return it == spans_.end() || unordered_.count(col) ? none : it->second;
}

void CellFile::span(size_t col, const Span& s, bool rising) {
  auto& list = spans_[col];
  if (!rising || (!list.empty() && s.first <= list.back().last)) unordered_[col] = true;
  if (unordered_.count(col)) return list.clear();
  list.push_back(s);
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
  if (n == 0) return;
  const size_t at = buf_.size();
  const int64_t head[3] = {static_cast<int64_t>(col), static_cast<int64_t>(n), 0};
  buf_.append(reinterpret_cast<const char*>(head), sizeof head);
  bool rising = true;
  for (size_t i = 0; i < n; ++i) {
    const bool null = valid && !duckdb_validity_row_is_valid(valid, i);
    put_cell(
        rid[i], null ? nullptr : duckdb_string_t_data(&texts[i]), null ? 0 : duckdb_string_t_length(texts[i]), null);
    if (i && rid[i] <= rid[i - 1]) rising = false;
  }
  end_block(at);
  const uint64_t cells_at = written_ + at + sizeof head;
  file_->span(col, {rid[0], rid[n - 1], cells_at, buf_.size() - at - sizeof head}, rising);
  count_ += n;
  file_->count(col, n);
  if (buf_.size() >= kBuffer) hand_off();
}

// The block's byte size goes into its head, so a reader can take it whole.
void CellWriter::end_block(size_t at) {
  const auto bytes = static_cast<int64_t>(buf_.size() - at - 3 * sizeof(int64_t));
  std::memcpy(buf_.data() + at + 2 * sizeof(int64_t), &bytes, sizeof bytes);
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
    const int64_t head[3] = {static_cast<int64_t>(cells[i].col), 0, 0};
    buf_.append(reinterpret_cast<const char*>(head), sizeof head);
    for (; i < cells.size() && cells[i].col == cells[first].col && buf_.size() < kBuffer; ++i) {
      const auto& old = cells[i].old;
      put_cell(cells[i].rid, old ? old->data() : nullptr, old ? old->size() : 0, !old);
    }
    const auto n = static_cast<int64_t>(i - first);
    std::memcpy(buf_.data() + at + sizeof(int64_t), &n, sizeof n);
    end_block(at);
    file_->span(cells[first].col, {}, false);  // cells in memory come in any order
    count_ += i - first;
    file_->count(cells[first].col, i - first);
    if (buf_.size() >= kBuffer) hand_off();
  }
  flush();
}

void CellWriter::hand_off() {
  std::unique_lock lk(m_);
  cv_.wait(lk, [this] { return !busy_; });
  if (err_) fail_write(err_);
  if (buf_.empty()) return;
  written_ += buf_.size();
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

namespace {

// The engine's buffer for a streamed result is about 1 MB by default: its scan
// threads stop whenever it is full, so this one reader waits on them in turn
// (1.1 s against 0.6 s for 10M cells). A larger one while the cells stream,
// then the connection's own again.
class StreamBuffer {
 public:
  explicit StreamBuffer(duck::Connection& c) : c_(c) {
    try {
      auto r = c_.query("SELECT current_setting('streaming_buffer_size')");
      if (r.rows() == 1 && !r.is_null(0, 0)) was_ = r.text(0, 0);
      c_.exec("SET streaming_buffer_size = '16MB'");
    } catch (const duck::Error&) {
      was_.reset();
    }
  }
  ~StreamBuffer() {
    if (!was_) return;
    try {
      c_.exec("SET streaming_buffer_size = " + sql_str(*was_));
    } catch (const duck::Error&) {
      // Only a larger buffer for later streamed reads: nothing they answer changes.
    }
  }
  StreamBuffer(const StreamBuffer&) = delete;
  StreamBuffer& operator=(const StreamBuffer&) = delete;

 private:
  duck::Connection& c_;
  std::optional<std::string> was_;
};

}  // namespace

uint64_t CellWriter::add_rows(duck::Connection& c, const std::string& sql, const std::vector<duck::Bind>& binds,
    size_t col, std::vector<undo::Cell>* first, size_t keep) {
  const StreamBuffer buffer(c);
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

namespace {

// A cell file's cells in order, read through one buffer.
class CellReader {
 public:
  explicit CellReader(const fs::path& path) : buf_(kBuffer, '\0') {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw kelvra::UserError(std::string("Could not read a temporary file: ") + std::strerror(errno));
  }
  ~CellReader() { ::close(fd_); }
  CellReader(const CellReader&) = delete;
  CellReader& operator=(const CellReader&) = delete;

  // The next cell; false after the last. The text (len -1 for NULL) lasts until the next call.
  bool next(int64_t& col, int64_t& rid, const char*& text, int32_t& len) {
    constexpr size_t kCell = sizeof(int64_t) + sizeof(int32_t);
    while (left_ == 0) {
      int64_t head[3];
      if (!read_head(head)) return false;
      col_ = head[0];
      left_ = head[1];
    }
    if (!ready(kCell)) throw kelvra::UserError("Could not read a temporary file: it ends early");
    std::memcpy(&rid, buf_.data() + at_, sizeof rid);
    std::memcpy(&len, buf_.data() + at_ + sizeof rid, sizeof len);
    at_ += kCell;
    text = nullptr;
    if (len >= 0) {
      if (!ready(static_cast<size_t>(len))) throw kelvra::UserError("Could not read a temporary file: it ends early");
      text = buf_.data() + at_;
      at_ += static_cast<size_t>(len);
    }
    col = col_;
    --left_;
    return true;
  }

  // The next whole block of column `want`, its cells' bytes as written, into
  // bytes; blocks of other columns are passed over. False after the last.
  bool next_block(int64_t want, std::string& bytes, int64_t& n) {
    for (;;) {
      if (left_ != 0) throw kelvra::UserError("Could not read a temporary file: a block was read part way");
      int64_t head[3];
      if (!read_head(head)) return false;
      if (head[1] < 0 || head[2] < 0) throw kelvra::UserError("Could not read a temporary file: a block is damaged");
      const auto size = static_cast<size_t>(head[2]);
      if (head[0] == want) {
        bytes.resize(size);
        take(bytes.data(), size);
        n = head[1];
        return true;
      }
      skip(size);
    }
  }

 private:
  // A block's head (column, cells, bytes); false at the end of the file.
  bool read_head(int64_t (&head)[3]) {
    if (!ready(sizeof head)) {
      if (have_ != at_) throw kelvra::UserError("Could not read a temporary file: it ends early");
      return false;
    }
    std::memcpy(head, buf_.data() + at_, sizeof head);
    at_ += sizeof head;
    return true;
  }
  // The next k bytes into out, straight from the file past what the buffer holds.
  void take(char* out, size_t k) {
    const size_t here = std::min(k, have_ - at_);
    std::memcpy(out, buf_.data() + at_, here);
    at_ += here;
    for (size_t got = here; got < k;) {
      ssize_t r = ::read(fd_, out + got, k - got);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw kelvra::UserError(std::string("Could not read a temporary file: ") + std::strerror(errno));
      if (r == 0) throw kelvra::UserError("Could not read a temporary file: it ends early");
      got += static_cast<size_t>(r);
    }
  }
  void skip(size_t k) {
    const size_t here = std::min(k, have_ - at_);
    at_ += here;
    if (k > here && ::lseek(fd_, static_cast<off_t>(k - here), SEEK_CUR) < 0)
      throw kelvra::UserError(std::string("Could not read a temporary file: ") + std::strerror(errno));
  }
  // Makes k bytes ready at at_; false at the end of the file.
  bool ready(size_t k) {
    if (have_ - at_ >= k) return true;
    std::memmove(buf_.data(), buf_.data() + at_, have_ - at_);
    have_ -= at_;
    at_ = 0;
    if (buf_.size() < k) buf_.resize(k);
    while (have_ < k) {
      ssize_t r = ::read(fd_, buf_.data() + have_, buf_.size() - have_);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) throw kelvra::UserError(std::string("Could not read a temporary file: ") + std::strerror(errno));
      if (r == 0) return false;
      have_ += static_cast<size_t>(r);
    }
    return true;
  }
  int fd_ = -1;
  std::string buf_;
  size_t have_ = 0, at_ = 0;
  int64_t col_ = 0, left_ = 0;
};

// Live cell files by number: the engine's scan names a file by it, never by
// a path written into SQL.
struct Source {
  fs::path path;
  std::map<size_t, uint64_t> cells;      // per column: the scan's exact size, for the planner
  const undo::CellFile* file = nullptr;  // its entry goes as the file does
};

struct Sources {
  std::mutex m;
  std::map<int64_t, Source> files;
  int64_t next = 0;
};

Sources& sources() {
  static Sources* s = new Sources;  // never destroyed: files may go during exit
  return *s;
}

struct ScanBind {
  fs::path path;
  int64_t col = 0;
  uint64_t cells = 0;
};

// The scan's threads take whole blocks from one reader in turn, then put
// their cells into the engine's vectors each on its own.
struct ScanState {
  std::mutex m;
  std::unique_ptr<CellReader> reader;
};

struct ScanLocal {
  std::string block;
  size_t at = 0;
  int64_t left = 0;
};

void scan_bind(duckdb_bind_info info) {
  duckdb_value file = duckdb_bind_get_parameter(info, 0), col = duckdb_bind_get_parameter(info, 1);
  const int64_t id = duckdb_get_int64(file), c = duckdb_get_int64(col);
  duckdb_destroy_value(&file);
  duckdb_destroy_value(&col);
  auto bind = std::make_unique<ScanBind>();
  {
    auto& s = sources();
    std::lock_guard lk(s.m);
    auto it = s.files.find(id);
    if (it == s.files.end()) return duckdb_bind_set_error(info, "no such cell file");
    bind->path = it->second.path;
    auto n = it->second.cells.find(static_cast<size_t>(c));
    if (n != it->second.cells.end()) bind->cells = n->second;
  }
  bind->col = c;
  duckdb_logical_type big = duckdb_create_logical_type(DUCKDB_TYPE_BIGINT);
  duckdb_logical_type text = duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
  duckdb_bind_add_result_column(info, "rid", big);
  duckdb_bind_add_result_column(info, "old", text);
  duckdb_destroy_logical_type(&big);
  duckdb_destroy_logical_type(&text);
  // Without it the planner guesses the file's size and may build the join's table on the wrong side.
  duckdb_bind_set_cardinality(info, bind->cells, true);
  duckdb_bind_set_bind_data(info, bind.release(), [](void* p) { delete static_cast<ScanBind*>(p); });
}

void scan_init(duckdb_init_info info) {
  auto* bind = static_cast<ScanBind*>(duckdb_init_get_bind_data(info));
  auto state = std::make_unique<ScanState>();
  try {
    state->reader = std::make_unique<CellReader>(bind->path);
  } catch (const std::exception& e) {
    return duckdb_init_set_error(info, e.what());
  }
  // Blocks hold at most a vector's cells when written from a scan: a thread
  // per few blocks; the engine caps it at its own thread count.
  const uint64_t blocks = bind->cells / duckdb_vector_size() + 1;
  duckdb_init_set_max_threads(info, static_cast<idx_t>(std::min<uint64_t>(blocks / 4 + 1, 64)));
  duckdb_init_set_init_data(info, state.release(), [](void* p) { delete static_cast<ScanState*>(p); });
}

void scan_local_init(duckdb_init_info info) {
  duckdb_init_set_init_data(info, new ScanLocal, [](void* p) { delete static_cast<ScanLocal*>(p); });
}

constexpr int32_t kInlined = sizeof(duckdb_string_t{}.value.inlined.inlined);

// A text into row `row` of a VARCHAR vector whose slots are `slots`.
void put_text(duckdb_vector v, duckdb_string_t* slots, idx_t row, const char* p, int32_t len) {
  if (len <= kInlined) {
    // Short texts live inside the vector's own slot, zero-padded, as the engine keeps them.
    duckdb_string_t& t = slots[row];
    std::memset(&t, 0, sizeof t);
    t.value.inlined.length = static_cast<uint32_t>(len);
    std::memcpy(t.value.inlined.inlined, p, static_cast<size_t>(len));
  } else {
    duckdb_vector_assign_string_element_len(v, row, p, static_cast<idx_t>(len));
  }
}

void scan_chunk(duckdb_function_info info, duckdb_data_chunk out) {
  auto* bind = static_cast<ScanBind*>(duckdb_function_get_bind_data(info));
  auto* state = static_cast<ScanState*>(duckdb_function_get_init_data(info));
  auto* local = static_cast<ScanLocal*>(duckdb_function_get_local_init_data(info));
  duckdb_vector ids = duckdb_data_chunk_get_vector(out, 0), olds = duckdb_data_chunk_get_vector(out, 1);
  auto* rids = static_cast<int64_t*>(duckdb_vector_get_data(ids));
  auto* texts = static_cast<duckdb_string_t*>(duckdb_vector_get_data(olds));
  duckdb_vector_ensure_validity_writable(olds);
  uint64_t* valid = duckdb_vector_get_validity(olds);
  const idx_t cap = duckdb_vector_size();
  idx_t rows = 0;
  try {
    while (rows < cap) {
      if (local->left == 0) {
        std::lock_guard lk(state->m);
        if (!state->reader->next_block(bind->col, local->block, local->left)) break;
        local->at = 0;
        continue;
      }
      const char* p = local->block.data() + local->at;
      int32_t len;
      std::memcpy(&rids[rows], p, sizeof(int64_t));
      std::memcpy(&len, p + sizeof(int64_t), sizeof len);
      p += sizeof(int64_t) + sizeof len;
      if (len < 0) {
        duckdb_validity_set_row_invalid(valid, rows);
      } else {
        duckdb_validity_set_row_valid(valid, rows);
        put_text(olds, texts, rows, p, len);
      }
      local->at += sizeof(int64_t) + sizeof len + static_cast<size_t>(std::max(len, 0));
      --local->left;
      ++rows;
    }
  } catch (const std::exception& e) {
    return duckdb_function_set_error(info, e.what());
  }
  duckdb_data_chunk_set_size(out, rows);
}

// __kelvra_old(file, col, rid): the old text of each row id, found through the
// column's block list and read with pread, so threads share the file freely.
void lookup_rows(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
  const idx_t n = duckdb_data_chunk_get_size(input);
  if (n == 0) return;
  const auto* file_no = static_cast<const int64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(input, 0)));
  const auto* cols = static_cast<const int64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(input, 1)));
  duckdb_vector rid_vec = duckdb_data_chunk_get_vector(input, 2);
  const auto* rids = static_cast<const int64_t*>(duckdb_vector_get_data(rid_vec));
  const uint64_t* rid_ok = duckdb_vector_get_validity(rid_vec);
  const undo::CellFile* file = nullptr;
  fs::path path;
  {
    auto& s = sources();
    std::lock_guard lk(s.m);
    auto it = s.files.find(file_no[0]);
    if (it == s.files.end()) return duckdb_scalar_function_set_error(info, "no such cell file");
    file = it->second.file;
    path = it->second.path;
  }
  const auto& spans = file->spans(static_cast<size_t>(cols[0]));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return duckdb_scalar_function_set_error(info, "Could not read a temporary file");
  auto* out = static_cast<duckdb_string_t*>(duckdb_vector_get_data(output));
  duckdb_vector_ensure_validity_writable(output);
  uint64_t* valid = duckdb_vector_get_validity(output);
  std::string block;
  std::vector<int64_t> ids;
  std::vector<size_t> at;
  size_t span = 0, loaded = SIZE_MAX;
  const char* err = nullptr;
  for (idx_t i = 0; i < n && !err; ++i) {
    const int64_t rid = rids[i];
    if ((rid_ok && !duckdb_validity_row_is_valid(const_cast<uint64_t*>(rid_ok), i)) || spans.empty()) {
      err = kCellMissing;
      break;
    }
    // Rows come mostly in order: the block of the last row is tried first.
    if (!(span < spans.size() && spans[span].first <= rid && rid <= spans[span].last)) {
      auto it = std::upper_bound(
          spans.begin(), spans.end(), rid, [](int64_t r, const undo::CellFile::Span& x) { return r < x.first; });
      if (it == spans.begin() || rid > std::prev(it)->last) {
        err = kCellMissing;
        break;
      }
      span = static_cast<size_t>(std::prev(it) - spans.begin());
    }
    if (loaded != span) {
      const auto& sp = spans[span];
      block.resize(sp.bytes);
      for (size_t got = 0; got < sp.bytes && !err;) {
        ssize_t r = ::pread(fd, block.data() + got, sp.bytes - got, static_cast<off_t>(sp.at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) err = "Could not read a temporary file";
        else got += static_cast<size_t>(r);
      }
      if (err) break;
      ids.clear();
      at.clear();
      for (size_t p = 0; p + sizeof(int64_t) + sizeof(int32_t) <= block.size();) {
        int64_t id;
        int32_t len;
        std::memcpy(&id, block.data() + p, sizeof id);
        std::memcpy(&len, block.data() + p + sizeof id, sizeof len);
        ids.push_back(id);
        at.push_back(p);
        p += sizeof id + sizeof len + static_cast<size_t>(std::max(len, 0));
      }
      loaded = span;
    }
    auto hit = std::lower_bound(ids.begin(), ids.end(), rid);
    if (hit == ids.end() || *hit != rid) {
      err = kCellMissing;
      break;
    }
    const char* p = block.data() + at[static_cast<size_t>(hit - ids.begin())] + sizeof(int64_t);
    int32_t len;
    std::memcpy(&len, p, sizeof len);
    p += sizeof len;
    if (len < 0) {
      duckdb_validity_set_row_invalid(valid, i);
    } else {
      put_text(output, out, i, p, len);
    }
  }
  ::close(fd);
  if (err) duckdb_scalar_function_set_error(info, err);
}

}  // namespace

namespace {

// The file's number in the list of live files, given on first use.
int64_t source_number(const undo::CellFile& file) {
  auto& s = sources();
  std::lock_guard lk(s.m);
  for (const auto& [k, p] : s.files)
    if (p.path == file.path()) return k;
  const int64_t id = s.next++;
  s.files.emplace(id, Source{file.path(), file.columns(), &file});
  return id;
}

}  // namespace

std::string cell_source(duck::Connection& c, const undo::CellFile& file, size_t col) {
  // Named once per database; registering again only fails.
  duckdb_table_function f = duckdb_create_table_function();
  duckdb_table_function_set_name(f, "__kelvra_cells");
  duckdb_logical_type big = duckdb_create_logical_type(DUCKDB_TYPE_BIGINT);
  duckdb_table_function_add_parameter(f, big);
  duckdb_table_function_add_parameter(f, big);
  duckdb_destroy_logical_type(&big);
  duckdb_table_function_set_bind(f, scan_bind);
  duckdb_table_function_set_init(f, scan_init);
  duckdb_table_function_set_local_init(f, scan_local_init);
  duckdb_table_function_set_function(f, scan_chunk);
  duckdb_register_table_function(c.raw(), f);
  duckdb_destroy_table_function(&f);
  return "__kelvra_cells(" + std::to_string(source_number(file)) + ", " + std::to_string(col) + ")";
}

std::optional<std::string> cell_lookup(
    duck::Connection& c, const undo::CellFile& file, size_t col, const std::string& rid) {
  if (file.spans(col).empty()) return std::nullopt;
  duckdb_scalar_function f = duckdb_create_scalar_function();
  duckdb_scalar_function_set_name(f, "__kelvra_old");
  duckdb_logical_type big = duckdb_create_logical_type(DUCKDB_TYPE_BIGINT);
  duckdb_logical_type text = duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
  for (int i = 0; i < 3; ++i) duckdb_scalar_function_add_parameter(f, big);
  duckdb_scalar_function_set_return_type(f, text);
  duckdb_destroy_logical_type(&big);
  duckdb_destroy_logical_type(&text);
  duckdb_scalar_function_set_function(f, lookup_rows);
  duckdb_register_scalar_function(c.raw(), f);  // once per database; again only fails
  duckdb_destroy_scalar_function(&f);
  return "__kelvra_old(" + std::to_string(source_number(file)) + ", " + std::to_string(col) + ", " + rid + ")";
}

void forget_cell_source(const fs::path& path) {
  auto& s = sources();
  std::lock_guard lk(s.m);
  for (auto it = s.files.begin(); it != s.files.end();)
    it = it->second.path == path ? s.files.erase(it) : std::next(it);
}

void load_cells(duck::Connection& c, const undo::CellFile& file, const std::string& name) {
  c.exec("CREATE OR REPLACE TEMP TABLE " + qident(name) + " (rid BIGINT, col BIGINT, old VARCHAR)");
  CellReader reader(file.path());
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
      duckdb_create_logical_type(DUCKDB_TYPE_BIGINT), duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR)};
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
  int64_t col, rid;
  const char* text;
  int32_t len;
  while (reader.next(col, rid, text, len)) {
    rids[rows] = rid;
    cols[rows] = col;
    if (len < 0) {
      duckdb_validity_set_row_invalid(duckdb_vector_get_validity(olds), rows);
    } else {
      duckdb_validity_set_row_valid(duckdb_vector_get_validity(olds), rows);
      duckdb_vector_assign_string_element_len(olds, rows, text, static_cast<idx_t>(len));
    }
    if (++rows == cap) send();
  }
  send();
  if (duckdb_appender_close(ap) != DuckDBSuccess) fail();
}

}  // namespace db
