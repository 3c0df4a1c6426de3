// A user's file written through a hidden sibling that is renamed over it only once complete.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace db {

class PrivateDir;

// The write goes to a hidden sibling in the target's own folder that replaces
// the target by rename only once it is complete, so a failed write never
// touches an earlier file. Writers of every user-named file share it.
//
// The target is checked before anything is written: "~" is the home folder,
// links are followed (the file a link points at is written, the link kept),
// and what it finally names must be a regular file or nothing yet; a device,
// a pipe or a folder is refused. Failures are kelvra::UserError sentences
// that name the user's file, never the sibling.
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
  // The file that is finally written (links followed).
  const std::filesystem::path& target() const { return target_; }

  // Flushes the written sibling and renames it over the target.
  void commit();

  // A writer's failure as a sentence about the user's file: the sibling's
  // name in the text is replaced by the target's.
  std::string failure(const std::string& why) const;

 private:
  std::filesystem::path target_;
  std::filesystem::path tmp_;
  std::string sql_path_;
  std::unique_ptr<PrivateDir> link_dir_;
  bool done_ = false;
};

}  // namespace db
