// Reading and writing whole UTF-8 text files, and the page's commands for them.
#include "import_export/text_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dispatch/command.hpp"
#include "import_export/sibling_file.hpp"
#include "util/error.hpp"
#include "util/user_path.hpp"
#include "util/utf8.hpp"

namespace db {

namespace {

using kelvra::quoted;
using kelvra::UserError;

// Owns one descriptor and closes it on every way out of the scope, exceptions included. A negative
// value means there is nothing to close, so the result of a failed open can be put in before it is
// checked.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

[[noreturn]] void read_fail(const std::filesystem::path& path, int e) {
  throw UserError("Kelvra couldn't read " + quoted(path) + ": " + kelvra::errno_words(e) + ".");
}

[[noreturn]] void too_big(const std::filesystem::path& path, uint64_t size) {
  throw UserError(quoted(path) + " is too big to open as text (" + kelvra::byte_size_words(size) + "; at most " +
                  kelvra::byte_size_words(kelvra::kMaxTextFileBytes) + ").");
}

}  // namespace

std::string read_text_file(const std::filesystem::path& asked) {
  const std::filesystem::path path = kelvra::user_path(asked);
  struct stat st;
  Fd f{kelvra::open_regular_file(path, st)};
  // The size is checked before the first read, so a file already over the limit costs no memory.
  if (static_cast<uint64_t>(st.st_size) > kelvra::kMaxTextFileBytes) too_big(path, static_cast<uint64_t>(st.st_size));
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the call before any byte was read, so it is simply repeated.
      if (errno == EINTR) continue;
      read_fail(path, errno);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // A file that says it is small can still grow while it is read.
    if (out.size() > kelvra::kMaxTextFileBytes) too_big(path, out.size());
  }
  // The text counts as valid only when the conversion gives it back unchanged. This compares the
  // whole content, so a sequence split between two reads does no harm.
  if (kelvra::lossy_utf8(out) != out)
    throw UserError(quoted(path) + " is not UTF-8 text: stream did not contain valid UTF-8.");
  return out;
}

void write_text_file(const std::filesystem::path& path, const std::string& content) {
  SiblingFile out(path);
  {
    // There is no O_CREAT because the SiblingFile constructor has already made the file;
    // O_NOFOLLOW makes the open fail if a link now stands in its place.
    Fd f{::open(out.path().c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)};
    if (f.fd < 0) throw UserError(out.failure(kelvra::errno_words(errno) + "."));
    size_t done = 0;
    // One write may take fewer bytes than asked: if 4 of 10 go out, the next call starts at offset
    // 4 with 6 left. Empty content skips the loop and leaves an empty file.
    while (done < content.size()) {
      ssize_t n = ::write(f.fd, content.data() + done, content.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw UserError(out.failure(kelvra::errno_words(errno) + "."));
      }
      done += static_cast<size_t>(n);
    }
    int fd = f.fd;
    // Cleared before the close, so that the destructor doesn't close the same number again, even
    // when the throw below leaves the block. Closing by hand is what lets a late write error be
    // reported.
    f.fd = -1;
    if (::close(fd) != 0) throw UserError(out.failure(kelvra::errno_words(errno) + "."));
  }
  // Reached only after all bytes were written and the descriptor closed. On an earlier throw the
  // destructor of `out` removes the sibling and the target stays as it was.
  out.commit();
}

namespace {

using kelvra::Json;

const dispatch::Register r_read_text_file{{.name = "read_text_file",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path")},
    .inject = dispatch::kNone,
    .label = false,
    .body = [](dispatch::Call& c) -> Json { return Json(read_text_file(c.args.get<std::string>("path"))); }}};

const dispatch::Register r_write_text_file{{.name = "write_text_file",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path"), dispatch::arg<std::string>("content")},
    .inject = dispatch::kNone,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      write_text_file(c.args.get<std::string>("path"), c.args.get<std::string>("content"));
      // The command has no result to give; failures leave as exceptions.
      return Json(nullptr);
    }}};

}  // namespace

}  // namespace db
