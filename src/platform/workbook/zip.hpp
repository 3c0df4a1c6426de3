// Reading the parts of a ZIP package (a workbook) one at a time, each through an inflation limit.
#pragma once
#include <archive.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace workbook {

// A package from a file (regular files only) or from bytes. Part names are
// compared ignoring ASCII case, as package part names are.
class Zip {
 public:
  static std::shared_ptr<Zip> open_file(const std::filesystem::path& path);
  static std::shared_ptr<Zip> open_bytes(std::string bytes);
  ~Zip();
  Zip(const Zip&) = delete;
  Zip& operator=(const Zip&) = delete;

  bool has(const std::string& name) const;
  // The packed size the directory gives, never more than the package itself.
  uint64_t packed_size(const std::string& name) const;

  // A fresh reader positioned nowhere; the caller seeks one entry.
  struct archive* new_reader() const;

 private:
  Zip() = default;
  void read_directory();
  std::string read_at(uint64_t off, size_t len) const;

  int fd_ = -1;
  std::string bytes_;
  bool memory_ = false;
  uint64_t size_ = 0;
  std::map<std::string, uint64_t> packed_;  // lower-case name → packed size
};

// One part, inflated chunk by chunk; stops with an error past 100 × its packed
// size + 1 MiB, whatever the entry's header says.
class ZipEntry {
 public:
  // Throws when the part is missing or is not a regular file.
  ZipEntry(std::shared_ptr<Zip> zip, const std::string& name);
  ~ZipEntry();
  ZipEntry(const ZipEntry&) = delete;
  ZipEntry& operator=(const ZipEntry&) = delete;

  // Bytes read into buf (0 at the end); throws the reader's sentence on a fault.
  size_t read(char* buf, size_t len);
  const std::string& name() const { return name_; }

 private:
  std::shared_ptr<Zip> zip_;
  std::string name_;
  struct archive* a_ = nullptr;
  uint64_t limit_ = 0;
  uint64_t got_ = 0;
};

// Every entry in archive order: its name, whether it is a regular file, and a
// reader of its whole content through the same inflation limit. A damaged
// header or content throws the reader's text.
using EntryFn = std::function<void(const std::string& name, bool regular, const std::function<std::string()>& read)>;
void each_entry(const std::shared_ptr<Zip>& zip, const EntryFn& fn);

// The whole part as bytes (small parts: relationships, workbook lists).
std::string read_part(const std::shared_ptr<Zip>& zip, const std::string& name);

}  // namespace workbook
