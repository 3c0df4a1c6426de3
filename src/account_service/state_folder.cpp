// The state folder: locking, reading with change detection, atomic writes and the damaged-file rule.
#include "account_service/state_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace account_service {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "\u201c" + p.string() + "\u201d"; }

std::string sys_error(const std::string& what, const fs::path& p) {
  return what + " " + quoted(p) + ": " + std::strerror(errno) + ".";
}

// Whole-file read through an open descriptor; false with errno set on failure.
bool read_all(int fd, std::string& out) {
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
  }
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  // write() may take fewer bytes than asked, so each turn goes on from what is already written.
  // Empty text makes no call and counts as success.
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A flock belongs to the open descriptor, so threads sharing lock_fd_ would not hold each other
// back. That is why read() and change() take m_ first and this lock second: the mutex orders
// threads, the flock orders processes.
class Flock {
 public:
  explicit Flock(int fd) : fd_(fd) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~Flock() { ::flock(fd_, LOCK_UN); }

 private:
  int fd_;
};

}  // namespace

StateFolder::StateFolder(fs::path dir) : dir_(std::move(dir)) {
  std::error_code ec;
  if (!fs::exists(dir_, ec)) {
    fs::create_directories(dir_.parent_path().empty() ? fs::path(".") : dir_.parent_path(), ec);
    // EEXIST passes because another process may make the folder between the check and this call;
    // the tests below then judge whatever stands there.
    if (::mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST) throw Refusal(sys_error("Cannot make the folder", dir_));
  }
  struct stat st {};
  if (::lstat(dir_.c_str(), &st) != 0) throw Refusal(sys_error("Cannot open the folder", dir_));
  if (!S_ISDIR(st.st_mode)) throw Refusal("The state folder " + quoted(dir_) + " is not a folder.");
  if (st.st_uid != ::geteuid()) throw Refusal("The state folder " + quoted(dir_) + " belongs to another user.");
  // The mask takes in the setuid, setgid and sticky bits, so 02700 is reset just as 0750 is.
  if ((st.st_mode & 07777) != 0700 && ::chmod(dir_.c_str(), 0700) != 0)
    throw Refusal(sys_error("Cannot make private the folder", dir_));
  fs::path lock = dir_ / "lock";
  // The lock has its own file because write() replaces state.json by rename, and a lock held on
  // the old file would not stop a process opening the new one.
  lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) throw Refusal(sys_error("Cannot open the lock file", lock));
}

StateFolder::~StateFolder() {
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

State StateFolder::read() {
  std::lock_guard<std::mutex> g(m_);
  Flock f(lock_fd_);
  refresh();
  return cached_;
}

// `fn` works on a copy, so returning false or throwing leaves the cache and the file as they were,
// and cached_ moves on only once write() has succeeded. `fn` must not call read() or change() on
// this folder, since m_ is already held and is not recursive.
void StateFolder::change(const std::function<bool(State&)>& fn) {
  std::lock_guard<std::mutex> g(m_);
  Flock f(lock_fd_);
  refresh();
  State next = cached_;
  if (!fn(next)) return;
  write(next);
  cached_ = std::move(next);
}

void StateFolder::refresh() {
  fs::path file = state_file();
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) refuse_damaged(std::strerror(errno));
    // No file yet: a new service, or one that holds nothing.
    cached_ = State{};
    seen_ = Identity{};
    loaded_ = true;
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    refuse_damaged(std::strerror(e));
  }
  // Taken from the open descriptor before reading, so it describes the very file whose text is
  // parsed. The time is joined into nanoseconds: 5 s and 20 ns give 5000000020.
  Identity now{
      st.st_dev, st.st_ino, st.st_size, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
  if (loaded_ && now == seen_) {
    ::close(fd);
    return;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    refuse_damaged("it is not a regular file");
  }
  std::string text;
  bool ok = read_all(fd, text);
  int e = errno;
  ::close(fd);
  if (!ok) refuse_damaged(std::strerror(e));
  try {
    cached_ = state_from_json(kelvra::parse_strict(text));
  } catch (const kelvra::JsonError& err) {
    refuse_damaged(err.what());
  }
  // Set only after the parse succeeds, so a file that was refused is never remembered as loaded.
  seen_ = now;
  loaded_ = true;
}

void StateFolder::write(const State& s) {
  fs::path file = state_file();
  fs::path tmp = dir_ / "state.json.tmp";
  std::string text = kelvra::dump_pretty(to_json(s)) + "\n";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw Refusal(sys_error("Cannot write", tmp));
  // The mode given to open() counts only when the file is created, so fchmod also covers a
  // leftover temporary file. The fsync comes before the rename so that the name state.json does
  // not reach disk ahead of its contents.
  bool ok = ::fchmod(fd, 0600) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
  int e = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
    if (ok) e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    throw Refusal(sys_error("Cannot write", file));
  }
  // Syncing the folder makes the rename itself last through a crash. A failure here is not
  // reported, as the new file is already in place.
  int dfd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  // Remembering the new file's identity spares the next refresh() from parsing what this process
  // just wrote.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0)
    seen_ = {st.st_dev, st.st_ino, st.st_size,
        static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

void StateFolder::refuse_damaged(const std::string& why) {
  // Makes the next refresh() read the file again even if its identity has not changed.
  loaded_ = false;
  fs::path file = state_file();
  std::string text;
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  bool readable = fd >= 0 && read_all(fd, text);
  if (fd >= 0) ::close(fd);
  std::string head = "The state file " + quoted(file) + " does not read (" + why + ").";
  std::string tail = " The service does not start over it: mend the file or move it away, then start again.";
  if (!readable) throw Refusal(head + tail);
  // One copy per damaged content: a service started again and again keeps one.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir_, ec)) {
    std::string name = e.path().filename().string();
    if (name.rfind("state.json.bad-", 0) != 0 || !e.is_regular_file(ec)) continue;
    int bfd = ::open(e.path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string old;
    bool same = bfd >= 0 && read_all(bfd, old) && old == text;
    if (bfd >= 0) ::close(bfd);
    if (same) throw Refusal(head + " It is left as it is; a copy is kept as " + quoted(e.path()) + "." + tail);
  }
  // O_EXCL keeps an earlier copy from being overwritten: if the name ending in 1000 is taken, 1001
  // is tried next.
  for (long long secs = static_cast<long long>(std::time(nullptr));; ++secs) {
    fs::path bad = dir_ / ("state.json.bad-" + std::to_string(secs));
    int bfd = ::open(bad.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (bfd < 0 && errno == EEXIST) continue;
    bool ok = bfd >= 0 && write_all(bfd, text) && ::fsync(bfd) == 0;
    if (bfd >= 0) ::close(bfd);
    if (!ok) throw Refusal(head + " It is left as it is." + tail);
    throw Refusal(head + " It is left as it is; a copy is kept as " + quoted(bad) + "." + tail);
  }
}

}  // namespace account_service
