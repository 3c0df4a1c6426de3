// Sweeping the temporary files of processes that died before they could remove them.
#include "util/leftovers.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kelvra {

namespace fs = std::filesystem;

// Signal 0 delivers nothing and only tests the id. EPERM would mean a live process that we may not
// signal, so ESRCH alone counts as gone.
bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

bool digits_in(const std::string& text, size_t at, size_t end) {
  if (at >= end || end > text.size()) return false;
  for (size_t i = at; i < end; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

std::optional<pid_t> pid_in(const std::string& text, size_t at, size_t end) {
  // Nine digits reach at most 999999999, which fits a 32-bit pid_t, so the sum below can't
  // overflow.
  if (!digits_in(text, at, end) || end - at > 9) return std::nullopt;
  pid_t pid = 0;
  for (size_t i = at; i < end; ++i) pid = pid * 10 + (text[i] - '0');
  // Zero is refused because kill() takes it as the caller's own process group, not as one process.
  return pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

void sweep_leftovers(const fs::path& dir, const LeftoverName& name_pid) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return;
  // Paths are collected first and unlinked after the walk, so the folder isn't changed by us while
  // it is being read.
  std::vector<fs::path> gone;
  const pid_t self = ::getpid();
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    auto pid = name_pid(it->path().filename().native());
    if (!pid || *pid == self || !process_gone(*pid)) continue;
    struct stat st {};
    // lstat looks at a link itself, so a symbolic link fails the regular-file test and stays, as
    // does another user's file.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    gone.push_back(it->path());
  }
  for (const auto& p : gone) ::unlink(p.c_str());
}

}  // namespace kelvra
