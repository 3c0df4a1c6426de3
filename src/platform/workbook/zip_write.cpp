// The ZIP archive writer on libarchive.
#include "platform/workbook/zip_write.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <langinfo.h>
#include <locale.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "util/error.hpp"

namespace workbook {

namespace {

// Writes a ZIP archive through libarchive, one entry after another. Every entry goes through
// start_entry(), write() and end_entry() in that order on one shared handle, and its size must be
// known before its first byte. finish() has to be the last call, since the destructor abandons an
// archive that was not finished. A failure is thrown as kelvra::UserError with the best text at
// hand.
std::string text_of(struct archive* a, const char* fallback) {
  const char* m = archive_error_string(a);
  if (m && *m) return m;
  // libarchive can report a code that is no system error, such as a negative one, so only positive
  // codes go to strerror().
  int e = archive_errno(a);
  return e > 0 ? std::strerror(e) : fallback;
}

// Entry names are converted through the thread's locale; under "C" a
// non-ASCII name would be refused, so the writer runs under C.UTF-8.
class Utf8Locale {
 public:
  Utf8Locale() {
    const char* cs = nl_langinfo(CODESET);
    if (cs && std::strcmp(cs, "UTF-8") == 0) return;
    loc_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (loc_) old_ = uselocale(loc_);
  }
  ~Utf8Locale() {
    if (loc_) {
      // The thread gets its old locale back before the temporary one is freed, as a locale in use
      // must not be freed.
      uselocale(old_);
      freelocale(loc_);
    }
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t loc_ = static_cast<locale_t>(0);
  locale_t old_ = static_cast<locale_t>(0);
};

}  // namespace

ZipWriter::ZipWriter(const std::filesystem::path& file, std::time_t stamp) : stamp_(stamp) {
  // The name converter is made for the locale current when the options are set.
  Utf8Locale utf8;
  a_ = archive_write_new();
  if (!a_) throw kelvra::UserError("the ZIP writer could not start");
  if (archive_write_set_format_zip(a_) != ARCHIVE_OK ||
      archive_write_set_options(a_, "zip:compression=deflate,zip:compression-level=6,zip:hdrcharset=UTF-8") <
          ARCHIVE_WARN) {
    // The text lives in the handle, so it is taken before the free. The destructor won't run after
    // a throw from here, which is why the handle is released on the spot.
    std::string m = text_of(a_, "the ZIP writer could not start");
    archive_write_free(a_);
    a_ = nullptr;
    throw kelvra::UserError(m);
  }
  // Whole blocks padded at the end would add bytes after the directory.
  archive_write_set_bytes_in_last_block(a_, 1);
  if (archive_write_open_filename(a_, file.c_str()) != ARCHIVE_OK) {
    std::string m = text_of(a_, "the file could not be created");
    archive_write_free(a_);
    a_ = nullptr;
    throw kelvra::UserError(m);
  }
}

ZipWriter::~ZipWriter() {
  if (!a_) return;
  // Freeing an open writer would otherwise close it normally and write a directory, which could
  // make a partial archive look complete. The partial file itself stays on disk.
  if (!finished_) archive_write_fail(a_);
  archive_write_free(a_);
}

void ZipWriter::start_entry(const std::string& name, uint64_t size) {
  Utf8Locale utf8;
  struct archive_entry* e = archive_entry_new();
  archive_entry_set_pathname_utf8(e, name.c_str());
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_size(e, static_cast<la_int64_t>(size));
  archive_entry_set_mtime(e, stamp_, 0);
  int rc = archive_write_header(a_, e);
  // The entry is freed before the result is checked, so a throw doesn't leak it; the error text is
  // held by a_.
  archive_entry_free(e);
  if (rc < ARCHIVE_WARN) throw kelvra::UserError(text_of(a_, "the entry could not be started"));
}

void ZipWriter::write(const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    // Data goes out in pieces of at most 1 MiB, and the loop moves on by what was really taken:
    // 2.5 MiB needs three rounds if each piece is taken whole. Empty data skips the loop.
    const size_t chunk = std::min<size_t>(size - done, 1 << 20);
    la_ssize_t n = archive_write_data(a_, data + done, chunk);
    // Zero counts as a failure too, since a round that makes no progress would repeat forever.
    if (n <= 0) throw kelvra::UserError(text_of(a_, "the entry could not be written"));
    done += static_cast<size_t>(n);
  }
}

void ZipWriter::end_entry() {
  if (archive_write_finish_entry(a_) < ARCHIVE_WARN)
    throw kelvra::UserError(text_of(a_, "the entry could not be written"));
}

void ZipWriter::add(const std::string& name, const std::string& bytes) {
  start_entry(name, bytes.size());
  write(bytes.data(), bytes.size());
  end_entry();
}

void ZipWriter::add_file(const std::string& name, const std::filesystem::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) throw kelvra::UserError(std::string("the entry could not be read: ") + std::strerror(errno));
  struct Close {
    std::FILE* f;
    ~Close() { std::fclose(f); }
  } close{f};
  struct stat st {};
  // The size is taken from the open file, so it belongs to the same file that is read below, even
  // if the path is replaced meanwhile.
  if (fstat(fileno(f), &st) != 0)
    throw kelvra::UserError(std::string("the entry could not be read: ") + std::strerror(errno));
  start_entry(name, static_cast<uint64_t>(st.st_size));
  std::vector<char> buf(1 << 20);
  uint64_t total = 0;
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) {
    write(buf.data(), n);
    total += n;
  }
  // fread() answers 0 at the end and on an error alike, so ferror() tells them apart. The total
  // must also match the size already declared for the entry: a file that shrank from 100 to 60
  // bytes throws here.
  if (std::ferror(f) || total != static_cast<uint64_t>(st.st_size))
    throw kelvra::UserError("the entry could not be read: the file changed while it was read");
  end_entry();
}

void ZipWriter::finish() {
  // Set before the close, so that after a failed close the destructor just frees the handle.
  finished_ = true;
  if (archive_write_close(a_) != ARCHIVE_OK) throw kelvra::UserError(text_of(a_, "the archive could not be finished"));
}

}  // namespace workbook
