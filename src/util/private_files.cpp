// 0700 folders and 0600 files: made so, and tightened where an older version left them open.
#include "util/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kelvra {

namespace fs = std::filesystem;

namespace {

// Sets exactly the mode `want`, but only on our own entry of the expected kind. lstat doesn't
// follow links, so a symbolic link matches neither kind and is left alone.
void tighten(const fs::path& p, mode_t want, bool dir) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return;
  if (dir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
  if (st.st_uid != ::geteuid() || (st.st_mode & 07777) == want) return;
  ::chmod(p.c_str(), want);
}

}  // namespace

void private_dir(const fs::path& dir) {
  if (dir.empty()) return;
  std::vector<fs::path> missing;
  // Climbs until something exists, collecting deepest first: for /a/b/c with only /a present,
  // `missing` is /a/b/c, /a/b. A relative path ends at the empty parent, and the root, being its
  // own parent, ends at the break.
  for (fs::path p = dir; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  // Reverse order makes parents before children. EEXIST is accepted because another process may
  // have made the folder since the lstat.
  for (auto it = missing.rbegin(); it != missing.rend(); ++it)
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return;
  tighten(dir, 0700, true);
}

void private_file(const fs::path& file) { tighten(file, 0600, false); }

void private_files_in(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    private_file(it->path());
  }
}

}  // namespace kelvra
