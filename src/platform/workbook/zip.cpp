// ZIP packages through libarchive: the central directory for packed sizes, entries through a limit.
#include "platform/workbook/zip.hpp"

#include <archive_entry.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "util/error.hpp"

namespace workbook {

namespace {

// Reads ZIP packages held in a file or in memory. Opening one scans its central directory into a
// map from lower-case name to packed size, and refuses packages whose entries share a name or a
// start offset. Content is then inflated by libarchive, each time with a new reader that walks the
// entries from the front, while the map supplies the bound on how far an entry may unpack.
// Failures leave as kelvra::UserError.
std::string lower(std::string s) {
  for (auto& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

// ZIP numbers are little-endian: bytes 50 4b 01 02 give 0x02014b50. The bytes are read as unsigned
// so that values from 0x80 up don't sign-extend, and the caller must make sure that four bytes
// exist at `at`.
uint32_t u32(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t u16(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// libarchive converts entry names through the thread's locale: in "C" a
// non-ASCII name comes back empty, so names are read under C.UTF-8.
class Utf8Names {
 public:
  Utf8Names() {
    const char* cs = nl_langinfo(CODESET);
    // With UTF-8 already in force loc_ stays null, and the destructor then has nothing to undo.
    if (cs && std::strcmp(cs, "UTF-8") == 0) return;
    loc_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // uselocale() switches the calling thread alone, so the object must be destroyed on the thread
    // that made it.
    if (loc_) old_ = uselocale(loc_);
  }
  ~Utf8Names() {
    if (loc_) {
      // The old locale goes back first, because a locale still in use must not be freed.
      uselocale(old_);
      freelocale(loc_);
    }
  }

 private:
  locale_t loc_ = static_cast<locale_t>(0);
  locale_t old_ = static_cast<locale_t>(0);
};

}  // namespace

std::shared_ptr<Zip> Zip::open_file(const std::filesystem::path& path) {
  // The constructor is private, so make_shared can't reach it. The pointer owns the Zip from here
  // on, and a throw further down closes the descriptor through the destructor.
  std::shared_ptr<Zip> z(new Zip());
  z->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (z->fd_ < 0) throw kelvra::UserError(std::strerror(errno));
  struct stat st {};
  // The check looks at the open descriptor, not the path, so it holds for the very file that will
  // be read.
  if (::fstat(z->fd_, &st) != 0 || !S_ISREG(st.st_mode)) throw kelvra::UserError("not a regular file");
  z->size_ = static_cast<uint64_t>(st.st_size);
  z->read_directory();
  return z;
}

std::shared_ptr<Zip> Zip::open_bytes(std::string bytes) {
  std::shared_ptr<Zip> z(new Zip());
  z->bytes_ = std::move(bytes);
  z->memory_ = true;
  z->size_ = z->bytes_.size();
  z->read_directory();
  return z;
}

Zip::~Zip() {
  if (fd_ >= 0) ::close(fd_);
}

// Answers fewer bytes than asked at the end of the package or on a read error, so callers must
// check the length. With size_ 100, an offset of 90 and a length of 30 give 10 bytes.
std::string Zip::read_at(uint64_t off, size_t len) const {
  if (off > size_) return {};
  len = static_cast<size_t>(std::min<uint64_t>(len, size_ - off));
  if (memory_) return bytes_.substr(static_cast<size_t>(off), len);
  std::string out(len, '\0');
  size_t done = 0;
  while (done < len) {
    // pread() may deliver less than asked, hence the loop, and it leaves the descriptor's file
    // offset where it was.
    ssize_t n = ::pread(fd_, out.data() + done, len - done, static_cast<off_t>(off + done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

// The central directory gives each entry's packed size; a ZIP64 or damaged
// directory leaves the package's own size as the bound.
void Zip::read_directory() {
  // The end record takes 22 bytes plus a comment of at most 65535, so it must start within the
  // last 65557 bytes.
  const size_t tail_len = static_cast<size_t>(std::min<uint64_t>(size_, 65557));
  const std::string tail = read_at(size_ - tail_len, tail_len);
  size_t eocd = std::string::npos;
  // The search runs backwards, so the match nearest the end wins. A tail of 100 bytes is tried
  // from position 78, the last with 22 bytes after it, down to 0; a tail under 22 bytes skips the
  // loop and throws below.
  for (size_t i = tail.size() >= 22 ? tail.size() - 22 + 1 : 0; i-- > 0;)
    if (u32(tail, i) == 0x06054b50) {
      eocd = i;
      break;
    }
  if (eocd == std::string::npos) throw kelvra::UserError("not a ZIP package (no central directory)");
  const uint32_t cd_size = u32(tail, eocd + 12), cd_off = u32(tail, eocd + 16);
  // All ones mark a value that is kept in a ZIP64 record. packed_ stays empty then, and
  // packed_size() falls back to size_.
  if (cd_off == 0xFFFFFFFFu || cd_size == 0xFFFFFFFFu) return;
  const std::string cd = read_at(cd_off, cd_size);
  size_t at = 0;
  // Entries that share a name or their bytes: one small part read hundreds of times.
  std::set<uint32_t> starts;
  // Each header has 46 fixed bytes, then name, extra field and comment, whose lengths set the next
  // step: a name of 8 with nothing else moves `at` by 54. A wrong signature or a cut header ends
  // the walk and keeps the entries found so far.
  while (at + 46 <= cd.size() && u32(cd, at) == 0x02014b50) {
    const uint32_t packed = u32(cd, at + 20), start = u32(cd, at + 42);
    const size_t nlen = u16(cd, at + 28), elen = u16(cd, at + 30), clen = u16(cd, at + 32);
    if (at + 46 + nlen > cd.size()) break;
    const uint64_t bound = packed == 0xFFFFFFFFu ? size_ : std::min<uint64_t>(packed, size_);
    // Names are lowered before they are stored, so two that differ only in ASCII case count as the
    // same part.
    if (!packed_.emplace(lower(cd.substr(at + 46, nlen)), bound).second)
      throw kelvra::UserError("the package names one part twice");
    // All ones mean that the real offset is in the ZIP64 extra field. Several entries may carry
    // that mark, so it isn't compared.
    if (start != 0xFFFFFFFFu && !starts.insert(start).second)
      throw kelvra::UserError("two parts of the package share their bytes");
    at += 46 + nlen + elen + clen;
  }
}

bool Zip::has(const std::string& name) const { return packed_.count(lower(name)) > 0; }

uint64_t Zip::packed_size(const std::string& name) const {
  auto it = packed_.find(lower(name));
  return it == packed_.end() ? size_ : it->second;
}

struct archive* Zip::new_reader() const {
  struct archive* a = archive_read_new();
  archive_read_support_format_zip(a);
  int rc;
  if (memory_) {
    rc = archive_read_open_memory(a, bytes_.data(), bytes_.size());
  } else {
    ::lseek(fd_, 0, SEEK_SET);
    // libarchive leaves a descriptor passed this way open, so fd_ remains the Zip's to close. All
    // readers of one file package work on this descriptor and share its offset.
    rc = archive_read_open_fd(a, fd_, 65536);
  }
  if (rc != ARCHIVE_OK) {
    // The message belongs to the reader, so it is copied before the reader is freed.
    std::string msg = archive_error_string(a) ? archive_error_string(a) : "not a ZIP package";
    archive_read_free(a);
    throw kelvra::UserError(msg);
  }
  return a;
}

ZipEntry::ZipEntry(std::shared_ptr<Zip> zip, const std::string& name) : zip_(std::move(zip)), name_(name) {
  Utf8Names names;
  a_ = zip_->new_reader();
  const std::string want = lower(name);
  struct archive_entry* e = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a_, &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc < ARCHIVE_WARN) {
      // A constructor that throws gets no destructor call, so the reader is freed by hand on each
      // failing path.
      std::string msg = archive_error_string(a_) ? archive_error_string(a_) : "damaged ZIP package";
      archive_read_free(a_);
      a_ = nullptr;
      throw kelvra::UserError(msg);
    }
    const char* p = archive_entry_pathname(e);
    if (!p || lower(p) != want) continue;
    if (archive_entry_filetype(e) != AE_IFREG) break;
    // A part packed to 1,000 bytes may unpack to 100,000 + 1,048,576 = 1,148,576 bytes. The added
    // 1 MiB leaves room for tiny parts that compress very well.
    limit_ = 100 * zip_->packed_size(name) + (1u << 20);
    return;
  }
  archive_read_free(a_);
  a_ = nullptr;
  throw kelvra::UserError("the package has no part \u201c" + name + "\u201d");
}

ZipEntry::~ZipEntry() {
  if (a_) archive_read_free(a_);
}

size_t ZipEntry::read(char* buf, size_t len) {
  la_ssize_t n = archive_read_data(a_, buf, len);
  if (n < 0) throw kelvra::UserError(archive_error_string(a_) ? archive_error_string(a_) : "damaged ZIP package");
  // The total runs over all calls, so the limit holds for the whole part however small the
  // caller's buffer is.
  got_ += static_cast<uint64_t>(n);
  if (got_ > limit_)
    throw kelvra::UserError("the part \u201c" + name_ + "\u201d unpacks to far more than its packed size");
  return static_cast<size_t>(n);
}

void each_entry(const std::shared_ptr<Zip>& zip, const EntryFn& fn) {
  Utf8Names names;
  struct archive* a = zip->new_reader();
  // Frees the reader on every way out, including a throw from `fn` or from the content reader
  // passed to it.
  struct Free {
    struct archive* a;
    ~Free() { archive_read_free(a); }
  } free_reader{a};
  auto fault = [&](const char* fallback) {
    return kelvra::UserError(archive_error_string(a) ? archive_error_string(a) : fallback);
  };
  struct archive_entry* e = nullptr;
  for (;;) {
    int rc = archive_read_next_header(a, &e);
    if (rc == ARCHIVE_EOF) return;
    if (rc < ARCHIVE_WARN) throw fault("damaged ZIP archive");
    const char* p = archive_entry_pathname(e);
    const std::string name = p ? p : "";
    const bool regular = archive_entry_filetype(e) == AE_IFREG;
    const uint64_t limit = 100 * zip->packed_size(name) + (1u << 20);
    // The content reader refers to this loop's locals and to the archive's current position, so it
    // works only during the call to `fn`. A second call finds the data used up and gives an empty
    // string; an entry that isn't read is skipped by the next header.
    fn(name, regular, [&]() -> std::string {
      std::string out;
      char buf[65536];
      for (;;) {
        la_ssize_t n = archive_read_data(a, buf, sizeof buf);
        if (n < 0) throw fault("damaged ZIP archive");
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (out.size() > limit)
          throw kelvra::UserError("the entry \u201c" + name + "\u201d unpacks to far more than its packed size");
      }
      return out;
    });
  }
}

std::string read_part(const std::shared_ptr<Zip>& zip, const std::string& name) {
  ZipEntry e(zip, name);
  std::string out;
  char buf[65536];
  for (size_t n; (n = e.read(buf, sizeof buf)) > 0;) out.append(buf, n);
  return out;
}

}  // namespace workbook
