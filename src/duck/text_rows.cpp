// Rows of texts given to the engine as an Arrow stream: its scan hands each
// batch to a thread of its own, so the columns are compressed in parallel, and
// the batch numbers keep the rows in order.
#include "duck/text_rows.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace duck {

namespace {

// The Arrow C data interface, as the engine reads it.
struct ArrowSchema {
  // The member order and types here and in the two structs below are a binary layout shared with
  // the engine, so they cannot be reordered or trimmed.
  const char* format;
  const char* name;
  const char* metadata;
  int64_t flags;
  int64_t n_children;
  ArrowSchema** children;
  ArrowSchema* dictionary;
  void (*release)(ArrowSchema*);
  void* private_data;
};
struct ArrowArray {
  int64_t length;
  int64_t null_count;
  int64_t offset;
  int64_t n_buffers;
  int64_t n_children;
  const void** buffers;
  ArrowArray** children;
  ArrowArray* dictionary;
  void (*release)(ArrowArray*);
  void* private_data;
};
struct ArrowArrayStream {
  int (*get_schema)(ArrowArrayStream*, ArrowSchema*);
  int (*get_next)(ArrowArrayStream*, ArrowArray*);
  const char* (*get_last_error)(ArrowArrayStream*);
  void (*release)(ArrowArrayStream*);
  void* private_data;
};

// The Arrow flag bit for a column that may hold nulls; build_schema sets it on the two number
// columns as well.
constexpr int64_t kNullable = 2;

std::atomic<size_t> g_batch{122880};  // the engine's row group

// Backing store for the pointers a schema carries: names for the C strings, kids for the child
// structs, ptrs for the child array.
struct SchemaHold {
  std::vector<std::string> names;
  std::vector<ArrowSchema> kids;
  std::vector<ArrowSchema*> ptrs;
};

// The state of one insert, shared by the stream's callbacks. The rows are borrowed, and after
// build_schema only next changes, under m.
struct Source {
  const std::vector<std::vector<std::string>>* rows;
  size_t width;
  int64_t first;
  size_t batch;
  std::mutex m;
  size_t next = 0;
  SchemaHold schema;
};

// The engine asks for the schema several times and does not release every
// copy, so the copies point into the source, which outlives the statement.
void release_schema(ArrowSchema* s) { s->release = nullptr; }

// Made once, before the engine may ask from several threads.
void build_schema(Source& src) {
  SchemaHold& h = src.schema;
  const size_t n = src.width + 2;
  // Sized once, before any address is taken: growing a vector later would move the names and
  // children that the pointers below refer to.
  h.names.resize(n);
  h.kids.resize(n);
  h.ptrs.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // With a width of 3 there are five columns, c0 to c4, with the formats l, g, U, U, U.
    h.names[i] = "c" + std::to_string(i);
    // 64-bit offsets: a batch of long cells may pass 2 GiB.
    const char* format = i == 0 ? "l" : i == 1 ? "g" : "U";
    h.kids[i] =
        ArrowSchema{format, h.names[i].c_str(), nullptr, kNullable, 0, nullptr, nullptr, release_schema, nullptr};
    h.ptrs[i] = &h.kids[i];
  }
}

// The top level is a struct whose children are the columns. Each call fills the caller's struct
// but points it at the same children, so nothing is allocated or freed per copy.
int get_schema(ArrowArrayStream* st, ArrowSchema* out) {
  auto* src = static_cast<Source*>(st->private_data);
  *out = ArrowSchema{"+s", "", nullptr, 0, static_cast<int64_t>(src->schema.kids.size()), src->schema.ptrs.data(),
      nullptr, release_schema, nullptr};
  return 0;
}

// One text column in Arrow's large string layout: cell j is the bytes from offsets[j] up to
// offsets[j + 1], and a clear bit in valid makes it NULL.
struct Column {
  std::vector<uint8_t> valid;
  std::vector<int64_t> offsets;
  std::string bytes;
  const void* buffers[3];
};

// Owns all the memory one batch points into. It travels in the top array's private_data until
// release_batch deletes it.
struct BatchHold {
  std::vector<int64_t> ids;
  std::vector<double> ords;
  const void* id_buffers[2];
  const void* ord_buffers[2];
  const void* top_buffers[1] = {nullptr};
  std::vector<Column> cols;
  std::vector<ArrowArray> kids;
  std::vector<ArrowArray*> ptrs;
};

// Frees the whole batch at once. The struct passed in is not part of the hold, so it can still be
// marked after the delete.
void release_batch(ArrowArray* a) {
  delete static_cast<BatchHold*>(a->private_data);
  a->release = nullptr;
}
// A child's buffers belong to the hold, so this only marks it; freeing here would free them twice.
void release_child(ArrowArray* a) { a->release = nullptr; }

int get_next(ArrowArrayStream* st, ArrowArray* out) {
  auto* src = static_cast<Source*>(st->private_data);
  const auto& rows = *src->rows;
  size_t b, e;
  {
    std::lock_guard lk(src->m);
    b = src->next;
    // With 300000 rows and batches of 122880 the claims are 0 to 122880, to 245760 and to 300000;
    // the next call finds b equal to e and ends the stream. Only the claim needs the lock, as the
    // copying below reads the rows and writes to a hold of its own.
    e = std::min(rows.size(), b + src->batch);
    src->next = e;
  }
  if (b >= e) {
    out->release = nullptr;  // the end of the stream
    return 0;
  }
  const size_t n = e - b, w = src->width;
  auto h = std::make_unique<BatchHold>();
  h->ids.resize(n);
  h->ords.resize(n);
  for (size_t j = 0; j < n; ++j) {
    // The number comes from the row's place, not from when its batch is filled: with first 1000
    // and b 122880, j 5 gets 123885.
    h->ids[j] = src->first + static_cast<int64_t>(b + j);
    h->ords[j] = static_cast<double>(h->ids[j]);
  }
  // A null validity buffer is allowed because the array declares a null count of 0.
  h->id_buffers[0] = nullptr;
  h->id_buffers[1] = h->ids.data();
  h->ord_buffers[0] = nullptr;
  h->ord_buffers[1] = h->ords.data();
  // These are sized before addresses into them are stored, so the buffers and child pointers stay
  // valid as the columns are filled.
  h->cols.resize(w);
  h->kids.resize(w + 2);
  h->ptrs.resize(w + 2);
  h->kids[0] = ArrowArray{static_cast<int64_t>(n), 0, 0, 2, 0, h->id_buffers, nullptr, nullptr, release_child, nullptr};
  h->kids[1] =
      ArrowArray{static_cast<int64_t>(n), 0, 0, 2, 0, h->ord_buffers, nullptr, nullptr, release_child, nullptr};
  for (size_t c = 0; c < w; ++c) {
    Column& col = h->cols[c];
    // One bit per row, rounded up to whole bytes (10 rows take 2), and each cell starts as NULL.
    col.valid.assign((n + 7) / 8, 0);
    col.offsets.resize(n + 1);
    size_t total = 0;
    for (size_t j = 0; j < n; ++j)
      if (c < rows[b + j].size()) total += rows[b + j][c].size();
    col.bytes.reserve(total);
    int64_t nulls = 0;
    col.offsets[0] = 0;
    for (size_t j = 0; j < n; ++j) {
      const auto& r = rows[b + j];
      if (c < r.size() && !r[c].empty()) {
        // Bits count from the lowest: row 10 is bit 2 of byte 1.
        col.valid[j >> 3] = static_cast<uint8_t>(col.valid[j >> 3] | (1u << (j & 7)));
        col.bytes.append(r[c]);
      } else {
        ++nulls;
      }
      // Written for a NULL too, repeating the last offset: the cells "ab", "" and "c" give the
      // offsets 0, 2, 2, 3 and one null.
      col.offsets[j + 1] = static_cast<int64_t>(col.bytes.size());
    }
    // Taken after the column is full, since appending may move the bytes.
    col.buffers[0] = col.valid.data();
    col.buffers[1] = col.offsets.data();
    col.buffers[2] = col.bytes.data();
    h->kids[c + 2] =
        ArrowArray{static_cast<int64_t>(n), nulls, 0, 3, 0, col.buffers, nullptr, nullptr, release_child, nullptr};
  }
  for (size_t i = 0; i < w + 2; ++i) h->ptrs[i] = &h->kids[i];
  // Ownership leaves the unique_ptr here and passes to release_batch; until now a throw would have
  // freed the half-built batch.
  auto* raw = h.release();
  *out = ArrowArray{static_cast<int64_t>(n), 0, 0, 1, static_cast<int64_t>(w + 2), raw->top_buffers, raw->ptrs.data(),
      nullptr, release_batch, raw};
  return 0;
}

const char* last_error(ArrowArrayStream*) { return "reading the rows failed"; }
// The stream and its source live on the stack of insert_numbered_rows, so there is nothing to
// free.
void release_stream(ArrowArrayStream* s) { s->release = nullptr; }

// Well-formed UTF-8, at least as strict as the engine: no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool valid_utf8(const std::string& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t len;
    // Bounds for the second byte only, narrowed by the lead byte: E0 80 80 fails as overlong, ED
    // A0 80 as a surrogate. Leads C0, C1 and F5 upwards match no case.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return false;
    // A sequence cut off by the end of the text fails here, before its missing bytes are read.
    if (static_cast<size_t>(end - p) < len) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (size_t k = 2; k < len; ++k)
      if (p[k] < 0x80 || p[k] > 0xBF) return false;
    p += len;
  }
  return true;
}

}  // namespace

void append_numbered_rows(Connection& con, const std::string& table, const std::vector<std::vector<std::string>>& rows,
    size_t width, int64_t first) {
  Appender ap(con, table);
  int64_t k = first;
  for (const auto& r : rows) {
    ap.i64(k);
    ap.f64(static_cast<double>(k));
    ++k;
    // Cells past width are dropped and short rows are padded with NULL, exactly as get_next does.
    for (size_t i = 0; i < width; ++i) {
      if (i < r.size() && !r[i].empty()) ap.text(r[i]);
      else ap.null();
    }
    ap.end_row();
  }
  ap.close();
}

// At least 1: with a batch of 0, get_next would claim an empty range and end the stream at once.
void set_text_rows_batch(size_t rows) { g_batch = std::max<size_t>(rows, 1); }
size_t text_rows_batch() { return g_batch.load(); }

bool insert_numbered_rows(Connection& con, const std::string& table, const std::vector<std::vector<std::string>>& rows,
    size_t width, int64_t first) {
  // Read once, so the threshold and the batches agree even if the setting changes meanwhile.
  const size_t batch = g_batch.load();
  if (rows.size() < 2 * batch) return false;
  // Checked before the view exists or a row is written, so answering false leaves nothing behind.
  // Cells past width are not sent and so not checked.
  for (const auto& r : rows)
    for (size_t i = 0; i < r.size() && i < width; ++i)
      if (!valid_utf8(r[i])) return false;
  Source src{&rows, width, first, batch, {}, 0, {}};
  build_schema(src);
  ArrowArrayStream stream{get_schema, get_next, last_error, release_stream, &src};
  const std::string view = "__text_rows";
  // This registers a view over the stream; the rows are pulled when the INSERT below runs.
  if (duckdb_arrow_scan(con.raw(), view.c_str(), reinterpret_cast<duckdb_arrow_stream>(&stream)) != DuckDBSuccess)
    throw Error("the rows could not be read");
  try {
    std::string target = "\"";
    // Doubles inner quotes, so a"b becomes "a""b".
    for (char ch : table) target += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    con.exec("INSERT INTO " + target + "\" SELECT * FROM " + view);
  } catch (...) {
    // The view points at the stream on this stack, so it has to go on failure too. An error from
    // the drop is swallowed to let the insert's own error reach the caller.
    try {
      con.exec("DROP VIEW IF EXISTS " + view);
    } catch (const Error&) {
    }
    throw;
  }
  con.exec("DROP VIEW IF EXISTS " + view);
  return true;
}

}  // namespace duck
