// Hourloom's PDF links fetched without the key into a private folder of their
// own, then attached to a row of the calling window's workspace.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <filesystem>

#include "organise/hooks.hpp"
#include "settings/timeclock/hourloom.hpp"
#include "util/utf8.hpp"

namespace hourloom {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLinkGone =
    "Hourloom's PDF link didn't answer. It lasts about an hour; Kelvra asks for a fresh one at the next look.";

[[noreturn]] void os_fail(int e) { fail(0, "proof", std::strerror(e)); }

// A folder only this user can enter, made fresh for one download (nobody else
// can have made or linked it first) and removed with what is in it.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::error_code ec;
    fs::path tmp = fs::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    std::string tmpl = (tmp / "kelvra-hourloom-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) os_fail(errno);
    dir_ = tmpl;
  }
  ~PrivateFolder() {
    if (!file_.empty()) ::unlink(file_.c_str());
    ::rmdir(dir_.c_str());
  }
  // Writes the bytes to a new file of that name; its path.
  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) os_fail(errno);
    file_ = p;
    for (size_t at = 0; at < bytes.size();) {
      ssize_t w = ::write(fd, bytes.data() + at, bytes.size() - at);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        int e = w < 0 ? errno : EIO;
        ::close(fd);
        os_fail(e);
      }
      at += static_cast<size_t>(w);
    }
    if (::close(fd) != 0) os_fail(errno);
    return p;
  }

 private:
  fs::path dir_;
  fs::path file_;
};

}  // namespace

std::string proof(kelvra::AppState& state, const std::string& base, const std::string& url, const std::string& table,
    const std::string& row, const std::string& name) {
  std::string b = base_of(base);
  std::string link = proof_url(b, url);

  // Read chunk by chunk, so a refusal's body is never read and a failure once
  // the answer began is a failed read rather than an unreachable service.
  http::Request req = http::Request::get(link);
  std::string body;
  long status = 0;
  bool began = false, too_big = false;
  req.on_data = [&](std::string_view chunk, const http::Response& head) {
    began = true;
    status = head.status;
    if (status < 200 || status > 299) return false;
    if (body.size() + chunk.size() > kMaxPdf) {
      too_big = true;
      return false;
    }
    body.append(chunk);
    return true;
  };
  try {
    status = client(kMaxPdf).send(req).status;
  } catch (const http::Error& e) {
    if (too_big) reach(http::Error("", http::Error::Cause::TooBig), b);
    if (!began) reach(e, b);
    if (status >= 200 && status <= 299) fail(0, "proof", std::string("Couldn't read the PDF: ") + e.what());
  }
  if (status < 200 || status > 299) fail(static_cast<uint16_t>(std::clamp<long>(status, 0, 65535)), "proof", kLinkGone);
  if (body.size() < 4 || body.compare(0, 4, "%PDF") != 0) fail(0, "proof", "Hourloom's link didn't send a PDF.");

  PrivateFolder folder;
  fs::path file = folder.write(safe_name(name), body);
  body.clear();
  body.shrink_to_fit();
  // attach_add_here's own sentence is the answer as it is; the folder goes either way.
  return db::attach_one_here(state, table, row, kelvra::path_text(file));
}

}  // namespace hourloom
