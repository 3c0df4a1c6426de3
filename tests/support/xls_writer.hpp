// A test-only XLS writer: BIFF records by hand, packed into a compound file (regular or mini stream).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

// Builds the bytes of an XLS workbook and packs them into a compound file. Biff encodes values and
// appends records to its buffer, XlsBook::join() puts the workbook's records, sheet list and
// sheets into one stream, and compound_file() wraps a stream in a header, sector tables and a
// directory. Offsets are worked out before the parts they point to are written, so the sizes
// counted and the order of writing must agree.
struct Biff {
  std::string out;
  static std::string u16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
  static std::string u32(uint32_t v) {
    return u16(static_cast<uint16_t>(v & 0xFFFF)) + u16(static_cast<uint16_t>(v >> 16));
  }
  // Copies the host's byte order, which matches the low-byte-first u16() and u32() on a
  // little-endian host.
  static std::string f64(double d) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &d, 8);
    return s;
  }
  // Characters as one byte each (all below U+0100) or as UTF-16.
  static std::string chars(const std::u16string& t, bool wide) {
    std::string s;
    for (char16_t c : t) s += wide ? u16(c) : std::string(1, static_cast<char>(c));
    return s;
  }
  // A 16-bit length, a compression flag and the characters.
  static std::string text(const std::u16string& t, bool wide = false) {
    // The length counts UTF-16 units, not bytes: a wide "AB" is 02 00, 01, then four bytes.
    return u16(static_cast<uint16_t>(t.size())) + std::string(1, wide ? '\x01' : '\0') + chars(t, wide);
  }
  Biff& rec(uint16_t type, const std::string& body) {
    // The length leaves out the four header bytes and is cut to 16 bits, so a body must stay below
    // 65536 bytes.
    out += u16(type) + u16(static_cast<uint16_t>(body.size())) + body;
    return *this;
  }
  Biff& bof(uint16_t kind, uint16_t vers = 0x0600) {
    return rec(0x0809, u16(vers) + u16(kind) + std::string(12, '\0'));
  }
  Biff& eof() { return rec(0x000A, ""); }
  Biff& cell(uint16_t type, uint16_t row, uint16_t col, const std::string& value) {
    return rec(type, u16(row) + u16(col) + u16(15) + value);
  }
};

// The sheet list's records; each sheet's offset is filled in by `join`.
struct XlsBook {
  struct Sheet {
    std::string name;  // Latin-1 code units
    uint8_t state = 0;
    std::string records;
  };
  std::string globals;  // records between the workbook's BOF and its sheet list
  std::string after;    // records after the sheet list (the shared strings)
  std::vector<Sheet> sheets;
  uint16_t vers = 0x0600;

  std::string join() const {
    auto boundsheet = [&](const Sheet& s, uint32_t pos) {
      // Version 0x0600 has a flag byte after the length, zero for one byte per character; other
      // versions go straight to the name. The length is one byte, so names end at 255.
      std::string name = vers == 0x0600 ? std::string(1, static_cast<char>(s.name.size())) + '\0' + s.name
                                        : std::string(1, static_cast<char>(s.name.size())) + s.name;
      Biff b;
      b.rec(0x0085, Biff::u32(pos) + std::string(1, static_cast<char>(s.state)) + '\0' + name);
      return b.out;
    };
    Biff head;
    head.bof(0x0005, vers);
    // The 4 is the closing EOF record, a header with no body. An offset is four bytes wide
    // whatever its value, so measuring with 0 gives the true size. With one sheet "A" and no other
    // records: 20 + 4 + 13, so its records start at 37.
    size_t size = head.out.size() + globals.size() + after.size() + 4;
    for (const auto& s : sheets) size += boundsheet(s, 0).size();
    std::string out = head.out + globals;
    size_t at = size;
    for (const auto& s : sheets) {
      out += boundsheet(s, static_cast<uint32_t>(at));
      at += s.records.size();
    }
    out += after;
    Biff end;
    end.eof();
    out += end.out;
    for (const auto& s : sheets) out += s.records;
    return out;
  }
};

// A version-3 compound file holding one stream; below 4096 bytes the stream
// lives in the mini stream, as real writers put it.
inline std::string compound_file(const std::string& data, const std::u16string& name = u"Workbook") {
  const uint32_t kEnd = 0xFFFFFFFEu, kFree = 0xFFFFFFFFu, kFatSect = 0xFFFFFFFDu;
  const bool mini = data.size() < 4096;
  auto sectors = [](size_t bytes, size_t unit) { return (bytes + unit - 1) / unit; };
  // For 1000 bytes: 16 mini sectors of 64, one sector of mini FAT, and two body sectors of 512 to
  // hold the 1024 bytes.
  const size_t mini_n = mini ? sectors(data.size(), 64) : 0;
  const size_t minifat_n = mini ? sectors(mini_n * 4, 512) : 0;
  const size_t body_n = mini ? sectors(mini_n * 64, 512) : sectors(data.size(), 512);
  // A FAT sector holds 128 entries, and the table must also cover itself and the directory. With
  // 127 body sectors one is too few (129 entries), so it grows to two.
  size_t fat_n = 1;
  while (fat_n * 128 < fat_n + 1 + minifat_n + body_n) ++fat_n;
  // Sector numbers follow the order of writing below: FAT, directory, mini FAT, body.
  const uint32_t dir_s = static_cast<uint32_t>(fat_n), minifat_s = dir_s + 1,
                 body_s = minifat_s + static_cast<uint32_t>(minifat_n);
  std::vector<uint32_t> fat(fat_n * 128, kFree);
  for (size_t i = 0; i < fat_n; ++i) fat[i] = kFatSect;
  fat[dir_s] = kEnd;
  // Each entry names the next sector and the last holds kEnd; a count of zero writes nothing.
  auto chain = [&](uint32_t start, size_t n) {
    for (size_t i = 0; i < n; ++i) fat[start + i] = i + 1 < n ? start + static_cast<uint32_t>(i) + 1 : kEnd;
  };
  chain(minifat_s, minifat_n);
  chain(body_s, body_n);

  std::string h(512, '\0');
  auto put32 = [](std::string& s, size_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); };
  auto put16 = [](std::string& s, size_t at, uint16_t v) { std::memcpy(s.data() + at, &v, 2); };
  std::memcpy(h.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  put16(h, 24, 0x3E);
  put16(h, 26, 3);
  put16(h, 28, 0xFFFE);
  // Sector sizes as powers of two: 9 for the 512 and 6 for the 64 used above.
  put16(h, 30, 9);
  put16(h, 32, 6);
  put32(h, 44, static_cast<uint32_t>(fat_n));
  put32(h, 48, dir_s);
  put32(h, 56, 4096);
  put32(h, 60, mini ? minifat_s : kEnd);
  put32(h, 64, static_cast<uint32_t>(minifat_n));
  put32(h, 68, kEnd);
  // FAT sectors are listed only in these 109 slots, so fat_n must not pass 109, about 7 MB of
  // data.
  for (size_t i = 0; i < 109; ++i) put32(h, 76 + 4 * i, i < fat_n ? static_cast<uint32_t>(i) : kFree);

  std::string dir(512, '\0');
  auto entry = [&](size_t k, const std::u16string& n, uint8_t type, uint32_t child, uint32_t start, uint32_t size) {
    size_t at = k * 128;
    for (size_t i = 0; i < n.size(); ++i) put16(dir, at + 2 * i, n[i]);
    // The name's length is in bytes with its terminator: 18 for "Workbook". The field has 64
    // bytes, so a name has at most 31 units.
    put16(dir, at + 64, static_cast<uint16_t>((n.size() + 1) * 2));
    dir[at + 66] = static_cast<char>(type);
    dir[at + 67] = 1;
    put32(dir, at + 68, kFree);
    put32(dir, at + 72, kFree);
    put32(dir, at + 76, child);
    put32(dir, at + 116, start);
    put32(dir, at + 120, size);
  };
  // The root entry owns the mini stream, so it takes the body's sector and the padded size. The
  // stream's own entry then starts at mini sector 0 and keeps its exact size.
  entry(0, u"Root Entry", 5, 1, mini ? body_s : kEnd, static_cast<uint32_t>(mini ? mini_n * 64 : 0));
  entry(1, name, 2, kFree, mini ? 0 : body_s, static_cast<uint32_t>(data.size()));
  // Unused entries still need kFree links, since zero would point at the root entry.
  for (size_t k = 2; k < 4; ++k) {
    put32(dir, k * 128 + 68, kFree);
    put32(dir, k * 128 + 72, kFree);
    put32(dir, k * 128 + 76, kFree);
  }

  std::string out = h;
  for (uint32_t v : fat) out += Biff::u32(v);
  out += dir;
  if (mini) {
    // Filled with 0xFF so that entries past the chain read as kFree.
    std::string mf(minifat_n * 512, '\xFF');
    for (size_t i = 0; i < mini_n; ++i) put32(mf, 4 * i, i + 1 < mini_n ? static_cast<uint32_t>(i) + 1 : kEnd);
    out += mf;
  }
  std::string body = data;
  body.resize(body_n * 512, '\0');
  out += body;
  return out;
}

}  // namespace testing_support
