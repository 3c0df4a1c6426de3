// A user's file written through a hidden sibling that is renamed over it only once complete.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace db {

class PrivateDir;

// The write goes to a hidden sibling that replaces the target by rename only
// once it is complete, so a failed write never touches an earlier file.
// Writers of every user-named file share it.
class SiblingFile {
 public:
  explicit SiblingFile(std::filesystem::path target);
  ~SiblingFile();
  SiblingFile(const SiblingFile&) = delete;
  SiblingFile& operator=(const SiblingFile&) = delete;

  // The file to write, as a path; sql_path() is the same file spelled so it
  // can stand in SQL text (DuckDB's writers read "~" and URLs).
  const std::filesystem::path& path() const { return tmp_; }
  const std::string& sql_path() const { return sql_path_; }
  const std::filesystem::path& target() const { return target_; }

  // Flushes the written sibling and renames it over the target.
  void commit();

 private:
  std::filesystem::path target_;
  std::filesystem::path tmp_;
  std::string sql_path_;
  std::unique_ptr<PrivateDir> link_dir_;
  bool done_ = false;
};

}  // namespace db
