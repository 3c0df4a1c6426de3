// Paths handed to DuckDB's CSV reader and writer. The engine globs a reader's
// path and reads URLs, and SQL text can't carry bytes that aren't UTF-8, so
// such paths are reached through a private link with a plain name.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace db {

// A private folder (0700) that is removed with everything in it.
class PrivateDir {
 public:
  PrivateDir();
  ~PrivateDir();
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// True when DuckDB would read the text as more than one plain local path.
bool needs_plain_link(const std::filesystem::path& p);

// A user's file for the CSV reader: refuses what is not a regular local file
// with "Could not read this file: …"; text() is a path DuckDB reads literally.
class CsvSource {
 public:
  explicit CsvSource(const std::filesystem::path& path);
  const std::string& text() const { return text_; }
  // A line break inside a quoted value was seen (UTF-8 and Windows-1252 text
  // read up to where its encoding showed; never for UTF-16 or compressed files).
  bool quoted_line_break() const { return quoted_break_; }

 private:
  bool quoted_break_ = false;
  std::unique_ptr<PrivateDir> link_dir_;
  std::string text_;
};

}  // namespace db
