// Checking a file to import, and reaching a path the engine would misread through a private link.
#include "import_export/csv_source.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "util/error.hpp"
#include "util/user_path.hpp"
#include "util/utf8.hpp"

namespace db {

namespace fs = std::filesystem;

PrivateDir::PrivateDir() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  // The link itself must not need a link.
  if (ec || needs_plain_link(base)) base = "/tmp";
  std::string tmpl = (base / "kelvra-XXXXXX").native();
  if (!mkdtemp(tmpl.data()))
    throw kelvra::UserError(std::string("Could not make a temporary folder: ") + std::strerror(errno));
  dir_ = tmpl;
}

PrivateDir::~PrivateDir() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

namespace {

bool has_scheme(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
    ++i;
  return i > 0 && std::isalpha(static_cast<unsigned char>(s[0])) && s.compare(i, 3, "://") == 0;
}

bool ends_with(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

[[noreturn]] void refuse(const std::string& why) { throw kelvra::UserError("Could not read this file: " + why); }

constexpr size_t kMaxColumns = 16384;

// Before the engine reads anything: a file that holds nothing it would read
// (kernel files such as /proc/cpuinfo say they are empty) and a header wider
// than a table can be (the sniffer takes minutes over one) are refused.
void check_size_and_width(const fs::path& path) {
  struct stat st;
  int fd = kelvra::open_regular_file(path, st);
  std::string head(1 << 20, '\0');
  ssize_t n = ::pread(fd, head.data(), head.size(), 0);
  ::close(fd);
  if (st.st_size == 0 || n <= 0) throw kelvra::UserError("There's nothing to import in " + kelvra::quoted(path) + ".");
  head.resize(static_cast<size_t>(n));
  // Fields of the first line for each usual delimiter, quotes respected.
  for (char delim : {',', ';', '\t', '|'}) {
    size_t fields = 1;
    bool quoted = false;
    for (char c : head) {
      if (c == '"') quoted = !quoted;
      else if (!quoted && (c == '\n' || c == '\r')) break;
      else if (!quoted && c == delim) ++fields;
    }
    if (fields > kMaxColumns) {
      std::string n = std::to_string(fields);
      for (int i = static_cast<int>(n.size()) - 3; i > 0; i -= 3) n.insert(static_cast<size_t>(i), ",");
      throw kelvra::UserError(kelvra::quoted(path) + " has " + n + " columns; a table can have at most 16,384.");
    }
  }
}

// A compressed file is unpacked once, counting, before the engine reads it:
// a few MB can unpack to many GB, and the engine would read them all. Past
// a multiple of the packed size (with a floor) it is refused.
constexpr uint64_t kUnpackedFloor = uint64_t{1} << 30;
constexpr uint64_t kUnpackedPerByte = 100;

void check_unpacked_size(const fs::path& path, uint64_t packed) {
  const uint64_t limit = std::max(kUnpackedFloor, packed * kUnpackedPerByte);
  std::unique_ptr<struct archive, decltype(&archive_read_free)> a(archive_read_new(), &archive_read_free);
  if (!a) return;
  archive_read_support_filter_all(a.get());
  archive_read_support_format_raw(a.get());
  struct archive_entry* e = nullptr;
  // A file the unpacker can't read is left to the engine's own answer.
  if (archive_read_open_filename(a.get(), path.c_str(), 1 << 16) != ARCHIVE_OK ||
      archive_read_next_header(a.get(), &e) != ARCHIVE_OK)
    return;
  std::vector<char> buf(1 << 20);
  uint64_t got = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
    if (n <= 0) return;
    got += static_cast<uint64_t>(n);
    if (got > limit)
      refuse(kelvra::path_text(path) + " unpacks to more than " + kelvra::byte_size_words(limit) +
             ", far more than a compressed file of its size holds.");
  }
}

}  // namespace

bool needs_plain_link(const fs::path& p) {
  const std::string& s = p.native();
  return s.find_first_of("*?[{") != std::string::npos || s.find("://") != std::string::npos ||
         (!s.empty() && s[0] == '~') || kelvra::lossy_utf8(s) != s;
}

CsvSource::CsvSource(const fs::path& path) {
  const std::string shown = kelvra::path_text(path);
  if (has_scheme(path.native())) refuse("only files on this computer can be imported (" + shown + ").");
  std::error_code ec;
  auto st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    if (ec && ec != std::errc::no_such_file_or_directory) refuse(shown + ": " + ec.message());
    refuse("there is no file at " + shown + ".");
  }
  if (fs::is_directory(st)) refuse(shown + " is a folder, not a file.");
  if (!fs::is_regular_file(st)) refuse(shown + " is not a regular file.");
  check_size_and_width(path);
  if (ends_with(path.native(), ".gz") || ends_with(path.native(), ".zst")) {
    struct stat pst {};
    if (::stat(path.c_str(), &pst) == 0) check_unpacked_size(path, static_cast<uint64_t>(pst.st_size));
  }
  if (!needs_plain_link(path)) {
    text_ = path.native();
    return;
  }
  fs::path target = fs::absolute(path, ec);
  if (ec) refuse(shown + ": " + ec.message());
  link_dir_ = std::make_unique<PrivateDir>();
  // The reader picks decompression by the name's ending; keep that.
  const std::string& name = path.native();
  const char* ext = ends_with(name, ".gz") ? ".csv.gz" : ends_with(name, ".zst") ? ".csv.zst" : ".csv";
  fs::path link = link_dir_->path() / (std::string("source") + ext);
  fs::create_symlink(target, link, ec);
  if (ec) refuse(shown + ": " + ec.message());
  text_ = link.native();
}

}  // namespace db
