// Reading a statement file the user picked, and the preview of what an OFX file holds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bank/statement.hpp"
#include "dispatch/command.hpp"
#include "util/cp1252.hpp"
#include "util/error.hpp"
#include "util/user_path.hpp"
#include "util/utf8.hpp"

namespace db {

namespace {

constexpr uint64_t kMaxStatementBytes = 64ull << 20;

[[noreturn]] void cannot_read(int err) {
  throw kelvra::UserError(
      "Couldn't read that file: " + std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
}

// A byte-order mark of UTF-16, or text whose ASCII comes with a NUL byte beside every letter.
bool utf16(std::string_view b) {
  if (b.size() >= 2 && ((b[0] == '\xFF' && b[1] == '\xFE') || (b[0] == '\xFE' && b[1] == '\xFF'))) return true;
  if (b.size() < 4) return false;
  return (b[0] != 0 && b[1] == 0 && b[2] != 0 && b[3] == 0) || (b[0] == 0 && b[1] != 0 && b[2] == 0 && b[3] != 0);
}

}  // namespace

void to_json(kelvra::Json& j, const OfxPreview& p) {
  j = kelvra::Json(p.statement);
  j["count"] = p.count;
  j["last"] = p.last ? kelvra::Json(*p.last) : kelvra::Json(nullptr);
}

std::string read_statement_file(const std::filesystem::path& path) {
  const std::filesystem::path p = kelvra::user_path(path);
  // Non-blocking open: a pipe with no writer must not hang the caller.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) cannot_read(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) cannot_read(errno);
  if (!S_ISREG(st.st_mode)) throw kelvra::UserError("Couldn't read that file: it isn't a regular file.");
  const auto too_big = [] {
    throw kelvra::UserError("That file is too big for a bank statement: Kelvra reads up to 64 MB.");
  };
  if (static_cast<uint64_t>(st.st_size) > kMaxStatementBytes) too_big();
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t have = 0;
  for (;;) {
    // The file may grow while it is read; one byte past the limit is enough to tell.
    if (have == bytes.size()) {
      if (bytes.size() > kMaxStatementBytes) too_big();
      bytes.resize(std::min<size_t>(bytes.size() * 2 + 4096, kMaxStatementBytes + 1));
    }
    const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) cannot_read(errno);
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  if (have > kMaxStatementBytes) too_big();
  bytes.resize(have);
  if (utf16(bytes))
    throw kelvra::UserError(
        "That file is written in UTF-16, which Kelvra doesn't read as a bank statement. Save it as UTF-8 (or ask your "
        "bank for the OFX or QFX file as it comes) and try again.");
  // Not UTF-8: a bank's single-byte code page, where € and ’ are letters, not controls.
  if (kelvra::lossy_utf8(bytes) != bytes) return kelvra::cp1252_to_utf8(bytes);
  return bytes;
}

namespace {

const dispatch::Register r_bank_preview{{.name = "bank_preview",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> kelvra::Json {
      return kelvra::Json(preview_ofx(read_statement_file(c.args.get<std::string>("path")), kPreviewPage));
    }}};

}  // namespace

}  // namespace db
