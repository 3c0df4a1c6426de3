// The hidden sibling file that a user's file is written through and renamed from.
#include "import_export/sibling_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "import_export/csv_source.hpp"
#include "util/error.hpp"
#include "util/leftovers.hpp"
#include "util/user_path.hpp"
#include "util/utf8.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::quoted;
using kelvra::UserError;

namespace {

std::atomic<uint64_t> sibling_seq{0};

// Flushes a written file (or folder) to the disk; false when that failed.
bool sync_path(const fs::path& p, bool dir) {
  int fd = ::open(p.c_str(), (dir ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// The file a chain of links ends at (which need not exist yet); the path
// itself when it is no link.
fs::path follow_links(fs::path p, const fs::path& shown) {
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    if (hops == 40) throw UserError("Could not write " + quoted(shown) + ": " + kelvra::errno_words(ELOOP) + ".");
    std::error_code ec;
    fs::path to = fs::read_symlink(p, ec);
    if (ec) throw UserError("Could not write " + quoted(shown) + ": " + ec.message() + ".");
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
}

// Refuses a target that is anything but a regular file or nothing.
void check_target(const fs::path& real, const fs::path& shown) {
  struct stat st;
  if (::stat(real.c_str(), &st) != 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) return;  // the folder check says why
    throw UserError("Could not write " + quoted(shown) + ": " + kelvra::errno_words(e) + ".");
  }
  if (S_ISREG(st.st_mode)) return;
  if (S_ISDIR(st.st_mode)) throw UserError("Could not write " + quoted(shown) + ": it is a folder, not a file.");
  const char* what = S_ISFIFO(st.st_mode) ? "a pipe" : S_ISSOCK(st.st_mode) ? "a socket" : "a device";
  throw UserError(
      "Could not write " + quoted(shown) + ": it is " + what + ", not a file. Kelvra writes only to ordinary files.");
}

// The folder must exist and be one, before anything is made in it.
void check_folder(const fs::path& dir, const fs::path& shown) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR)
      throw UserError("Could not write " + quoted(shown) + ": the folder " + quoted(dir) + " doesn't exist.");
    throw UserError("Could not write " + quoted(shown) + ": " + kelvra::errno_words(e) + ".");
  }
  if (!S_ISDIR(st.st_mode))
    throw UserError("Could not write " + quoted(shown) + ": " + quoted(dir) + " is not a folder.");
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// ".{name}.kelvra-{pid}-{n}.tmp" of a writer that was killed before it could remove it.
void sweep_dead_siblings(const fs::path& dir) {
  kelvra::sweep_leftovers(dir, [](const std::string& name) -> std::optional<pid_t> {
    const std::string tail = ".tmp";
    if (name.size() < 2 || name[0] != '.' || name.size() <= tail.size() ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
      return std::nullopt;
    size_t mark = name.rfind(".kelvra-");
    if (mark == std::string::npos || mark == 0) return std::nullopt;
    size_t dash = name.find('-', mark + 8);
    if (dash == std::string::npos || !kelvra::digits_in(name, dash + 1, name.size() - tail.size())) return std::nullopt;
    return kelvra::pid_in(name, mark + 8, dash);
  });
}

}  // namespace

SiblingFile::SiblingFile(fs::path target) {
  const fs::path asked = kelvra::user_path(target);
  if (asked.empty()) throw UserError("Choose a file to write.");
  std::error_code ec;
  fs::path abs = fs::absolute(asked, ec);
  if (ec) throw UserError("Could not write " + quoted(asked) + ": " + ec.message() + ".");
  if (!abs.has_filename()) throw UserError("Could not write " + quoted(asked) + ": it is a folder, not a file.");
  // Replacing a link would cut it; write where it points instead.
  target_ = follow_links(abs, asked);
  check_target(target_, asked);
  fs::path dir = target_.parent_path();
  check_folder(dir, asked);
  sweep_dead_siblings(dir);
  const std::string base = "." + target_.filename().native() + ".kelvra-" + std::to_string(::getpid()) + "-";
  // The sibling is made here, exclusively and not through a link, so nothing
  // else is written through its name; the mode is what a new file gets, as it
  // becomes the user's file. An unwritable folder shows at once.
  for (int tries = 0;; ++tries) {
    tmp_ = dir / (base + std::to_string(sibling_seq.fetch_add(1)) + ".tmp");
    int fd = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    int e = errno;
    if (e == EACCES || e == EPERM)
      throw UserError("Could not write " + quoted(asked) + ": you don't have permission to write in the folder " +
                      quoted(dir) + ".");
    if (e != EEXIST || tries > 100)
      throw UserError("Could not write " + quoted(asked) + ": " + kelvra::errno_words(e) + ".");
  }
  // SQL text carries only UTF-8 and the writer reads "~" and URLs: reach
  // such a folder through a private link.
  if (needs_plain_link(dir)) {
    try {
      link_dir_ = std::make_unique<PrivateDir>();
      fs::path link = link_dir_->path() / "out";
      fs::create_symlink(dir, link, ec);
      if (ec) throw UserError("Could not write " + quoted(asked) + ": " + ec.message() + ".");
      sql_path_ = (link / tmp_.filename()).native();
    } catch (...) {
      fs::remove(tmp_, ec);
      throw;
    }
  } else {
    sql_path_ = tmp_.native();
  }
}

SiblingFile::~SiblingFile() {
  if (done_) return;
  std::error_code ec;
  fs::remove(tmp_, ec);
}

std::string SiblingFile::failure(const std::string& why) const {
  std::string text = why;
  replace_all(text, sql_path_, kelvra::path_text(target_));
  replace_all(text, tmp_.native(), kelvra::path_text(target_));
  return "Could not write " + quoted(target_) + ": " + text;
}

void SiblingFile::commit() {
  // Checked again: the target may have changed while the sibling was written.
  check_target(target_, target_);
  struct stat old;
  if (::stat(target_.c_str(), &old) == 0) ::chmod(tmp_.c_str(), old.st_mode & 07777);
  if (!sync_path(tmp_, false))
    throw UserError("Could not write " + quoted(target_) + ": " + kelvra::errno_words(errno) + ".");
  if (::rename(tmp_.c_str(), target_.c_str()) != 0)
    throw UserError("Could not write " + quoted(target_) + ": " + kelvra::errno_words(errno) + ".");
  done_ = true;
  sync_path(target_.parent_path(), true);
}

}  // namespace db
