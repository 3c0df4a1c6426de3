// Checks of a user's path and name: no NUL, the home folder, the length, and opening without blocking.
#include "util/user_path.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/error.hpp"
#include "util/utf8.hpp"

namespace kelvra {

namespace fs = std::filesystem;

// The search covers the view's full length, so a NUL in the middle is found where a C string
// function would stop at it.
void refuse_nul(std::string_view text, const std::string& what) {
  if (text.find('\0') != std::string_view::npos) throw UserError(what + " can't contain the character U+0000 (NUL).");
}

namespace {

// HOME wins when it is an absolute path; unset, empty or relative, it gives way to the password
// database entry of the real user id. With neither, it throws rather than guess a folder.
fs::path home_folder() {
  const char* h = std::getenv("HOME");
  if (h && *h == '/') return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return pw->pw_dir;
  throw UserError(
      "Kelvra can't find your home folder, so a path starting with “~” can't be used. Give the whole path.");
}

}  // namespace

fs::path user_path(const std::string& text) {
  refuse_nul(text, "A file path");
  // Checked before any expansion, so this bounds the text as typed; the expanded path gets its own
  // check below.
  if (text.size() > kMaxPathBytes)
    throw UserError("That path is too long (" + std::to_string(text.size()) + " bytes); a path can have at most " +
                    std::to_string(kMaxPathBytes) + ".");
  if (text.empty() || text[0] != '~') return fs::path(text);
  // For "~ann/x.csv" the message shows "~ann". Without a slash find() gives npos and the whole
  // text is shown, made valid UTF-8 first.
  if (text.size() > 1 && text[1] != '/')
    throw UserError("Kelvra can't tell which folder “" + lossy_utf8(text.substr(0, text.find('/'))) +
                    "” means. Give the whole path.");
  fs::path out = home_folder();
  // Skips "~/" so that the rest is appended as a relative path: with home /home/u, "~/a.csv" gives
  // /home/u/a.csv. Both "~" and "~/" are the home folder itself.
  if (text.size() > 2) out /= text.substr(2);
  if (out.native().size() > kMaxPathBytes) throw UserError("That path is too long once “~” is your home folder.");
  return out;
}

// The phrases complete a sentence after a colon, so they start in lower case and have no full
// stop. Codes not listed fall back to the system's own wording.
std::string errno_words(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "you don't have permission";
    case ENOENT: return "it doesn't exist";
    case EROFS: return "the disk is read-only";
    case ENOSPC: return "the disk is full";
    case EDQUOT: return "your disk quota is used up";
    case ENAMETOOLONG: return "the name is too long";
    case EISDIR: return "it is a folder";
    case ENOTDIR: return "part of the path is not a folder";
    case ELOOP: return "it is a chain of links that never ends";
    case EIO: return "the disk reported an error";
    case EBUSY:
    case ETXTBSY: return "it is in use";
    default: return std::strerror(err);
  }
}

// For display only: invalid bytes in the name become U+FFFD, so the result may no longer name the
// file.
std::string quoted(const fs::path& p) { return "\u201c" + path_text(p) + "\u201d"; }

// On success the caller owns the descriptor and must close it, and `st` describes the opened file.
// Each failure after the open closes it before throwing.
int open_regular_file(const fs::path& p, struct stat& st) {
  // O_NONBLOCK: opening a pipe with no writer would wait for ever.
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved at once, since building the message may make calls that change it.
    int e = errno;
    if (e == ENOENT) throw UserError("There is no file at " + quoted(p) + ".");
    throw UserError("Kelvra can't open " + quoted(p) + ": " + errno_words(e) + ".");
  }
  // fstat asks about the descriptor, so the checks below judge the very file that was opened, even
  // if the path has since come to name another.
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    throw UserError("Kelvra can't open " + quoted(p) + ": " + errno_words(e) + ".");
  }
  // Opening a folder with O_RDONLY succeeds, so it has to be caught here by its type.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw UserError(quoted(p) + " is a folder, not a file.");
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw UserError(quoted(p) + " is not a regular file.");
  }
  // Reads of a regular file don't block anyway; later reads see plain behaviour.
  int fl = ::fcntl(fd, F_GETFL);
  // A failed F_GETFL gives -1, which as a mask would set nearly every flag, so the flags are then
  // left as they are.
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// Units are powers of 1024, and the unit is chosen before rounding: 1536 gives "2 KB", while
// 1048575, one byte short of a megabyte, gives "1024 KB". Only gigabytes keep a decimal.
std::string byte_size_words(uint64_t n) {
  char buf[64];
  if (n >= (1ull << 30)) {
    std::snprintf(buf, sizeof buf, "%.1f GB", static_cast<double>(n) / double(1ull << 30));
  } else if (n >= (1ull << 20)) {
    std::snprintf(buf, sizeof buf, "%.0f MB", static_cast<double>(n) / double(1ull << 20));
  } else if (n >= 1024) {
    std::snprintf(buf, sizeof buf, "%.0f KB", static_cast<double>(n) / 1024.0);
  } else {
    std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(n));
  }
  return buf;
}

}  // namespace kelvra
