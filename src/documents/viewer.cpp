// Document pages: a stem from the name, a private folder, a file swapped in whole, and the desktop's opener.
#include "documents/viewer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dispatch/command.hpp"
#include "platform/opener/opener.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"

namespace db {

namespace fs = std::filesystem;
using kelvra::UserError;

namespace {

// Numbers the part files of this process, so two calls at once write to different names; the
// process id in the name keeps other processes apart.
std::atomic<uint64_t> g_seq{0};

[[noreturn]] void system_error(int e) { throw UserError(std::strerror(e)); }

// The folder itself made 0700 when missing, then checked: a real folder of ours, not a link.
void own_folder(const fs::path& dir) {
  // A folder that already exists is no error here; the checks below decide whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) system_error(errno);
  struct stat st {};
  // lstat reports a link as a link, where stat would follow it and describe the target instead.
  if (::lstat(dir.c_str(), &st) != 0) system_error(errno);
  if (S_ISLNK(st.st_mode)) system_error(ELOOP);
  if (!S_ISDIR(st.st_mode)) system_error(ENOTDIR);
  if (st.st_uid != ::geteuid()) system_error(EPERM);
  // A folder of ours with another mode, say 0755, is tightened to 0700 rather than refused.
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) system_error(errno);
}

}  // namespace

std::string document_stem(const std::string& name) {
  // Works on code points, not bytes, so a character of several bytes gives one "-". "Invoice
  // 7/2.a" becomes "Invoice-7-2-a".
  std::u32string cps = kelvra::code_points(name);
  for (auto& c : cps)
    if (c != U'_' && !kelvra::is_alnum_cp(c)) c = U'-';
  std::string stem = kelvra::utf8_of(cps);
  return stem.empty() ? "document" : stem;
}

fs::path documents_folder() {
  const char* run = std::getenv("XDG_RUNTIME_DIR");
  if (run && *run == '/') {
    struct stat st {};
    // A runtime folder that fails this test is passed over for the cache folder. Once it passes, a
    // failure in own_folder throws and nothing else is tried.
    if (::stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
      const fs::path dir = fs::path(run) / "kelvra-documents";
      own_folder(dir);
      return dir;
    }
  }
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  fs::path base;
  if (cache && *cache == '/') base = cache;
  else if (home && *home == '/') base = fs::path(home) / ".cache";
  else throw UserError("The system gives no cache folder.");
  base /= "kelvra";
  std::error_code ec;
  // own_folder makes one level only, so the parents must exist before it runs.
  fs::create_directories(base, ec);
  if (ec) throw UserError(ec.message());
  const fs::path dir = base / "opened-documents";
  own_folder(dir);
  return dir;
}

fs::path open_document(const std::string& name, const std::string& html) {
  const std::string stem = document_stem(name);
  const fs::path dir = documents_folder();
  const fs::path file = dir / (stem + ".html");
  // The part file sits in the same folder as the final one, because a rename can't cross file
  // systems.
  const fs::path part =
      dir / (".part-" + std::to_string(::getpid()) + "-" + std::to_string(g_seq.fetch_add(1)) + ".html");
  // The error number comes in by value, since unlink may overwrite errno before the message is
  // built.
  auto fail = [&](int e) {
    ::unlink(part.c_str());
    throw UserError(std::string("Couldn't write the document: ") + std::strerror(e));
  };
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) fail(errno);
  // write may take fewer bytes than asked: if 4096 of 10000 go out, the next turn starts at 4096.
  for (size_t done = 0; done < html.size();) {
    const ssize_t w = ::write(fd, html.data() + done, html.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      const int e = errno;
      ::close(fd);
      fail(e);
    }
    done += size_t(w);
  }
  // close can report a write error that came late, so it is checked before the rename makes the
  // page visible.
  if (::close(fd) != 0) fail(errno);
  // A rename replaces whatever stood under the name, a planted link included, without following it.
  if (::rename(part.c_str(), file.c_str()) != 0) fail(errno);
  if (auto why = platform::open_path(file)) throw UserError("Couldn't open the document: " + *why);
  return file;
}

namespace {

const dispatch::Register r_open_document{{.name = "open_document",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("name"), dispatch::arg<std::string>("html")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> kelvra::Json {
      (void)open_document(c.args.get<std::string>("name"), c.args.get<std::string>("html"));
      return nullptr;
    }}};

}  // namespace

}  // namespace db
