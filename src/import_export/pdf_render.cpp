// PDF rendering: the staging folders, the render window's load and print, the outcome waited for on the job's thread.
#include "import_export/pdf_render.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "util/error.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace pdf {

namespace fs = std::filesystem;
using kelvra::UserError;

// Renders an HTML document to PDF by staging it in a private job folder, loading it in the host's
// hidden window and printing that page to a file beside it. render drives the steps on the job's
// thread, while the host reports the load and the print through callbacks that fill a shared
// Outcome. The load must be reported before the print is requested, and one deadline covers both.
// Folder names sort by time, which is what prune relies on to drop the oldest.
std::string base_name(const std::string& name) {
  std::u32string cps = kelvra::code_points(name);
  // Slashes turn into "-" too, so the result is a single path component: "/Q3 report." becomes
  // "-Q3-report." and, once trimmed, "Q3-report".
  for (auto& c : cps)
    if (!(kelvra::is_alnum_cp(c) || c == U'-' || c == U'_' || c == U'.')) c = U'-';
  size_t b = 0, e = cps.size();
  while (b < e && (cps[b] == U'-' || cps[b] == U'.')) ++b;
  while (e > b && (cps[e - 1] == U'-' || cps[e - 1] == U'.')) --e;
  std::u32string mid = cps.substr(b, e - b);
  if (mid.empty()) return "document";
  std::u32string out;
  for (size_t i = 0; i < mid.size(); ++i) {
    // A pair of dots is consumed together: "a..b" gives "a-b" and "a...b" gives "a-.b". A dot is
    // copied only if no other follows it, so the result never holds "..".
    if (mid[i] == U'.' && i + 1 < mid.size() && mid[i + 1] == U'.') {
      out += U'-';
      ++i;
    } else {
      out += mid[i];
    }
  }
  return kelvra::utf8_of(out);
}

void prune(const fs::path& folder, size_t keep) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  std::vector<std::string> names;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    // A link is never counted: removing "its" folder would reach outside.
    if (it->symlink_status(e2).type() == fs::file_type::directory && !e2)
      names.push_back(it->path().filename().native());
  }
  // Also guards the subtraction below, which is unsigned and would wrap around with fewer folders
  // than keep.
  if (names.size() <= keep) return;
  std::sort(names.begin(), names.end());
  // With 23 folders and keep at 20, the three smallest names go. A folder that can't be removed is
  // left, and the loop carries on.
  for (size_t i = 0; i < names.size() - keep; ++i) {
    std::error_code e3;
    fs::remove_all(folder / names[i], e3);
  }
}

bool wants_a4(const std::string& html) { return html.find("size: A4") != std::string::npos; }

std::string file_url(const fs::path& p) {
  GError* err = nullptr;
  // GLib refuses a path that isn't absolute, which ends as "". The returned string belongs to the
  // caller, hence the copy before g_free.
  gchar* uri = g_filename_to_uri(p.c_str(), nullptr, &err);
  if (!uri) {
    if (err) g_error_free(err);
    return "";
  }
  std::string out = uri;
  g_free(uri);
  return out;
}

std::chrono::milliseconds time_limit() {
  if (const char* v = std::getenv("KELVRA_PDF_TIMEOUT_MS")) {
    char* end = nullptr;
    long ms = std::strtol(v, &end, 10);
    // The whole value must be a positive number: "1500" gives 1.5 seconds, while "1500x", "0" and
    // "" fall back to 30 seconds.
    if (end && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
  return std::chrono::seconds(30);
}

namespace {

// What the main thread reports to the waiting job: the load, then the print.
struct Outcome {
  // Guards both results, which the host's callbacks write and the job's thread reads.
  std::mutex m;
  std::condition_variable cv;
  // Empty means not reported yet, which differs from false, a reported failure; the same holds for
  // printed.
  std::optional<bool> loaded;
  std::optional<bool> printed;
};

std::string job_folder_name() {
  auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (ns < 0) ns = 0;
  char buf[40];
  // Zero padding to a fixed 32 hex digits makes the order by name the order by time.
  std::snprintf(buf, sizeof buf, "%032llx", static_cast<unsigned long long>(ns));
  return buf;
}

void make_private_dir(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) throw UserError(ec.message());
  // Set explicitly because create_directories accepts a folder that already exists, whatever its
  // mode, and applies the umask to a new one.
  if (::chmod(p.c_str(), 0700) != 0) throw UserError(std::strerror(errno));
}

void write_private_file(const fs::path& p, const std::string& text) {
  // O_EXCL makes this fail if the name already exists, so the text never lands in a file or link
  // put there earlier.
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  auto fail = [&](int e) { throw UserError("Couldn't stage the document: " + std::string(std::strerror(e))); };
  if (fd < 0) fail(errno);
  size_t done = 0;
  // write may take only part of the text, so the loop goes on from the bytes done; an interrupted
  // call is simply repeated.
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      // Saved first, since close can overwrite errno.
      int e = errno;
      ::close(fd);
      fail(e);
    }
    done += static_cast<size_t>(w);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) fail(errno);
}

// With KELVRA_PDF_TRACE naming a file: one line per job, the load and the
// print timed apart, for bench/pdf.py.
void trace(const std::string& base, double load_ms, double print_ms) {
  const char* f = std::getenv("KELVRA_PDF_TRACE");
  if (!f || !*f) return;
  if (std::FILE* out = std::fopen(f, "a")) {
    std::fprintf(out, "%s load_ms=%.1f print_ms=%.1f\n", base.c_str(), load_ms, print_ms);
    std::fclose(out);
  }
}

double ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

std::mutex& job_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

fs::path render(RenderHost& host, const std::string& name, const std::string& html) {
  // One job at a time: every job uses the same window label.
  std::lock_guard<std::mutex> one(job_mutex());
  const std::string base = base_name(name);
  const fs::path root = host.cache_dir() / "documents";
  make_private_dir(root);
  // Runs before the new folder is made, so the job can't remove its own; up to 21 folders then
  // remain.
  prune(root, 20);
  fs::path job;
  for (int i = 0;; ++i) {
    job = root / job_folder_name();
    if (::mkdir(job.c_str(), 0700) == 0) break;
    // A name already taken means another try with a fresh clock reading; other errors end the job
    // at once.
    if (errno != EEXIST || i > 100) throw UserError(std::strerror(errno));
  }
  // The suffix is appended, not swapped in, so a base such as "v1.2" keeps its ".2".
  const fs::path html_path = job / (base + ".html");
  const fs::path pdf_path = job / (base + ".pdf");
  write_private_file(html_path, html);
  const std::string html_url = file_url(html_path);
  if (html_url.empty()) throw UserError("Couldn't work out where to render from.");

  // A window left by a job that timed out.
  if (host.window_exists(kWindowLabel)) host.close_window(kWindowLabel);

  // Shared ownership, because a callback may arrive after render has returned; the copies held by
  // the callbacks keep the Outcome alive.
  auto out = std::make_shared<Outcome>();
  const auto started = std::chrono::steady_clock::now();
  // One limit for both waits: if the load takes 12 of 30 seconds, 18 are left for the print.
  const auto deadline = started + time_limit();
  // Looks up now and then, so an ending application is not held for the whole limit.
  auto wait_for = [&](std::optional<bool> Outcome::*slot) -> std::optional<bool> {
    std::unique_lock<std::mutex> l(out->m);
    while (!((*out).*slot) && std::chrono::steady_clock::now() < deadline && !host.closing()) {
      auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
      out->cv.wait_until(l, until, [&] { return ((*out).*slot).has_value(); });
    }
    // Still empty if the deadline passed or the application is closing, which callers treat alike.
    return (*out).*slot;
  };
  auto report = [out](std::optional<bool> Outcome::*slot) {
    return [out, slot](bool ok) {
      std::lock_guard<std::mutex> l(out->m);
      // The first report stands; a repeated one changes nothing.
      if (!((*out).*slot)) (*out).*slot = ok;
      out->cv.notify_all();
    };
  };
  if (auto why =
          host.open_render_window(kWindowLabel, "Preparing the document\u2026", html_url, report(&Outcome::loaded)))
    throw UserError("Couldn't open a window to render in: " + *why);

  // Removes the window and the staged HTML but leaves the folder, which holds the PDF.
  auto finish = [&] {
    host.close_window(kWindowLabel);
    std::error_code ec;
    fs::remove(html_path, ec);
  };
  // Printing before the page has finished loading prints a blank page.
  auto loaded = wait_for(&Outcome::loaded);
  if (!loaded) throw UserError("The document took too long to render.");
  if (!*loaded) {
    finish();
    throw UserError("The document couldn't be rendered.");
  }
  const auto load_end = std::chrono::steady_clock::now();
  const std::string pdf_url = file_url(pdf_path);
  if (pdf_url.empty()) throw UserError("Couldn't work out where to save the PDF.");
  if (auto why = host.print_to_file(kWindowLabel, pdf_url, wants_a4(html), report(&Outcome::printed)))
    throw UserError("Couldn't reach the renderer: " + *why);
  auto printed = wait_for(&Outcome::printed);
  if (!printed) throw UserError("The document took too long to render.");
  trace(base, ms_between(started, load_end), ms_between(load_end, std::chrono::steady_clock::now()));
  // Comes before the check below, so the window and HTML also go when printing failed.
  finish();
  std::error_code ec;
  // A report of success isn't enough: the file must really be there.
  if (!*printed || !fs::is_regular_file(pdf_path, ec)) throw UserError("The document couldn't be rendered.");
  ::chmod(pdf_path.c_str(), 0600);
  return pdf_path;
}

}  // namespace pdf
