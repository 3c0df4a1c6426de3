// Checking a file to import, and reaching a path the engine would misread through a private link.
#include "import_export/csv_source.hpp"

#include <fcntl.h>
#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "util/cp1252.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"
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

enum class Encoding { Utf8, Utf16Le, Utf16Be, Cp1252 };

constexpr uint64_t kOnes = 0x0101010101010101ULL, kLows = 0x7F7F7F7F7F7F7F7FULL, kHighs = 0x8080808080808080ULL;

// The high bit of each byte of an ASCII word that is c, exactly.
uint64_t bytes_of(uint64_t w, unsigned char c) {
  const uint64_t x = w ^ (kOnes * c);
  return ~(((x & kLows) + kLows) | x) & kHighs;
}

// Past one ASCII word (first byte lowest): whether a line break in it lies
// inside quotes, and the quote state after it.
bool break_in_quotes(uint64_t w, bool& in_quotes) {
  const uint64_t quotes = bytes_of(w, '"');
  if (!quotes && !in_quotes) return false;  // the most of most files
  const uint64_t breaks = bytes_of(w, '\n') | bytes_of(w, '\r');
  if (!breaks) {
    in_quotes ^= (std::popcount(quotes) & 1) != 0;
    return false;
  }
  // Each byte's low bit: an odd number of quotes up to it.
  uint64_t inside = quotes >> 7;
  inside ^= inside << 8;
  inside ^= inside << 16;
  inside ^= inside << 32;
  if (in_quotes) inside ^= kOnes;
  in_quotes ^= (std::popcount(quotes) & 1) != 0;
  return ((breaks >> 7) & inside) != 0;
}

// Streams the file once: UTF-16 by its byte-order mark, else UTF-8 while every
// sequence is well formed (no overlong forms or surrogates), else Windows-1252.
// On the way it notes a line break inside double quotes (one after an odd
// number of quotes, as "" inside a value keeps the count even): the engine
// reads such a file in parallel only unpadded.
Encoding encoding_of(const fs::path& path, bool& quoted_break) {
  struct stat st;
  int fd = kelvra::open_regular_file(path, st);
  std::string buf(1 << 20, '\0');
  int need = 0;                        // continuation bytes still wanted
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the next one
  bool first = true, in_quotes = false;
  quoted_break = false;
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto* b = reinterpret_cast<const unsigned char*>(buf.data());
    if (first && n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
      ::close(fd);
      return b[0] == 0xFF ? Encoding::Utf16Le : Encoding::Utf16Be;
    }
    first = false;
    for (ssize_t i = 0; i < n; ++i) {
      // Plain ASCII eight bytes at a time, the most of most files.
      while (need == 0 && i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, b + i, 8);
        if (w & kHighs) break;
        if constexpr (std::endian::native == std::endian::little)
          quoted_break = quoted_break || break_in_quotes(w, in_quotes);
        else if (!quoted_break) break;  // byte by byte below
        i += 8;
      }
      if (i >= n) break;
      const unsigned char c = b[i];
      if (!quoted_break) {
        if (c == '"') in_quotes = !in_quotes;
        else if (in_quotes && (c == '\n' || c == '\r')) quoted_break = true;
      }
      if (need > 0) {
        if (c < lo || c > hi) {
          ::close(fd);
          return Encoding::Cp1252;
        }
        --need;
        lo = 0x80, hi = 0xBF;
        continue;
      }
      if (c < 0x80) continue;
      if (c >= 0xC2 && c <= 0xDF) need = 1;
      else if (c >= 0xE0 && c <= 0xEF) need = 2, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      else if (c >= 0xF0 && c <= 0xF4) need = 3, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      else {
        ::close(fd);
        return Encoding::Cp1252;
      }
    }
  }
  ::close(fd);
  return need > 0 ? Encoding::Cp1252 : Encoding::Utf8;
}

// The file's text as UTF-8 in a new private file (0600, never an existing one).
void write_as_utf8(const fs::path& from, Encoding enc, const fs::path& to) {
  struct stat st;
  int in = kelvra::open_regular_file(from, st);
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    int e = errno;
    ::close(in);
    refuse(std::strerror(e));
  }
  std::string buf(1 << 20, '\0'), text;
  std::u32string cps;
  std::string carry;  // an odd byte, or a high surrogate, between reads
  bool first = true;
  int err = 0;
  auto unit = [&](const unsigned char* p) {
    return enc == Encoding::Utf16Le ? static_cast<char16_t>(p[0] | (p[1] << 8))
                                    : static_cast<char16_t>((p[0] << 8) | p[1]);
  };
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errno;
    if (n <= 0) break;
    cps.clear();
    if (enc == Encoding::Cp1252) {
      for (ssize_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(buf[i]);
        cps += kelvra::cp1252_char(c);
      }
    } else {
      std::string bytes = carry + buf.substr(0, static_cast<size_t>(n));
      carry.clear();
      const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
      size_t i = first ? 2 : 0;  // past the byte-order mark
      first = false;
      for (; i + 1 < bytes.size(); i += 2) {
        char32_t u = unit(b + i);
        if (u >= 0xD800 && u < 0xDC00) {
          if (i + 3 >= bytes.size()) break;  // its pair comes with the next read
          const char32_t v = unit(b + i + 2);
          if (v >= 0xDC00 && v < 0xE000) {
            u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
            i += 2;
          } else {
            u = 0xFFFD;
          }
        } else if (u >= 0xDC00 && u < 0xE000) {
          u = 0xFFFD;
        }
        cps += u;
      }
      carry = bytes.substr(i);
    }
    text = kelvra::utf8_of(cps);
    for (size_t at = 0; at < text.size() && !err;) {
      ssize_t w = ::write(out, text.data() + at, text.size() - at);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) err = errno;
      else at += static_cast<size_t>(w);
    }
    if (err) break;
  }
  if (!err && !carry.empty()) {
    text = kelvra::utf8_of(U"\uFFFD");  // a cut last unit
    if (::write(out, text.data(), text.size()) < 0) err = errno;
  }
  ::close(in);
  if (::close(out) != 0 && !err) err = errno;
  if (err) refuse(std::strerror(err));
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
  const std::string& native = path.native();
  const bool packed = ends_with(native, ".gz") || ends_with(native, ".zst");
  if (packed) {
    struct stat pst {};
    if (::stat(path.c_str(), &pst) == 0) check_unpacked_size(path, static_cast<uint64_t>(pst.st_size));
  }
  // The reader takes UTF-8 only as it should: other text is read as UTF-8 from a private copy.
  if (const Encoding enc = packed ? Encoding::Utf8 : encoding_of(path, quoted_break_); enc != Encoding::Utf8) {
    link_dir_ = std::make_unique<PrivateDir>();
    const fs::path copy = link_dir_->path() / "source.csv";
    write_as_utf8(path, enc, copy);
    text_ = copy.native();
    return;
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
