// Opening, querying, binding and appending through DuckDB's C API, and reading results as values.
#include "duck/duck.hpp"

#include <atomic>
#include <chrono>
#include <cctype>
#include <charconv>
#include <mutex>
#include <unordered_map>

#include "duck/statement_trace.hpp"
#include "duck/whole_transaction.hpp"
#include "duck/write_stamp.hpp"
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace duck {

// The clocks of a database that closes go with it (its handle's address may be reused).
static void forget_clocks(duckdb_database db);

// Opens the file at path, or a database in memory when path is empty or ":memory:". Each failure
// throws before the object exists, so the destructor doesn't run and what was made so far has to
// be freed here.
Database::Database(const std::string& path, const std::map<std::string, std::string>& config) : path_(path) {
  duckdb_config cfg = nullptr;
  if (duckdb_create_config(&cfg) != DuckDBSuccess) throw Error("could not create a DuckDB configuration");
  std::map<std::string, std::string> all = config;
  // Set after the copy, so these two values win over whatever the caller's map says.
  all["autoinstall_known_extensions"] = "false";
  all["autoload_known_extensions"] = "false";
  for (const auto& [k, v] : all) {
    if (duckdb_set_config(cfg, k.c_str(), v.c_str()) != DuckDBSuccess) {
      duckdb_destroy_config(&cfg);
      throw Error("unknown DuckDB setting " + k);
    }
  }
  char* err = nullptr;
  const char* p = path.empty() || path == ":memory:" ? nullptr : path.c_str();
  auto st = duckdb_open_ext(p, &db_, cfg, &err);
  // The configuration is needed only for the open call, so it is freed here once for both
  // outcomes.
  duckdb_destroy_config(&cfg);
  if (st != DuckDBSuccess) {
    // The message is copied first, because err is the engine's memory and is released on the next
    // line.
    std::string m = err ? err : "could not open the database";
    if (err) duckdb_free(err);
    throw Error(m);
  }
}

Database::~Database() {
  if (!db_) return;
  // Must come before the close: while the handle is open no other database can have its address,
  // so only this one's clocks are dropped.
  forget_clocks(db_);
  duckdb_close(&db_);
}

int64_t Result::i64(size_t r, size_t c) const {
  const Value& v = at(r, c);
  switch (v.kind) {
    case Value::Kind::Int:
    case Value::Kind::Bool: return v.i;
    // The cast cuts toward zero, so 2.9 gives 2 and -2.9 gives -2; NaN and the infinities give 0.
    case Value::Kind::Float: return std::isfinite(v.d) ? static_cast<int64_t>(v.d) : 0;
    case Value::Kind::Text: {
      int64_t out = 0;
      // Reads the leading digits and ignores what follows: "12abc" gives 12. Text that doesn't
      // start with a number, or whose number doesn't fit, leaves the 0.
      std::from_chars(v.s.data(), v.s.data() + v.s.size(), out);
      return out;
    }
    default: return 0;
  }
}

double Result::f64(size_t r, size_t c) const {
  const Value& v = at(r, c);
  switch (v.kind) {
    case Value::Kind::Int:
    case Value::Kind::Bool: return static_cast<double>(v.i);
    case Value::Kind::Float: return v.d;
    case Value::Kind::Text: return std::strtod(v.s.c_str(), nullptr);
    default: return 0;
  }
}

namespace {

std::string num_text(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[64];
  // Gives the shortest digits that read back as the same double, so 0.1 stays "0.1". to_chars
  // writes no ending NUL, hence the length from r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

std::string date_text(duckdb_date d) {
  auto s = duckdb_from_date(d);
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", (int)s.year, (int)s.month, (int)s.day);
  return b;
}

// Takes microseconds since 1970-01-01 00:00:00. 1500000 gives "1970-01-01 00:00:01.5", while a
// whole second gets no fraction.
std::string ts_text(int64_t micros) {
  duckdb_timestamp ts{micros};
  auto s = duckdb_from_timestamp(ts);
  char b[64];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", (int)s.date.year, (int)s.date.month, (int)s.date.day,
      (int)s.time.hour, (int)s.time.min, (int)s.time.sec);
  std::string out = b;
  if (s.time.micros) {
    // Padded to six digits so the place value is right: 500 microseconds is ".000500", then
    // ".0005" once the zeros go. The trimming stops at a digit because the fraction isn't zero
    // here.
    std::snprintf(b, sizeof b, ".%06d", (int)s.time.micros);
    out += b;
    while (out.back() == '0') out.pop_back();
  }
  return out;
}

std::string i128_text(duckdb_hugeint h) {
  __int128 v = (static_cast<__int128>(h.upper) << 64) | h.lower;
  // The digit loop below yields nothing for zero, so zero is answered here.
  if (v == 0) return "0";
  bool neg = v < 0;
  // Negated as an unsigned number, because the smallest signed 128-bit value has no positive
  // counterpart.
  unsigned __int128 u = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string s;
  while (u) {
    s.insert(s.begin(), char('0' + int(u % 10)));
    u /= 10;
  }
  return neg ? "-" + s : s;
}

// Writes an unscaled integer with its decimal point put in as text, so no digit is lost to a
// double. -5 at scale 2 becomes "5", is padded to "005", and ends as "-0.05".
std::string decimal_text(__int128 v, int scale) {
  bool neg = v < 0;
  unsigned __int128 u = neg ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  std::string s;
  // Runs at least once, so zero gives a digit: at scale 2 it ends as "0.00".
  do {
    s.insert(s.begin(), char('0' + int(u % 10)));
    u /= 10;
  } while (u);
  if (scale > 0) {
    while ((int)s.size() <= scale) s.insert(s.begin(), '0');
    // The padding left at least one digit before the point, so the position is inside the string
    // and the result never starts with ".".
    s.insert(s.end() - scale, '.');
  }
  return neg ? "-" + s : s;
}

void set_int(Value& v, int64_t x) {
  v.kind = Value::Kind::Int;
  v.i = x;
  v.s = std::to_string(x);
}

}  // namespace

// Copies all rows out of the engine's chunks into one flat row-by-row list, so the Result stays
// usable after the caller frees res. It doesn't free res itself; both callers do that, also when
// this throws.
Result Result::take(duckdb_result& res) {
  Result out;
  size_t ncol = duckdb_column_count(&res);
  out.changed_ = duckdb_rows_changed(&res);
  std::vector<duckdb_logical_type> types(ncol);
  std::vector<duckdb_type> ids(ncol);
  for (size_t c = 0; c < ncol; ++c) {
    out.names_.emplace_back(duckdb_column_name(&res, c));
    types[c] = duckdb_column_logical_type(&res, c);
    ids[c] = duckdb_get_type_id(types[c]);
  }
  std::string bad;
  for (;;) {
    duckdb_data_chunk chunk = duckdb_fetch_chunk(res);
    if (!chunk) break;
    size_t n = duckdb_data_chunk_get_size(chunk);
    size_t base = out.cells_.size();
    // New cells start as Null with empty text, so a NULL in the data needs no work beyond being
    // skipped.
    out.cells_.resize(base + n * ncol);
    for (size_t c = 0; c < ncol; ++c) {
      duckdb_vector vec = duckdb_data_chunk_get_vector(chunk, c);
      void* data = duckdb_vector_get_data(vec);
      uint64_t* valid = duckdb_vector_get_validity(vec);
      for (size_t r = 0; r < n; ++r) {
        // Cells lie row after row, as Result::at expects. With 3 columns and 2 rows already read,
        // base is 6, and row 1, column 2 of this chunk lands at 6 + 3 + 2 = 11.
        Value& v = out.cells_[base + r * ncol + c];
        // The engine may give no validity mask at all, which means that the column has no NULL in
        // this chunk.
        if (valid && !duckdb_validity_row_is_valid(valid, r)) continue;
        switch (ids[c]) {
          case DUCKDB_TYPE_VARCHAR:
          case DUCKDB_TYPE_BLOB: {
            auto* s = static_cast<duckdb_string_t*>(data) + r;
            v.kind = Value::Kind::Text;
            // Copied by length, so a zero byte inside a text or blob is kept.
            v.s.assign(duckdb_string_t_data(s), duckdb_string_t_length(*s));
            break;
          }
          case DUCKDB_TYPE_BOOLEAN:
            v.kind = Value::Kind::Bool;
            v.i = static_cast<bool*>(data)[r] ? 1 : 0;
            v.s = v.i ? "true" : "false";
            break;
          case DUCKDB_TYPE_TINYINT: set_int(v, static_cast<int8_t*>(data)[r]); break;
          case DUCKDB_TYPE_SMALLINT: set_int(v, static_cast<int16_t*>(data)[r]); break;
          case DUCKDB_TYPE_INTEGER: set_int(v, static_cast<int32_t*>(data)[r]); break;
          case DUCKDB_TYPE_BIGINT: set_int(v, static_cast<int64_t*>(data)[r]); break;
          case DUCKDB_TYPE_UTINYINT: set_int(v, static_cast<uint8_t*>(data)[r]); break;
          case DUCKDB_TYPE_USMALLINT: set_int(v, static_cast<uint16_t*>(data)[r]); break;
          case DUCKDB_TYPE_UINTEGER: set_int(v, static_cast<uint32_t*>(data)[r]); break;
          case DUCKDB_TYPE_UBIGINT: {
            uint64_t x = static_cast<uint64_t*>(data)[r];
            v.kind = Value::Kind::Int;
            // Above the int64 range the number wraps, so 18446744073709551615 gives -1 in i; the
            // text set next holds the true digits.
            v.i = static_cast<int64_t>(x);
            v.s = std::to_string(x);
            break;
          }
          case DUCKDB_TYPE_HUGEINT:
          case DUCKDB_TYPE_UHUGEINT: {
            auto h = static_cast<duckdb_hugeint*>(data)[r];
            __int128 x = (static_cast<__int128>(h.upper) << 64) | h.lower;
            v.s = i128_text(h);
            if (x >= INT64_MIN && x <= INT64_MAX) {
              v.kind = Value::Kind::Int;
              v.i = static_cast<int64_t>(x);
            } else {
              // Too wide for an int64, so the number is kept as a double, which may round; the
              // text still has every digit.
              v.kind = Value::Kind::Float;
              v.d = static_cast<double>(x);
            }
            break;
          }
          case DUCKDB_TYPE_FLOAT:
            v.kind = Value::Kind::Float;
            v.d = static_cast<float*>(data)[r];
            v.s = num_text(static_cast<float*>(data)[r]);
            break;
          case DUCKDB_TYPE_DOUBLE:
            v.kind = Value::Kind::Float;
            v.d = static_cast<double*>(data)[r];
            v.s = num_text(v.d);
            break;
          case DUCKDB_TYPE_DECIMAL: {
            int scale = duckdb_decimal_scale(types[c]);
            __int128 x = 0;
            // The engine stores a decimal as an unscaled integer whose size depends on the
            // column's width, so the data must be read with the matching type. 1234 at scale 2
            // gives 12.34 in d and "12.34" in s.
            switch (duckdb_decimal_internal_type(types[c])) {
              case DUCKDB_TYPE_SMALLINT: x = static_cast<int16_t*>(data)[r]; break;
              case DUCKDB_TYPE_INTEGER: x = static_cast<int32_t*>(data)[r]; break;
              case DUCKDB_TYPE_BIGINT: x = static_cast<int64_t*>(data)[r]; break;
              default: {
                auto h = static_cast<duckdb_hugeint*>(data)[r];
                x = (static_cast<__int128>(h.upper) << 64) | h.lower;
              }
            }
            v.kind = Value::Kind::Float;
            v.d = static_cast<double>(x) / std::pow(10.0, scale);
            v.s = decimal_text(x, scale);
            break;
          }
          case DUCKDB_TYPE_DATE:
            v.kind = Value::Kind::Text;
            v.s = date_text(static_cast<duckdb_date*>(data)[r]);
            break;
          case DUCKDB_TYPE_TIMESTAMP:
          case DUCKDB_TYPE_TIMESTAMP_TZ:
            v.kind = Value::Kind::Text;
            v.s = ts_text(static_cast<duckdb_timestamp*>(data)[r].micros);
            break;
          case DUCKDB_TYPE_TIMESTAMP_S:
            v.kind = Value::Kind::Text;
            // ts_text wants microseconds, so seconds are multiplied by 1000000, and milliseconds
            // below by 1000.
            v.s = ts_text(static_cast<int64_t*>(data)[r] * 1000000);
            break;
          case DUCKDB_TYPE_TIMESTAMP_MS:
            v.kind = Value::Kind::Text;
            v.s = ts_text(static_cast<int64_t*>(data)[r] * 1000);
            break;
          case DUCKDB_TYPE_SQLNULL: break;
          default:
            // Only noted here, because throwing inside the loop would leak the chunk and the
            // types. NULL cells were skipped above, so a column of such a type holding nothing but
            // NULL is accepted.
            if (bad.empty()) bad = out.names_[c];
            break;
        }
      }
    }
    out.rows_ += n;
    duckdb_destroy_data_chunk(&chunk);
  }
  // The types must live until the last chunk is read, since decimals take their scale and storage
  // type from them.
  for (auto& t : types) duckdb_destroy_logical_type(&t);
  if (!bad.empty()) throw Error("column " + bad + " has a type this reader does not take; cast it to VARCHAR");
  return out;
}

namespace {

// Write stamps live beside the handles: statements, prepared statements and
// appenders find their connection's stamp here.
using Names = std::vector<std::string>;

// What the Prepared constructor worked out about its statement, kept so that each run can count a
// write without scanning the text again.
struct PreparedStamp {
  duckdb_connection con;
  bool writes;
  Names names;  // the names a writing statement mentions
};

// The shared book of writes, one for the whole process. A connection's stamp moves when something
// is written through it; a table's clock belongs to the database and moves for a write through any
// of its connections. The keys are raw handles, whose addresses can be reused, so an entry has to
// leave before its handle is freed.
struct Stamps {
  // Guards all fields below. It can't be locked twice by one thread, so code that holds it calls
  // wrote_locked and not wrote or touch.
  std::mutex m;
  // One counter feeds stamps and clocks alike, so a number isn't handed out again for a later
  // event. It is raised before use, so the first number is 1.
  uint64_t next = 0;
  std::unordered_map<duckdb_connection, uint64_t> of;
  std::unordered_map<duckdb_connection, duckdb_database> db_of;
  std::unordered_map<duckdb_prepared_statement, PreparedStamp> prepared;
  // Maps an appender to its connection and the lower-case name of its table.
  std::unordered_map<duckdb_appender, std::pair<duckdb_connection, std::string>>
      appenders;  // only those into user tables
  // Per database, the clocks asked for, by lower-case table name.
  std::unordered_map<duckdb_database, std::unordered_map<std::string, std::shared_ptr<std::atomic<uint64_t>>>> clocks;
  // Callbacks for closing connections; they are added but not removed, so what they refer to must
  // outlive every connection.
  std::vector<std::function<void(duckdb_connection)>> closing;
};

Stamps& stamps() {
  static Stamps* s = new Stamps;  // never destroyed: connections may close during exit
  return *s;
}

// Moves the connection's stamp and leaves the table clocks as they are.
void touch(duckdb_connection con) {
  auto& s = stamps();
  std::lock_guard lk(s.m);
  s.of[con] = ++s.next;
}

// A write on the connection: its stamp moves, and so does the clock of every table it names.
void wrote_locked(Stamps& s, duckdb_connection con, const Names& names) {
  // With next at 7, a write naming "orders" sets both the connection's stamp and the clock of
  // "orders" to 8.
  s.of[con] = ++s.next;
  auto db = s.db_of.find(con);
  if (db == s.db_of.end()) return;
  auto book = s.clocks.find(db->second);
  if (book == s.clocks.end()) return;
  for (const auto& n : names) {
    // Only tables somebody asked about through table_clock have an entry; other names, keywords
    // among them, are passed over.
    auto c = book->second.find(n);
    if (c != book->second.end()) c->second->store(s.next);
  }
}

void wrote(duckdb_connection con, const Names& names) {
  auto& s = stamps();
  std::lock_guard lk(s.m);
  wrote_locked(s, con, names);
}

std::string lower(std::string_view v) {
  std::string out(v);
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// Every identifier a statement text mentions, quoted or bare, in lower case (the
// engine folds case either way); string literals and comments are skipped. Keywords
// come along: they name no table, so they move no clock.
Names names_in(std::string_view sql) {
  Names out;
  // Keeps each name once, in order of first sight. INSERT INTO "Sales" SELECT 'x' FROM b gives
  // insert, into, sales, select, from, b.
  auto add = [&](std::string n) {
    for (const auto& x : out)
      if (x == n) return;
    out.push_back(std::move(n));
  };
  for (size_t i = 0; i < sql.size();) {
    const char ch = sql[i];
    if (ch == '\'') {
      for (++i; i < sql.size(); ++i)
        if (sql[i] == '\'') {
          // A doubled quote stands for a quote inside the literal, so 'it''s' is skipped as one
          // piece. Ending at the first would read the rest as names.
          if (i + 1 < sql.size() && sql[i + 1] == '\'') {
            ++i;
            continue;
          }
          break;
        }
      // Steps over the closing quote. If the literal isn't closed, i is already at the end and one
      // more still stops the outer loop.
      ++i;
    } else if (ch == '"') {
      std::string n;
      for (++i; i < sql.size(); ++i) {
        if (sql[i] == '"') {
          if (i + 1 < sql.size() && sql[i + 1] == '"') {
            // The doubled quote goes into the name once, so "a""b" is added as a"b.
            n += '"';
            ++i;
            continue;
          }
          break;
        }
        n += sql[i];
      }
      ++i;
      add(lower(n));
    } else if (ch == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      i = sql.find('\n', i);
      if (i == std::string_view::npos) i = sql.size();
    } else if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_') {
      size_t j = i;
      while (j < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[j])) || sql[j] == '_')) ++j;
      add(lower(sql.substr(i, j - i)));
      i = j;
    } else {
      ++i;
    }
  }
  return out;
}

// One statement: nothing but white space and semicolons after its first ";".
bool single_statement(std::string_view sql) {
  // A semicolon inside a literal counts too, so SELECT ';x' is taken for more than one statement.
  // That errs toward counting a write, which costs a needless move of the stamp but hides no
  // change.
  size_t semi = sql.find(';');
  if (semi == std::string_view::npos) return true;
  return sql.find_first_not_of("; \t\r\n", semi) == std::string_view::npos;
}

// Does the text open with the name of an internal table: "__" first, quoted
// or not, and a table's name rather than a schema's ("__s".t is a user table)?
bool internal_name_first(std::string_view s) {
  size_t end = 0;
  if (!s.empty() && s[0] == '"') {
    for (size_t i = 1;;) {
      size_t q = s.find('"', i);
      if (q == std::string_view::npos) return false;
      if (q + 1 < s.size() && s[q + 1] == '"') {  // a doubled quote inside the name
        i = q + 2;
        continue;
      }
      end = q + 1;
      break;
    }
    // Looks just behind the opening quote; a name such as "_a" fails.
    if (s.substr(1, 2) != "__") return false;
  } else {
    if (s.substr(0, 2) != "__") return false;
    end = 2;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_')) ++end;
  }
  // A dot after the name, even past white space, makes it a schema: __audit (id) passes, __s.t
  // does not.
  size_t next = s.find_first_not_of(" \t\r\n", end);
  return next == std::string_view::npos || s[next] != '.';
}

// Statements that only fill, change, make or drop internal tables (settings,
// audit, recovery, id sets, scratch tables) or set internal session variables
// leave every user table as it was; so do opening and committing a
// transaction, whose writes counted as they ran (a rollback undoes them: it
// counts).
bool internal_only(std::string_view sql) {
  // A second statement could write to a user table, so a text with several is not judged by its
  // first words.
  if (!single_statement(sql)) return false;
  // Compared letter by letter, with capitals and single spaces. A statement spelled otherwise just
  // counts as a write.
  for (std::string_view p : {"INSERT INTO ", "UPDATE ", "DELETE FROM ", "CREATE OR REPLACE TEMP TABLE ",
           "DROP TABLE IF EXISTS ", "SET VARIABLE ", "RESET VARIABLE "})
    if (sql.substr(0, p.size()) == p) return internal_name_first(sql.substr(p.size()));
  return sql == "BEGIN TRANSACTION" || sql == "COMMIT";
}

// A copy of a query's rows out to a file, "COPY (…) TO …": the engine takes
// no statement but a query between the brackets, so no table changes.
bool copies_out(std::string_view sql, duckdb_statement_type type) {
  if (type != DUCKDB_STATEMENT_TYPE_COPY || !single_statement(sql)) return false;
  size_t at = sql.find_first_not_of(" \t\r\n");
  // Fewer than four characters can't hold the word, and the loop below would read past the end.
  if (at == std::string_view::npos || sql.size() - at < 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (std::toupper(static_cast<unsigned char>(sql[at + i])) != "COPY"[i]) return false;
  // COPY t FROM has a name here instead of a bracket, and so counts as a write.
  size_t open = sql.find_first_not_of(" \t\r\n", at + 4);
  return open != std::string_view::npos && sql[open] == '(';
}

// Is the text one SELECT? Asked only after it failed, whose result carries no
// statement type; a text that no longer prepares counts as a possible write.
bool failed_select(duckdb_connection con, const std::string& sql) {
  if (!single_statement(sql)) return false;
  duckdb_extracted_statements ex = nullptr;
  bool select = false;
  // The text is split and prepared but not run, so asking has no effect on the data.
  if (duckdb_extract_statements(con, sql.c_str(), &ex) == 1) {
    duckdb_prepared_statement st = nullptr;
    if (duckdb_prepare_extracted_statement(con, ex, 0, &st) == DuckDBSuccess)
      select = duckdb_prepared_statement_type(st) == DUCKDB_STATEMENT_TYPE_SELECT;
    // A statement that failed to prepare still has to be destroyed, as does a failed extraction
    // below.
    duckdb_destroy_prepare(&st);
  }
  duckdb_destroy_extracted(&ex);
  return select;
}

}  // namespace

static void forget_clocks(duckdb_database db) {
  auto& s = stamps();
  std::lock_guard lk(s.m);
  s.clocks.erase(db);
}

// Two equal readings for one connection mean that no write was counted on it in between. A
// connection without a stamp gets a fresh number, which later readings then repeat.
uint64_t write_stamp(duckdb_connection con) {
  auto& s = stamps();
  std::lock_guard lk(s.m);
  auto it = s.of.find(con);
  if (it != s.of.end()) return it->second;
  return s.of[con] = ++s.next;
}

TableClock table_clock(duckdb_connection con, const std::string& table) {
  auto& s = stamps();
  std::lock_guard lk(s.m);
  auto db = s.db_of.find(con);
  // A connection with no known database gets a clock of its own that isn't filed, so no write will
  // move it.
  if (db == s.db_of.end()) return std::make_shared<std::atomic<uint64_t>>(++s.next);
  // Filed by lower-case name alone, so "Orders" and "orders" share a clock, as do tables of one
  // name in different schemas.
  auto& c = s.clocks[db->second][lower(table)];
  // Starts at a fresh number rather than 0, so a clock made after a database was closed and
  // reopened can't repeat a value read earlier.
  if (!c) c = std::make_shared<std::atomic<uint64_t>>(++s.next);
  return c;
}

// The callback gets the handle of each connection that closes from now on, while it is still
// connected.
void on_disconnect(std::function<void(duckdb_connection)> f) {
  auto& s = stamps();
  std::lock_guard lk(s.m);
  s.closing.push_back(std::move(f));
}

Connection::Connection(Database& db) {
  if (duckdb_connect(db.raw(), &con_) != DuckDBSuccess) throw Error("could not connect to the database");
  touch(con_);  // a handle at a freed one's address starts afresh
  auto& s = stamps();
  // Locked only now, because touch above takes the same mutex and would block for good if this
  // thread held it.
  std::lock_guard lk(s.m);
  s.db_of[con_] = db.raw();
}

Connection::~Connection() {
  if (!con_) return;
  std::vector<std::function<void(duckdb_connection)>> closing;
  {
    auto& s = stamps();
    std::lock_guard lk(s.m);
    s.of.erase(con_);
    s.db_of.erase(con_);
    // The list is copied so the callbacks run without the lock; one that asks for a stamp would
    // otherwise deadlock.
    closing = s.closing;
  }
  // The callbacks come before the disconnect, so they can still use the handle. One that throws
  // ends the program, since a destructor may not let an exception out.
  for (auto& f : closing) f(con_);
  duckdb_disconnect(&con_);
}

namespace {

std::atomic<StatementTrace> g_trace{nullptr};

// Times the statement when a trace is set.
struct Traced {
  // A reference, so the text must outlive this object; both users hold it as a local inside the
  // call that received the text.
  const std::string& sql;
  // Read once, so a trace set or cleared during the statement doesn't affect it. It must be
  // declared before t0, whose starting value depends on it.
  StatementTrace trace = g_trace.load(std::memory_order_relaxed);
  std::chrono::steady_clock::time_point t0 =
      trace ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  ~Traced() {
    // Done in the destructor, so failing statements are timed as well, and the milliseconds
    // include reading the rows.
    if (trace) trace(sql, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
};

}  // namespace

void set_statement_trace(StatementTrace trace) { g_trace.store(trace); }

Result Connection::query(const std::string& sql) {
  Traced traced{sql};
  // When this says yes, the text is not sent to the engine from here and the caller gets an empty
  // result.
  if (folded_statement(con_, sql)) {
    if (sql == "ROLLBACK") touch(con_);  // the command's writes so far are undone
    return Result{};
  }
  duckdb_result res;
  if (duckdb_query(con_, sql.c_str(), &res) != DuckDBSuccess) {
    // Earlier statements of the text may have run; a lone SELECT wrote nothing.
    if (!failed_select(con_, sql)) wrote(con_, names_in(sql));
    const char* e = duckdb_result_error(&res);
    // The text belongs to res, so it is copied before res is destroyed.
    std::string m = e ? e : "query failed";
    duckdb_destroy_result(&res);
    throw Error(m);
  }
  // The type is that of the last statement only: "INSERT …; SELECT …" reports a SELECT. That is
  // why a SELECT is believed only when it stands alone. The write is counted before the rows are
  // read, so it stays counted if take throws.
  const duckdb_statement_type type = duckdb_result_statement_type(res);
  if (!(single_statement(sql) && type == DUCKDB_STATEMENT_TYPE_SELECT) && !internal_only(sql) && !copies_out(sql, type))
    wrote(con_, names_in(sql));
  try {
    Result out = Result::take(res);
    duckdb_destroy_result(&res);
    return out;
  } catch (...) {
    duckdb_destroy_result(&res);
    throw;
  }
}

Result Connection::query(const std::string& sql, const std::vector<Bind>& binds) {
  Traced traced{sql};
  // The prepared statement does its own counting of writes. It is gone when this returns, which is
  // fine because run has already copied the rows.
  Prepared p(*this, sql);
  p.bind_all(binds);
  return p.run();
}

Prepared Connection::prepare(const std::string& sql) { return Prepared(*this, sql); }

Prepared::Prepared(Connection& con, const std::string& sql) {
  if (duckdb_prepare(con.raw(), sql.c_str(), &st_) != DuckDBSuccess) {
    // A failed prepare still leaves a statement that holds the message, so the message is copied
    // before that is destroyed.
    const char* e = duckdb_prepare_error(st_);
    std::string m = e ? e : "could not prepare the statement";
    duckdb_destroy_prepare(&st_);
    throw Error(m);
  }
  const duckdb_statement_type type = duckdb_prepared_statement_type(st_);
  bool writes = type != DUCKDB_STATEMENT_TYPE_SELECT && !internal_only(sql) && !copies_out(sql, type);
  // Reading statements store no names, which spares them the scan.
  Names names = writes ? names_in(sql) : Names{};
  auto& s = stamps();
  std::lock_guard lk(s.m);
  // Filed under the engine's handle, not this object's address, so the entry stays right when a
  // Prepared is moved. The connection must outlive the statement.
  s.prepared[st_] = {con.raw(), writes, std::move(names)};
}

Prepared::~Prepared() {
  // Empty after a move; the object moved to now owns the handle and its entry.
  if (!st_) return;
  {
    auto& s = stamps();
    std::lock_guard lk(s.m);
    // Removed before the destroy, since a new statement may get the same address right after it.
    s.prepared.erase(st_);
  }
  duckdb_destroy_prepare(&st_);
}

void Prepared::bind(size_t idx, const Bind& v) {
  duckdb_state st = DuckDBSuccess;
  if (std::holds_alternative<std::monostate>(v)) {
    st = duckdb_bind_null(st_, idx);
  } else if (auto s = std::get_if<std::string>(&v)) {
    // The _length binder keeps a U+0000 instead of cutting the value there.
    st = duckdb_bind_varchar_length(st_, idx, s->data(), s->size());
  } else if (auto i = std::get_if<int64_t>(&v)) {
    st = duckdb_bind_int64(st_, idx, *i);
  } else if (auto d = std::get_if<double>(&v)) {
    st = duckdb_bind_double(st_, idx, *d);
  } else if (auto b = std::get_if<bool>(&v)) {
    st = duckdb_bind_boolean(st_, idx, *b);
  }
  if (st != DuckDBSuccess) {
    const char* e = duckdb_prepare_error(st_);
    throw Error(e ? e : "could not bind value " + std::to_string(idx));
  }
}

void Prepared::bind_all(const std::vector<Bind>& binds) {
  // The list counts from 0 and placeholders from 1, so binds[0] goes to the first "?".
  for (size_t i = 0; i < binds.size(); ++i) bind(i + 1, binds[i]);
}

void Prepared::clear() { duckdb_clear_bindings(st_); }

Result Prepared::run() {
  duckdb_result res;
  auto state = duckdb_execute_prepared(st_, &res);
  {
    auto& s = stamps();
    std::lock_guard lk(s.m);
    auto it = s.prepared.find(st_);
    // Counted before the outcome is checked, so a failed write moves the stamp too. The lock is
    // taken only after the engine is done, so a long statement doesn't hold up other threads.
    if (it != s.prepared.end() && it->second.writes) wrote_locked(s, it->second.con, it->second.names);
  }
  if (state != DuckDBSuccess) {
    const char* e = duckdb_result_error(&res);
    std::string m = e ? e : "query failed";
    duckdb_destroy_result(&res);
    throw Error(m);
  }
  try {
    Result out = Result::take(res);
    duckdb_destroy_result(&res);
    return out;
  } catch (...) {
    duckdb_destroy_result(&res);
    throw;
  }
}

namespace {

// Rows an appender adds reach its table as its buffer fills, flushes or closes.
void appended(duckdb_appender ap) {
  auto& s = stamps();
  std::lock_guard lk(s.m);
  auto it = s.appenders.find(ap);
  // Appenders into internal tables aren't in the book, so their rows move nothing.
  if (it != s.appenders.end()) wrote_locked(s, it->second.first, {it->second.second});
}

}  // namespace

Appender::Appender(Connection& con, const std::string& table, const std::string& schema, const std::string& catalog) {
  const duckdb_state made =
      catalog.empty() ? duckdb_appender_create(con.raw(), schema.c_str(), table.c_str(), &ap_)
                      : duckdb_appender_create_ext(con.raw(), catalog.c_str(), schema.c_str(), table.c_str(), &ap_);
  if (made != DuckDBSuccess) fail();
  // Names opening with "__" are internal tables and are left out, which matches how internal_only
  // treats statements.
  if (table.rfind("__", 0) != 0) {
    auto& s = stamps();
    std::lock_guard lk(s.m);
    s.appenders[ap_] = {con.raw(), lower(table)};
  }
}

Appender::~Appender() {
  if (!ap_) return;
  // Destroying the appender writes out the rows it still holds, so the write is counted while the
  // entry exists.
  appended(ap_);
  {
    auto& s = stamps();
    std::lock_guard lk(s.m);
    s.appenders.erase(ap_);
  }
  duckdb_appender_destroy(&ap_);
}

void Appender::fail() {
  // Creation can fail without giving an appender to ask, hence the check and the general text.
  const char* e = ap_ ? duckdb_appender_error(ap_) : nullptr;
  throw Error(e ? e : "appender failed");
}

void Appender::text(std::string_view v) {
  // Appended by length, so v needs no ending NUL and may contain one.
  if (duckdb_append_varchar_length(ap_, v.data(), v.size()) != DuckDBSuccess) fail();
}
void Appender::null() {
  if (duckdb_append_null(ap_) != DuckDBSuccess) fail();
}
void Appender::i64(int64_t v) {
  if (duckdb_append_int64(ap_, v) != DuckDBSuccess) fail();
}
void Appender::f64(double v) {
  if (duckdb_append_double(ap_, v) != DuckDBSuccess) fail();
}
void Appender::end_row() {
  if (duckdb_appender_end_row(ap_) != DuckDBSuccess) fail();
  // The engine may pass a full buffer on to the table when a row ends, so each row counts as a
  // write.
  appended(ap_);
}
void Appender::flush() {
  // Counted before, so a flush that fails partway is covered, and again after, so a stamp read
  // while the rows were landing is out of date too.
  appended(ap_);
  if (duckdb_appender_flush(ap_) != DuckDBSuccess) fail();
  appended(ap_);
}
void Appender::close() {
  if (!ap_) return;
  appended(ap_);
  // On failure ap_ is kept: fail reads its message and the destructor frees it later.
  if (duckdb_appender_close(ap_) != DuckDBSuccess) fail();
  appended(ap_);
  {
    auto& s = stamps();
    std::lock_guard lk(s.m);
    s.appenders.erase(ap_);
  }
  duckdb_appender_destroy(&ap_);
  // A second close and the destructor both see null and do nothing.
  ap_ = nullptr;
}

// If this throws, the object was never made, so no ROLLBACK follows. The exact wording matters
// here and in commit, because internal_only compares the whole text.
Transaction::Transaction(Connection& con) : con_(con) { con_.exec("BEGIN TRANSACTION"); }

Transaction::~Transaction() {
  if (open_) {
    try {
      // Errors are dropped, because this may run while another exception is on its way and a
      // second one would end the program.
      con_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  con_.exec("COMMIT");
  // Reached only when COMMIT succeeded; if it throws, open_ stays true and the destructor rolls
  // back.
  open_ = false;
}

}  // namespace duck
