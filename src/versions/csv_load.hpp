// Loading this program's own CSV text (a snapshot's or a review's table) into the workspace database.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace duck {
class Connection;
}

namespace db {

// A private folder (0700) holding one file (0600) made with O_EXCL and
// O_NOFOLLOW; both removed whatever happens. Throws kelvra::UserError
// "Could not write a temporary file: {}".
class PrivateTempFile {
 public:
  explicit PrivateTempFile(const std::string& file_name);
  ~PrivateTempFile();
  PrivateTempFile(const PrivateTempFile&) = delete;
  PrivateTempFile& operator=(const PrivateTempFile&) = delete;

  void write(const std::string& text);
  const std::filesystem::path& path() const { return path_; }

 private:
  [[noreturn]] static void fail();
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

// Keeps the names of pulled tables' temporary files unique across workspaces
// (team mode's take-in shares it).
extern std::atomic<uint64_t> PULL_TMP;

// Writes the text to a private temporary file named file_name and loads it as
// table tbl (replacing one of that name when replace is set): the dialect
// stated (",", '"' quoting and escaping, a header, every value text, short
// lines padded with NULL), a column called "rowid" kept as it is, and __rid
// and __ord numbering the rows by their position in the text. A work table
// that is only counted and joined (work true) is a temporary one, kept out of
// the database file, with both left NULL, which saves rewriting every row.
// Throws kelvra::UserError when the file cannot be written, duck::Error when
// the engine refuses the text (nothing of tbl is left then).
void load_csv_text(duck::Connection& c, const std::string& text, const std::string& file_name, const std::string& tbl,
    bool replace = false, bool work = false);

// The number of data lines the engine reads from the text, in the same dialect.
// Throws as load_csv_text does.
uint64_t count_csv_text(duck::Connection& c, const std::string& text, const std::string& file_name);

}  // namespace db
