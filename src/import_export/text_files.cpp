// Reading and writing whole UTF-8 text files, and the page's commands for them.
#include "import_export/text_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dispatch/command.hpp"
#include "util/error.hpp"
#include "util/utf8.hpp"

namespace db {

namespace {

[[noreturn]] void io_fail(const std::filesystem::path& path) {
  throw kelvra::UserError(std::string(std::strerror(errno)) + ": " + kelvra::path_text(path));
}

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string read_text_file(const std::filesystem::path& path) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) io_fail(path);
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      io_fail(path);  // EISDIR for a folder lands here
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  if (kelvra::lossy_utf8(out) != out)
    throw kelvra::UserError("stream did not contain valid UTF-8: " + kelvra::path_text(path));
  return out;
}

void write_text_file(const std::filesystem::path& path, const std::string& content) {
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
  if (f.fd < 0) io_fail(path);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(f.fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      io_fail(path);
    }
    done += static_cast<size_t>(n);
  }
  int fd = f.fd;
  f.fd = -1;
  if (::close(fd) != 0) io_fail(path);
}

namespace {

using kelvra::Json;

const dispatch::Register r_read_text_file{{
    .name = "read_text_file",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path")},
    .inject = dispatch::kNone,
    .label = false,
    .body = [](dispatch::Call& c) -> Json { return Json(read_text_file(c.args.get<std::string>("path"))); }}};

const dispatch::Register r_write_text_file{{
    .name = "write_text_file",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path"), dispatch::arg<std::string>("content")},
    .inject = dispatch::kNone,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      write_text_file(c.args.get<std::string>("path"), c.args.get<std::string>("content"));
      return Json(nullptr);
    }}};

}  // namespace

}  // namespace db
