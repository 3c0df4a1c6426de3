// Taking the data folder's lock file, and naming the process that holds it.
#include "store/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "util/error.hpp"
#include "util/user_path.hpp"

namespace kelvra {

namespace {

constexpr const char* kLockFile = ".kelvra-lock";

// The holder writes its id right after locking; give it a moment to.
std::string holder_pid(int fd) {
  for (int i = 0; i < 20; ++i) {
    char buf[32] = {};
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    std::string s = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    if (!s.empty() && s.find_first_not_of("0123456789") == std::string::npos) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& root) {
  const auto file = root / kLockFile;
  // flock belongs to this open file: a second state in this process is
  // refused as well, and no child inherits it (O_CLOEXEC).
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0) throw UserError("Kelvra can't use the data folder " + quoted(root) + ": " + errno_words(errno) + ".");
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    std::string pid = e == EWOULDBLOCK ? holder_pid(fd_) : std::string();
    ::close(fd_);
    fd_ = -1;
    if (e != EWOULDBLOCK)
      throw UserError("Kelvra can't lock the data folder " + quoted(root) + ": " + errno_words(e) + ".");
    throw UserError(pid.empty() ? std::string("Kelvra is already using this data folder.")
                                : "Kelvra is already using this data folder (process " + pid + ").");
  }
  std::string me = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd_, 0) == 0) {
    ssize_t w = ::pwrite(fd_, me.data(), me.size(), 0);
    (void)w;  // the id only makes the refusal more helpful
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kelvra
