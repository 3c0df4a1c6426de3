// Writing a ZIP archive of whole entries: Deflate at level 6, UTF-8 names, one time stamp for all.
#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

struct archive;

namespace workbook {

class ZipWriter {
 public:
  // Starts the archive at `file` (created or emptied). Throws kelvra::UserError
  // with the writer's or the system's text.
  ZipWriter(const std::filesystem::path& file, std::time_t stamp);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // One regular file entry holding `bytes`. Throws the writer's text.
  void add(const std::string& name, const std::string& bytes);
  // One regular file entry holding a file's bytes, read in pieces so a big
  // file is never held whole. Throws the writer's or the system's text.
  void add_file(const std::string& name, const std::filesystem::path& file);
  // Writes the central directory and closes the file. Throws the writer's text.
  void finish();

 private:
  void start_entry(const std::string& name, uint64_t size);
  void write(const char* data, size_t size);
  void end_entry();
  struct archive* a_ = nullptr;
  std::time_t stamp_;
  bool finished_ = false;
};

}  // namespace workbook
