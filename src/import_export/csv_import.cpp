// The one way rows from a CSV file become a table: DuckDB's reader fills the
// final table, whose row ids and display orders are numbered after it.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <vector>

#include "db/db_inner.hpp"
#include "db/drop_quietly.hpp"
#include "db/sql.hpp"
#include "import_export/csv.hpp"
#include "import_export/csv_source.hpp"
#include "util/ascii.hpp"
#include "util/error.hpp"
#include "util/phases.hpp"
#include "util/utf8.hpp"

namespace db {

std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

// Blank lines before the header: the reader would take the first of them as
// the header line. Compressed files are left to the reader.
size_t leading_blank_lines(const std::string& path) {
  if (path.size() >= 3 && (path.ends_with(".gz") || path.ends_with(".zst"))) return 0;
  std::ifstream in(path, std::ios::binary);
  size_t n = 0;
  std::string line;
  while (n < 1000 && std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) return n;
    ++n;
  }
  return 0;  // nothing but blank lines: the reader's own answer stands
}

std::string grouped(const std::string& digits) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// The reader's message, with its option dump, made into one sentence.
std::string reader_refusal(const std::string& what) {
  static const std::string head = "This file can't be read as CSV";
  if (what.find("Invalid unicode") != std::string::npos || what.find("invalid unicode") != std::string::npos ||
      what.find("UTF-8") != std::string::npos)
    return head + ": it isn't UTF-8, UTF-16 or Latin-1 text.";
  std::smatch m;
  std::string line;
  if (std::regex_search(what, m, std::regex("on Line: ?([0-9]+)"))) line = grouped(m[1].str());
  if (std::regex_search(what, m, std::regex("Expected Number of Columns: ?([0-9]+) Found: ?([0-9]+)")) && !line.empty())
    return head + ": line " + line + " has " + m[2].str() + " values where the header has " + m[1].str() + ".";
  if (what.find("unterminated quote") != std::string::npos || what.find("Unterminated quote") != std::string::npos)
    return head + (line.empty() ? "" : ": line " + line) + (line.empty() ? ": " : " ") +
           "opens a quoted value that never ends.";
  if (!line.empty()) return head + ": line " + line + " doesn't fit the rest of the file.";
  return head + ".";
}

// What reading the file as the standard quoting reads it (a quote opens a
// value only at its start, "" is a quote inside one, any usual delimiter)
// finds: the line where a quoted value opens that the file never closes, and
// the first line whose record is longer than `longest` bytes. The sniffer
// meets the first with no dialect and reads it as one column of raw lines;
// for the second the engine names the wrong line.
struct RecordScan {
  std::optional<size_t> unclosed, too_long;
};

RecordScan scan_records(const std::string& path, uint64_t longest) {
  RecordScan out;
  if (path.ends_with(".gz") || path.ends_with(".zst")) return out;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 20);
  bool in_quote = false, after_quote = false, field_start = true;
  size_t line = 1, opened = 0, record_line = 1;
  uint64_t record_bytes = 0;
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    const size_t n = static_cast<size_t>(in.gcount());
    for (size_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (!out.too_long && ++record_bytes > longest) out.too_long = record_line;
      if (after_quote) {
        after_quote = false;
        if (c == '"') continue;  // a doubled quote inside the value
        in_quote = false;
      }
      if (in_quote) {
        if (c == '"') after_quote = true;
        else if (c == '\n') ++line;
        continue;
      }
      if (c == '"' && field_start) {
        in_quote = true;
        opened = line;
        field_start = false;
        continue;
      }
      if (c == '\n') {
        ++line;
        record_line = line;
        record_bytes = 0;
      }
      field_start = c == ',' || c == ';' || c == '\t' || c == '|' || c == '\n' || c == '\r';
    }
  }
  if (in_quote && !after_quote) out.unclosed = opened;
  return out;
}

// The engine's own bound on one line of a file.
constexpr uint64_t kLongestLine = 2000000;

// Rows numbered per statement: whole row groups of the engine, 8 of them, or
// one in 33 of the table's (at most 32) on large tables. Each statement holds
// its rows' old and new numbers until it commits, which checkpoints, so its
// memory grows with its share; but each also checks every row group of the
// table and writes all their metadata again: on 100M rows, 8 row groups a
// statement cost 20 s beside the read's 70 and 16 cost 14 s; 24 bring the
// import within 1.2 times the bare read at 1.4 times its memory, 32 to 1.5.
int64_t number_slice(int64_t rows) {
  constexpr int64_t group = 122'880;
  return std::clamp<int64_t>(rows / group / 33, 8, 32) * group;
}

}  // namespace

DatasetInfo DbInner::import_csv_as(const std::filesystem::path& path, const std::string& name, bool internal) {
  const uint64_t n = ++seq;
  const std::string tbl = "t" + std::to_string(n);
  // Our own files never leave the dialect to the sniffer: a one-column file
  // of "a;b" values would otherwise come back as two columns.
  // Every line of our own files is full width, so they need no padding, which
  // the parallel reader refuses next to quoted line breaks.
  // Users' files are read with the standard double-quote quoting: the
  // sniffer only sees a sample, so a quote it missed there would split rows
  // or refuse the file further down.
  std::string options = internal ? ", all_varchar=true, header=true, delim=',', quote='\"', escape='\"'"
                                 : ", all_varchar=true, header=true, null_padding=true, quote='\"', escape='\"'";
  // A user's path is checked and read literally; ours are plain already.
  std::optional<CsvSource> user;
  kelvra::phases::Phase checked("path and blank-line checks");
  if (!internal) {
    user.emplace(path);
    if (size_t skip = leading_blank_lines(user->text())) options += ", skip=" + std::to_string(skip);
  }
  const std::string source = "read_csv_auto(" + sql_str(user ? user->text() : path.native()) + options;
  checked.stop();
  try {
    // The rows go straight into the final table (a copy through a second
    // table cost as much again), numbered afterwards by their storage
    // position, which is the file's order.
    kelvra::phases::Phase sniff("sniff the file");
    auto shape = conn->query("DESCRIBE SELECT * FROM " + source + ")");
    std::vector<std::string> cols;
    for (size_t i = 0; i < shape.rows(); ++i) cols.push_back(shape.text(i, 0));
    if (user && cols.size() == 1)
      if (auto line = scan_records(user->text(), UINT64_MAX).unclosed)
        throw kelvra::UserError("This file can't be read as CSV: line " + grouped(std::to_string(*line)) +
                                " opens a quoted value that never ends.");
    // Names that would meet the hidden columns or hide the row position.
    auto taken = [&](const std::string& c) {
      for (const auto& o : cols)
        if (kelvra::ascii_ieq(o, c)) return true;
      return kelvra::ascii_ieq(c, "__rid") || kelvra::ascii_ieq(c, "__ord");
    };
    std::vector<std::pair<std::string, std::string>> restore;  // aside → real name
    std::string defs = "__rid BIGINT, __ord DOUBLE";
    for (size_t i = 0; i < cols.size(); ++i) {
      std::string col = cols[i];
      if (kelvra::ascii_ieq(col, "__rid") || kelvra::ascii_ieq(col, "__ord")) {
        std::string base = col;
        for (int k = 1; taken(col); ++k) col = base + "_" + std::to_string(k);
        cols[i] = col;
      }
      if (kelvra::ascii_ieq(col, "rowid")) {
        std::string aside = "__kelvra_rowid_" + std::to_string(i);
        restore.emplace_back(aside, col);
        col = aside;
      }
      defs += ", " + qident(col) + " VARCHAR";
    }
    sniff.stop();
    kelvra::phases::Phase read("read into the table");
    conn->exec("CREATE TABLE " + qident(tbl) + " (" + defs + ")");
    // Zeros until numbered, not NULLs: a column once written NULL keeps "may
    // hold NULL" in the engine's statistics for good, and deep pages count by
    // storage position only where those show no order missing.
    const std::string fill = "INSERT INTO " + qident(tbl) + " SELECT 0, 0, * FROM " + source;
    // A padded file with quoted line breaks reads only serially; the engine
    // says so only after reading part of it, so a file seen to hold one goes
    // to the unpadded read at once.
    auto unpadded_or_serial = [&] {
      auto again = [&](const std::string& sql) {
        drop_quietly(*conn, tbl);
        conn->exec("CREATE TABLE " + qident(tbl) + " (" + defs + ")");
        conn->exec(sql);
      };
      // Where every line is full width, padding changes nothing: read in
      // parallel unpadded, in the dialect the padded sniff found, first.
      std::optional<std::string> unpadded;
      const std::string padded = ", null_padding=true";
      if (const size_t at = options.find(padded); at != std::string::npos) {
        const std::string plain = options.substr(0, at) + options.substr(at + padded.size());
        try {
          auto sniffed = conn->query("SELECT Delimiter FROM sniff_csv(" + sql_str(user->text()) + options + ")");
          if (sniffed.rows() == 1 && !sniffed.is_null(0, 0))
            unpadded = "INSERT INTO " + qident(tbl) + " SELECT 0, 0, * FROM read_csv_auto(" + sql_str(user->text()) +
                       plain + ", delim=" + sql_str(sniffed.text(0, 0)) + ")";
        } catch (const duck::Error&) {
        }
      }
      read.stop();
      bool done = false;
      if (unpadded) {
        kelvra::phases::Phase plain_read("read unpadded in parallel");
        try {
          again(*unpadded);
          done = true;
        } catch (const duck::Error&) {
          // A short line: only the padded read takes it.
        }
      }
      if (!done) {
        kelvra::phases::Phase serial("read padded serially");
        again(fill + ", parallel=false)");
      }
    };
    if (user && user->quoted_line_break()) {
      unpadded_or_serial();
    } else {
      try {
        conn->exec(fill + ")");
      } catch (const duck::Error& e) {
        if (internal || std::string(e.what()).find("parallel=false") == std::string::npos) throw;
        unpadded_or_serial();
      }
    }
    // Numbered in slices of whole row groups, each its own statement: one
    // UPDATE of every row holds the old values of all of them in memory at once.
    // A range of row ids is found by row group; "rowid < n" reads every row.
    read.stop();
    kelvra::phases::Phase numbering("__rid/__ord numbering");
    const int64_t rows = conn->query("SELECT count(*) FROM " + qident(tbl)).i64(0, 0);
    const int64_t slice = number_slice(rows);
    for (int64_t from = 0; from < rows; from += slice)
      conn->exec("UPDATE " + qident(tbl) + " SET __rid = rowid + 1, __ord = rowid + 1 WHERE rowid BETWEEN " +
                 std::to_string(from) + " AND " + std::to_string(from + slice - 1));
    for (const auto& [aside, real] : restore)
      conn->exec("ALTER TABLE " + qident(tbl) + " RENAME COLUMN " + qident(aside) + " TO " + qident(real));
  } catch (const duck::Error& e) {
    drop_quietly(*conn, tbl);
    if (!internal) {
      // The engine's own text stays in the log; the user gets the sentence.
      std::fprintf(stderr, "[kelvra] CSV reader refused a file: %s\n", e.what());
      if (std::string(e.what()).find("Maximum line size") != std::string::npos) {
        const auto line = scan_records(user->text(), kLongestLine).too_long;
        throw kelvra::UserError("This file can't be read as CSV: " +
                                (line ? "line " + grouped(std::to_string(*line)) : std::string("a line")) +
                                " is longer than 2 MB, the most one line can hold.");
      }
      throw kelvra::UserError(reader_refusal(e.what()));
    }
    throw kelvra::UserError(std::string("Could not read this file: ") + e.what());
  }
  kelvra::phases::Phase adopt("columns, count and table list");
  DatasetInfo info = adopt_table(*this, n, tbl, name);
  // Numbered by position just now: the first pages and exports need no check of its order.
  note_stored_in_order(tbl);
  return info;
}

}  // namespace db
