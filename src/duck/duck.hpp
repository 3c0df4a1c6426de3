// A thin RAII layer over DuckDB's C API. Every failure becomes duck::Error with
// the engine's own message text.
#pragma once
#include <duckdb.h>

#include "util/error.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace duck {

struct Error : std::runtime_error {
  explicit Error(const std::string& m) : std::runtime_error(m) {}
  kelvra::ExpectedMark mark_;
};

// A value bound to a "?" placeholder.
using Bind = std::variant<std::monostate, std::string, int64_t, double, bool>;

class Database {
 public:
  // path: a file or ":memory:". Extension auto-install and auto-load are always off.
  explicit Database(const std::string& path, const std::map<std::string, std::string>& config = {});
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  duckdb_database raw() const { return db_; }
  const std::string& path() const { return path_; }

 private:
  duckdb_database db_ = nullptr;
  std::string path_;
};

struct Value {
  enum class Kind { Null, Int, Float, Bool, Text } kind = Kind::Null;
  int64_t i = 0;
  double d = 0;
  std::string s;  // text, or the text form of any other kind

  bool is_null() const { return kind == Kind::Null; }
};

// A fully read result.
class Result {
 public:
  Result() = default;
  size_t rows() const { return rows_; }
  size_t cols() const { return names_.size(); }
  const std::string& name(size_t c) const { return names_.at(c); }
  const Value& at(size_t r, size_t c) const { return cells_.at(r * names_.size() + c); }
  bool is_null(size_t r, size_t c) const { return at(r, c).is_null(); }
  // Text form; NULL as "".
  const std::string& text(size_t r, size_t c) const { return at(r, c).s; }
  // Integer form: ints as is, floats truncated, text parsed; NULL or unreadable as 0.
  int64_t i64(size_t r, size_t c) const;
  double f64(size_t r, size_t c) const;
  std::optional<std::string> opt_text(size_t r, size_t c) const {
    const Value& v = at(r, c);
    if (v.is_null()) return std::nullopt;
    return v.s;
  }
  size_t changed() const { return changed_; }

 private:
  friend class Connection;
  friend class Prepared;
  static Result take(duckdb_result& res);
  std::vector<std::string> names_;
  std::vector<Value> cells_;
  size_t rows_ = 0;
  size_t changed_ = 0;
};

class Prepared;

class Connection {
 public:
  explicit Connection(Database& db);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs one or more statements; the last one's result is returned.
  Result query(const std::string& sql);
  void exec(const std::string& sql) { (void)query(sql); }
  // One statement with "?" values.
  Result query(const std::string& sql, const std::vector<Bind>& binds);
  Prepared prepare(const std::string& sql);
  duckdb_connection raw() const { return con_; }
  void interrupt() { duckdb_interrupt(con_); }

 private:
  duckdb_connection con_ = nullptr;
};

class Prepared {
 public:
  Prepared(Connection& con, const std::string& sql);
  ~Prepared();
  Prepared(Prepared&& o) noexcept : st_(o.st_) { o.st_ = nullptr; }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  size_t params() const { return duckdb_nparams(st_); }
  // Indexes start at 1, as in SQL.
  void bind(size_t idx, const Bind& v);
  void bind_all(const std::vector<Bind>& binds);
  void clear();
  Result run();
  duckdb_prepared_statement raw() const { return st_; }

 private:
  duckdb_prepared_statement st_ = nullptr;
};

// Rows straight into a table, far faster than INSERT text.
class Appender {
 public:
  // catalog: "" for the database itself; "temp" reaches a temporary table even where the database is read-only.
  Appender(
      Connection& con, const std::string& table, const std::string& schema = "main", const std::string& catalog = "");
  ~Appender();  // closes; errors at this point are dropped, call close() to see them
  Appender(const Appender&) = delete;
  Appender& operator=(const Appender&) = delete;

  void text(std::string_view v);
  void null();
  void i64(int64_t v);
  void f64(double v);
  void end_row();
  void flush();
  void close();

 private:
  [[noreturn]] void fail();
  duckdb_appender ap_ = nullptr;
};

// BEGIN TRANSACTION … COMMIT; rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& con);
  ~Transaction();
  void commit();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  Connection& con_;
  bool open_ = true;
};

}  // namespace duck
