// Dialect marks: a function the engine calls on each vector of a column's
// values, passing them on untouched and noting whether any holds a dialect
// character; and a quick look for one in a written file.
#include "import_export/dialect_marks.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace db {

namespace {

using Flags = std::vector<std::atomic<bool>>;

// Live exports by number: the SQL names them by it.
struct Live {
  std::mutex m;
  std::map<int64_t, std::shared_ptr<Flags>> of;
  int64_t next = 0;
};

Live& live() {
  static Live* l = new Live;  // never destroyed: exports may end during exit
  return *l;
}

// Eight bytes at a time: a byte equal to ch leaves a zero byte after the xor,
// which the borrow test finds exactly (any false marks sit above a true one).
bool word_holds_dialect(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  auto has = [&](unsigned char ch) {
    const uint64_t x = w ^ (kOnes * ch);
    return (x - kOnes) & ~x & kHighs;
  };
  return (has(';') | has('|') | has('\t') | has('\'')) != 0;
}

// The first n < 8 bytes at p in a word, the rest zero (no dialect character).
uint64_t head_word(const char* p, size_t n) {
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  return w;
}

// A text in the engine's layout: up to 12 bytes inline, else behind a pointer.
bool holds_dialect(const duckdb_string_t& s) {
  const uint32_t n = s.value.inlined.length;
  const char* p = n <= 12 ? s.value.inlined.inlined : s.value.pointer.ptr;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (word_holds_dialect(w)) return true;
  }
  return i < n && word_holds_dialect(head_word(p + i, n - i));
}

void note_rows(duckdb_function_info info, duckdb_data_chunk input, duckdb_vector output) {
  duckdb_vector values = duckdb_data_chunk_get_vector(input, 2);
  duckdb_vector_reference_vector(output, values);
  const idx_t n = duckdb_data_chunk_get_size(input);
  if (n == 0) return;
  const auto number = static_cast<const int64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(input, 0)))[0];
  const auto col = static_cast<const int64_t*>(duckdb_vector_get_data(duckdb_data_chunk_get_vector(input, 1)))[0];
  std::shared_ptr<Flags> flags;
  {
    auto& l = live();
    std::lock_guard lk(l.m);
    auto it = l.of.find(number);
    if (it == l.of.end()) return duckdb_scalar_function_set_error(info, "no such export");
    flags = it->second;
  }
  if (col < 0 || static_cast<size_t>(col) >= flags->size())
    return duckdb_scalar_function_set_error(info, "no such column");
  std::atomic<bool>& flag = (*flags)[static_cast<size_t>(col)];
  if (flag.load(std::memory_order_relaxed)) return;  // one is enough
  auto* texts = static_cast<duckdb_string_t*>(duckdb_vector_get_data(values));
  uint64_t* valid = duckdb_vector_get_validity(values);
  for (idx_t i = 0; i < n; ++i) {
    if (valid && !duckdb_validity_row_is_valid(valid, i)) continue;
    if (holds_dialect(texts[i])) {
      flag.store(true, std::memory_order_relaxed);
      return;
    }
  }
}

// Sixteen bytes at a time, as the compiler's vectors (plain SSE2 here).
using Bytes16 = unsigned char __attribute__((vector_size(16)));

bool block_holds_dialect(const unsigned char* p) {
  Bytes16 a, b;
  std::memcpy(&a, p, 16);
  std::memcpy(&b, p + 16, 16);
  auto hits = [](Bytes16 v) { return (v == ';') | (v == '|') | (v == '\t') | (v == '\''); };
  const auto m = hits(a) | hits(b);
  uint64_t halves[2];
  std::memcpy(halves, &m, 16);
  return (halves[0] | halves[1]) != 0;
}

bool is_dialect(unsigned char ch) { return ch == ';' || ch == '|' || ch == '\t' || ch == '\''; }

// Does a byte of [from, to) of the file equal a dialect character? With
// header, the first record is passed over (a quoted name may hold a line
// end). True too when the file can't be read; stops when another part found one.
bool part_holds_dialect(int fd, off_t from, off_t to, bool header, std::atomic<bool>& stop) {
  std::vector<unsigned char> buf(size_t(1) << 20);
  bool quoted = false;
  while (from < to && !stop.load(std::memory_order_relaxed)) {
    const ssize_t got = ::pread(fd, buf.data(), size_t(std::min<off_t>(off_t(buf.size()), to - from)), from);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return true;
    if (got == 0) return false;  // shorter than it was: nothing more to read
    from += got;
    const unsigned char* p = buf.data();
    size_t n = size_t(got), i = 0;
    for (; header && i < n; ++i) {
      if (p[i] == '"') quoted = !quoted;
      else if (p[i] == '\n' && !quoted) header = false;
    }
    for (; i + 32 <= n; i += 32)
      if (block_holds_dialect(p + i)) return true;
    for (; i < n; ++i)
      if (is_dialect(p[i])) return true;
  }
  return false;
}

}  // namespace

bool values_may_hold_dialect(const std::filesystem::path& file, off_t split_from) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // unread: the exact notes decide
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return true;
  }
  // Read once, front to back: the widest read-ahead.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::atomic<bool> stop{false};
  bool found = false;
  try {
    if (st.st_size < split_from) {
      found = part_holds_dialect(fd, 0, st.st_size, true, stop);
    } else {
      // A big file in two halves at once, as the engine wrote it on two
      // threads. Should the header run past the middle, its names only send
      // the export to the exact notes.
      const off_t mid = st.st_size / 2;
      auto later = std::async(std::launch::async, [&] {
        const bool got = part_holds_dialect(fd, mid, st.st_size, false, stop);
        if (got) stop = true;
        return got;
      });
      found = part_holds_dialect(fd, 0, mid, true, stop);
      if (found) stop = true;
      found = later.get() || found;
    }
  } catch (const std::exception&) {
    found = true;  // no memory or no thread for the look: the exact notes decide
  }
  ::close(fd);
  return found;
}

DialectMarks::DialectMarks(duck::Connection& c, size_t columns) {
  duckdb_scalar_function f = duckdb_create_scalar_function();
  duckdb_scalar_function_set_name(f, "__kelvra_note_dialect");
  duckdb_logical_type big = duckdb_create_logical_type(DUCKDB_TYPE_BIGINT);
  duckdb_logical_type text = duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
  duckdb_scalar_function_add_parameter(f, big);
  duckdb_scalar_function_add_parameter(f, big);
  duckdb_scalar_function_add_parameter(f, text);
  duckdb_scalar_function_set_return_type(f, text);
  duckdb_destroy_logical_type(&big);
  duckdb_destroy_logical_type(&text);
  // Called for its notes: never folded away or shared between columns.
  duckdb_scalar_function_set_volatile(f);
  duckdb_scalar_function_set_special_handling(f);
  duckdb_scalar_function_set_function(f, note_rows);
  duckdb_register_scalar_function(c.raw(), f);  // once per database; again only fails
  duckdb_destroy_scalar_function(&f);
  auto& l = live();
  std::lock_guard lk(l.m);
  number_ = l.next++;
  l.of.emplace(number_, std::make_shared<Flags>(columns));
}

DialectMarks::~DialectMarks() {
  auto& l = live();
  std::lock_guard lk(l.m);
  l.of.erase(number_);
}

std::string DialectMarks::note(size_t col, const std::string& expr) const {
  return "__kelvra_note_dialect(" + std::to_string(number_) + ", " + std::to_string(col) + ", CAST(" + expr +
         " AS VARCHAR))";
}

bool DialectMarks::marked(size_t col) const {
  auto& l = live();
  std::lock_guard lk(l.m);
  auto it = l.of.find(number_);
  return it != l.of.end() && col < it->second->size() && (*it->second)[col].load();
}

}  // namespace db
