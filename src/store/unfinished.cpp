// Marks of workspaces being made, and sweeping what a killed making left behind.
#include "store/unfinished.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "db/folders.hpp"
#include "util/leftovers.hpp"
#include "util/private_files.hpp"

namespace kelvra {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMaking = ".making-";

// ".ws12.making-345" → ws12 and 345.
bool read_mark(const std::string& name, std::string& id, pid_t& pid) {
  // In ".ws12.making-345" cut is 5: the digits checked are at 3 and 4, the pid starts at 5 + 8 =
  // 13, and the id is the 4 characters from 1, "ws12".
  const size_t cut = name.find(kMaking);
  if (name.size() < 4 || name[0] != '.' || name.compare(1, 2, "ws") != 0 || cut == std::string::npos) return false;
  if (!digits_in(name, 3, cut)) return false;
  auto p = pid_in(name, cut + std::strlen(kMaking), name.size());
  if (!p) return false;
  // Both outputs are written only after every check has passed, so a refused name leaves the
  // caller's values alone.
  id = name.substr(1, cut - 1);
  pid = *p;
  return true;
}

// Only a regular file of ours: never a link or another user's file.
void remove_own_file(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) ::unlink(p.c_str());
}

}  // namespace

MakingMark::MakingMark(const fs::path& account_folder, const std::string& id) {
  const fs::path dir = account_folder / "workspaces";
  // The folder must exist first: open with O_CREAT makes the file but no missing folder.
  private_dir(dir);
  mark_ = dir / ("." + id + kMaking + std::to_string(::getpid()));
  // The pid in the name lets a later sweep tell a running making from a dead one. O_NOFOLLOW keeps
  // a link of that name from being written through.
  const int fd = ::open(mark_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void MakingMark::done() { ::unlink(mark_.c_str()); }

void sweep_unfinished(const fs::path& account_folder, const AppStore& store) {
  const fs::path dir = account_folder / "workspaces";
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return;
  // The marks are gathered first and removed after the walk, because deleting entries during a
  // directory iteration may change what it yields.
  std::vector<std::pair<fs::path, std::string>> gone;  // mark, workspace id
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::string id;
    pid_t pid = 0;
    if (!read_mark(it->path().filename().native(), id, pid)) continue;
    // A mark with this process's own pid is kept too, since its workspace may still be in the
    // making.
    if (pid == ::getpid() || !process_gone(pid)) continue;
    gone.emplace_back(it->path(), id);
  }
  for (const auto& [mark, id] : gone) {
    const std::string file = "workspaces/" + id + ".duckdb";
    bool listed = false;
    // A making killed after the workspace was listed but before done() leaves a mark on a finished
    // workspace: its files stay and only the mark goes.
    for (const auto& w : store.workspaces)
      if (w.id == id || w.file == file) listed = true;
    if (!listed) {
      const fs::path db_file = account_folder / file;
      if (auto folder = db::marked_folder(db_file)) fs::remove_all(*folder, ec);
      remove_own_file(db_file);
      remove_own_file(dir / (id + ".duckdb.wal"));
    }
    ::unlink(mark.c_str());
  }
}

}  // namespace kelvra
