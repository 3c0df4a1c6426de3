// The compound-file reader: header, sector chains through the FAT and mini FAT, and the directory.
#include "platform/workbook/cfb.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include "util/error.hpp"

namespace workbook {

namespace {

constexpr uint32_t kEnd = 0xFFFFFFFEu;
constexpr uint32_t kFree = 0xFFFFFFFFu;
const char kMagic[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};

[[noreturn]] void damaged(const std::string& what) {
  throw kelvra::UserError("the compound file is damaged (" + what + ")");
}

uint16_t u16(const std::string& s, size_t at) {
  if (at + 2 > s.size()) damaged("cut short");
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8));
}

uint32_t u32(const std::string& s, size_t at) {
  if (at + 4 > s.size()) damaged("cut short");
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

class Cfb {
 public:
  explicit Cfb(const std::string& f) : f_(f) {
    if (!is_cfb(f_)) throw kelvra::UserError("not an XLS workbook (no compound-file header)");
    if (f_.size() < 512) damaged("cut short");
    uint16_t shift = u16(f_, 30);
    if (shift != 9 && shift != 12) damaged("sector size");
    ss_ = size_t{1} << shift;
    uint16_t mini_shift = u16(f_, 32);
    if (mini_shift != 6) damaged("mini sector size");
    sectors_ = (f_.size() - 512 + ss_ - 1) / ss_;
    cutoff_ = u32(f_, 56);
    uint32_t fat_count = u32(f_, 44);
    if (fat_count > sectors_) damaged("FAT size");
    // The FAT's own sectors: 109 in the header, the rest through DIFAT sectors.
    std::vector<uint32_t> fat_sectors;
    for (uint32_t i = 0; i < 109 && fat_sectors.size() < fat_count; ++i) fat_sectors.push_back(u32(f_, 76 + 4 * i));
    uint32_t difat = u32(f_, 68);
    size_t hops = 0;
    while (fat_sectors.size() < fat_count) {
      if (difat >= sectors_ || ++hops > sectors_) damaged("DIFAT chain");
      size_t base = offset(difat);
      for (size_t i = 0; i + 1 < ss_ / 4 && fat_sectors.size() < fat_count; ++i)
        fat_sectors.push_back(u32(f_, base + 4 * i));
      difat = u32(f_, base + ss_ - 4);
    }
    fat_.reserve(fat_sectors.size() * (ss_ / 4));
    for (uint32_t s : fat_sectors) {
      if (s >= sectors_) damaged("FAT sector");
      size_t base = offset(s);
      for (size_t i = 0; i < ss_ / 4; ++i) fat_.push_back(u32(f_, base + 4 * i));
    }
    dir_ = chain(u32(f_, 48), fat_, ss_, false, SIZE_MAX);
    uint32_t minifat_start = u32(f_, 60);
    if (minifat_start != kEnd && minifat_start != kFree) {
      std::string bytes = chain(minifat_start, fat_, ss_, false, SIZE_MAX);
      minifat_.resize(bytes.size() / 4);
      std::memcpy(minifat_.data(), bytes.data(), minifat_.size() * 4);
    }
    if (dir_.size() < 128) damaged("no directory");
    // The root entry holds the mini stream.
    uint32_t root_start = u32(dir_, 116);
    uint64_t root_size = u32(dir_, 120);
    if (root_start != kEnd && root_start != kFree) mini_ = chain(root_start, fat_, ss_, false, root_size);
  }

  std::string stream(const std::u16string& name, bool& found) {
    found = false;
    for (size_t at = 0; at + 128 <= dir_.size(); at += 128) {
      if (dir_[at + 66] != 2) continue;  // only streams
      uint16_t len = u16(dir_, at + 64);
      if (len < 2 || len > 64 || len % 2) continue;
      size_t chars = len / 2 - 1;
      if (chars != name.size()) continue;
      bool same = true;
      for (size_t i = 0; i < chars && same; ++i)
        same = fold(static_cast<char16_t>(u16(dir_, at + 2 * i))) == fold(name[i]);
      if (!same) continue;
      uint32_t start = u32(dir_, at + 116);
      uint64_t size = u32(dir_, at + 120);  // the high half is unused below 4 GiB and garbage in old writers
      found = true;
      if (size == 0) return "";
      if (size < cutoff_) return chain(start, minifat_, 64, true, size);
      return chain(start, fat_, ss_, false, size);
    }
    return "";
  }

 private:
  size_t offset(uint32_t sector) const { return 512 + static_cast<size_t>(sector) * ss_; }

  // The bytes of a chain; `want` cuts it (SIZE_MAX: the whole chain). A chain
  // visits each sector once, so a loop or a lying size ends in a sentence.
  std::string chain(uint32_t start, const std::vector<uint32_t>& table, size_t unit, bool mini, uint64_t want) {
    std::string out;
    size_t limit = mini ? mini_.size() / unit : sectors_;
    if (want != SIZE_MAX && want > static_cast<uint64_t>(limit) * unit) damaged("a stream is larger than the file");
    std::vector<bool> seen(limit, false);
    uint32_t s = start;
    while (s != kEnd) {
      if (want != SIZE_MAX && out.size() >= want) break;
      if (s >= limit || s >= table.size()) damaged("a sector chain leaves the file");
      if (seen[s]) damaged("a sector chain loops");
      seen[s] = true;
      if (mini) {
        out.append(mini_, static_cast<size_t>(s) * unit, unit);
      } else {
        size_t base = offset(s);
        size_t n = std::min(unit, f_.size() - base);
        out.append(f_, base, n);
        if (n < unit) out.append(unit - n, '\0');
      }
      s = table[s];
    }
    if (want != SIZE_MAX) {
      if (out.size() < want) damaged("a stream is shorter than its size");
      out.resize(want);
    }
    return out;
  }

  const std::string& f_;
  size_t ss_ = 512, sectors_ = 0;
  uint32_t cutoff_ = 4096;
  std::vector<uint32_t> fat_, minifat_;
  std::string dir_, mini_;
};

}  // namespace

bool is_cfb(const std::string& file) { return file.size() >= 8 && std::memcmp(file.data(), kMagic, 8) == 0; }

std::string cfb_stream(const std::string& file, const std::u16string& name, bool& found) {
  Cfb c(file);
  return c.stream(name, found);
}

}  // namespace workbook
