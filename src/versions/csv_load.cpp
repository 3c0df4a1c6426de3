// Our own CSV text into a table: a private temporary file, the dialect stated, rows numbered by position.
#include "versions/csv_load.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "db/sql.hpp"
#include "duck/duck.hpp"
#include "util/error.hpp"
#include "util/ascii.hpp"
#include "db/drop_quietly.hpp"

namespace db {

std::atomic<uint64_t> PULL_TMP{0};

namespace fs = std::filesystem;

PrivateTempFile::PrivateTempFile(const std::string& file_name) {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  // read_csv globs its path: a base with glob characters falls back to /tmp.
  if (ec || base.native().find_first_of("*?[{") != std::string::npos) base = "/tmp";
  std::string tmpl = (base / "kelvra-XXXXXX").native();
  if (!mkdtemp(tmpl.data())) fail();
  dir_ = tmpl;
  path_ = dir_ / file_name;
}

PrivateTempFile::~PrivateTempFile() {
  std::error_code ec;
  fs::remove(path_, ec);
  fs::remove(dir_, ec);
}

void PrivateTempFile::write(const std::string& text) {
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail();
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      errno = e;
      fail();
    }
    done += static_cast<size_t>(w);
  }
  if (::close(fd) != 0) fail();
}

void PrivateTempFile::fail() {
  throw kelvra::UserError(std::string("Could not write a temporary file: ") + std::strerror(errno));
}

namespace {

// The sniffer never chooses for our own text: a one-column "a;b" table would
// come back as two columns.
std::string source(const fs::path& p, bool serial) {
  return "read_csv(" + sql_str(p.native()) +
         ", all_varchar=true, header=true, null_padding=true, delim=',', quote='\"', escape='\"'" +
         std::string(serial ? ", parallel=false" : "") + ")";
}

// Runs f with the parallel reader, then once more serially when the engine
// asks for it (padded lines next to quoted line breaks read only serially).
template <class F>
auto with_reader(F&& f) {
  try {
    return f(false);
  } catch (const duck::Error& e) {
    if (std::string(e.what()).find("parallel=false") == std::string::npos) throw;
  }
  return f(true);
}

}  // namespace

void load_csv_text(duck::Connection& c, const std::string& text, const std::string& file_name, const std::string& tbl,
    bool replace, bool work) {
  if (replace) c.exec("DROP TABLE IF EXISTS " + qident(tbl));
  // A work table an older run left in the file would stand beside the temporary one.
  if (replace && work) c.exec("DROP TABLE IF EXISTS " + qident(tbl));
  // Nothing to read (a table file the snapshot lacks): a table without columns.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    c.exec(std::string(work ? "CREATE TEMP TABLE " : "CREATE TABLE ") + qident(tbl) + " (__rid BIGINT, __ord DOUBLE)");
    return;
  }
  PrivateTempFile file(file_name);
  file.write(text);
  with_reader([&](bool serial) {
    const std::string src = source(file.path(), serial);
    auto shape = c.query("DESCRIBE SELECT * FROM " + src);
    std::vector<std::string> cols;
    for (size_t i = 0; i < shape.rows(); ++i) cols.push_back(shape.text(i, 0));
    auto taken = [&](const std::string& n) {
      for (const auto& o : cols)
        if (kelvra::ascii_ieq(o, n)) return true;
      return kelvra::ascii_ieq(n, "__rid") || kelvra::ascii_ieq(n, "__ord");
    };
    // A column called "rowid" is set aside while rows are numbered, so the
    // numbering reads the row position and not that column.
    std::vector<std::pair<std::string, std::string>> restore;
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
    try {
      c.exec(std::string(work ? "CREATE TEMP TABLE " : "CREATE TABLE ") + qident(tbl) + " (" + defs + ")");
      // Zeros before the numbering, as an import fills them: NULLs would stay
      // in the engine's statistics. Work tables are never numbered.
      c.exec("INSERT INTO " + qident(tbl) + " SELECT " + (work ? "NULL, NULL" : "0, 0") + ", * FROM " + src);
      if (!work) c.exec("UPDATE " + qident(tbl) + " SET __rid = rowid + 1, __ord = rowid + 1");
      for (const auto& [aside, real] : restore)
        c.exec("ALTER TABLE " + qident(tbl) + " RENAME COLUMN " + qident(aside) + " TO " + qident(real));
    } catch (...) {
      drop_quietly(c, tbl);
      throw;
    }
    return 0;
  });
}

uint64_t count_csv_text(duck::Connection& c, const std::string& text, const std::string& file_name) {
  PrivateTempFile file(file_name);
  file.write(text);
  return with_reader([&](bool serial) {
    auto r = c.query("SELECT count(*) FROM " + source(file.path(), serial));
    const int64_t n = r.rows() ? r.i64(0, 0) : 0;
    return n > 0 ? static_cast<uint64_t>(n) : uint64_t{0};
  });
}

}  // namespace db
