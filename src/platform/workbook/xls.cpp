// The XLS reader: BIFF8 and BIFF5 records of the compound file's workbook stream, with shared strings and cached formula results.
#include <iconv.h>

#include <cstring>
#include <fstream>
#include <string_view>

#include "platform/workbook/area.hpp"
#include "platform/workbook/cfb.hpp"
#include "platform/workbook/workbook.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"

namespace workbook {

namespace {

enum : uint16_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kFilepass = 0x002F,
  kContinue = 0x003C,
  kCodepage = 0x0042,
  kBoundsheet = 0x0085,
  kMulRk = 0x00BD,
  kRString = 0x00D6,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kRk = 0x027E,
  kBof = 0x0809,
};

[[noreturn]] void cut() { throw kelvra::UserError("a record of the workbook is shorter than its fields"); }

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string from_utf16(const std::u16string& u) {
  std::u32string cps;
  cps.reserve(u.size());
  for (size_t i = 0; i < u.size(); ++i) {
    char32_t cp = u[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (u[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    cps += cp;
  }
  return kelvra::utf8_of(cps);
}

// Byte texts of BIFF5 files are in the workbook's code page.
class CodePage {
 public:
  void set(uint16_t cp) { page_ = cp; }
  std::string decode(std::string_view bytes) const {
    std::string name;
    switch (page_) {
      case 367: name = "ASCII"; break;
      case 10000:
      case 32768: name = "MACINTOSH"; break;
      case 1200: name = "UTF-16LE"; break;
      case 32769: name = "CP1252"; break;
      default: name = "CP" + std::to_string(page_); break;
    }
    iconv_t cd = iconv_open("UTF-8", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("UTF-8", "CP1252");
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size(), out_left = out.size();
    char* op = out.data();
    while (in_left > 0) {
      if (iconv(cd, &in, &in_left, &op, &out_left) != static_cast<size_t>(-1)) break;
      // An unmapped byte stands as U+FFFD and reading goes on.
      ++in;
      --in_left;
      if (out_left < 3) break;
      std::memcpy(op, "\xEF\xBF\xBD", 3);
      op += 3;
      out_left -= 3;
    }
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
  }

 private:
  uint16_t page_ = 1252;
};

// One record with its CONTINUE records, read as a stream. Characters that run
// into a CONTINUE record start again with a fresh compression flag there.
class Body {
 public:
  Body(std::vector<std::string_view> segs) : segs_(std::move(segs)) {}

  uint8_t u8() {
    while (seg_ < segs_.size() && at_ >= segs_[seg_].size()) next_seg();
    if (seg_ >= segs_.size()) cut();
    return static_cast<uint8_t>(segs_[seg_][at_++]);
  }
  uint16_t u16() {
    uint16_t a = u8();
    return static_cast<uint16_t>(a | (u8() << 8));
  }
  uint32_t u32() {
    uint32_t a = u16();
    return a | (static_cast<uint32_t>(u16()) << 16);
  }
  double f64() {
    uint64_t lo = u32(), hi = u32();
    uint64_t bits = lo | (hi << 32);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  void skip(uint64_t n) {
    while (n > 0) {
      while (seg_ < segs_.size() && at_ >= segs_[seg_].size()) next_seg();
      if (seg_ >= segs_.size()) cut();
      size_t take = static_cast<size_t>(std::min<uint64_t>(n, segs_[seg_].size() - at_));
      at_ += take;
      n -= take;
    }
  }
  // `n` characters, one byte each (code points up to U+00FF) or UTF-16.
  std::string chars(size_t n, bool wide) {
    std::u16string u;
    u.reserve(n);
    while (u.size() < n) {
      if (seg_ >= segs_.size()) cut();
      if (at_ >= segs_[seg_].size()) {
        next_seg();
        if (seg_ >= segs_.size()) cut();
        wide = (u8() & 1) != 0;
        continue;
      }
      const std::string_view s = segs_[seg_];
      if (wide) {
        if (at_ + 2 > s.size()) cut();
        u += static_cast<char16_t>(static_cast<unsigned char>(s[at_]) | (static_cast<unsigned char>(s[at_ + 1]) << 8));
        at_ += 2;
      } else {
        u += static_cast<char16_t>(static_cast<unsigned char>(s[at_++]));
      }
    }
    return from_utf16(u);
  }
  std::string_view bytes(size_t n) {
    if (seg_ >= segs_.size() || at_ + n > segs_[seg_].size()) cut();
    std::string_view v = segs_[seg_].substr(at_, n);
    at_ += n;
    return v;
  }
  size_t left_in_first() const { return seg_ == 0 && !segs_.empty() ? segs_[0].size() - at_ : 0; }

 private:
  void next_seg() {
    ++seg_;
    at_ = 0;
  }
  std::vector<std::string_view> segs_;
  size_t seg_ = 0, at_ = 0;
};

struct Record {
  uint16_t type = 0;
  std::vector<std::string_view> segs;
};

// Records of the workbook stream from an offset.
class Records {
 public:
  Records(const std::string& s, size_t at) : s_(s), at_(at) {
    if (at > s.size()) throw kelvra::UserError("a sheet starts outside the workbook stream");
  }
  bool next(Record& r) {
    if (at_ + 4 > s_.size()) return false;
    r.type = head(at_);
    r.segs.clear();
    r.segs.push_back(body(at_));
    while (at_ + 4 <= s_.size() && head(at_) == kContinue && r.type != kContinue) r.segs.push_back(body(at_));
    return true;
  }

 private:
  uint16_t head(size_t at) const {
    return static_cast<uint16_t>(static_cast<unsigned char>(s_[at]) | (static_cast<unsigned char>(s_[at + 1]) << 8));
  }
  std::string_view body(size_t& at) {
    size_t len = head(at + 2);
    if (at + 4 + len > s_.size()) throw kelvra::UserError("a record of the workbook runs past its end");
    std::string_view v(s_.data() + at + 4, len);
    at += 4 + len;
    return v;
  }
  const std::string& s_;
  size_t at_;
};

double rk_value(uint32_t rk) {
  double d;
  if (rk & 2) {
    d = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&d, &bits, 8);
  }
  return (rk & 1) ? d / 100 : d;
}

class XlsBook : public Workbook {
 public:
  explicit XlsBook(std::string file) {
    bool found = false;
    stream_ = cfb_stream(file, u"Workbook", found);
    if (!found) stream_ = cfb_stream(file, u"Book", found);
    if (!found) throw kelvra::UserError("not an XLS workbook (the compound file holds no workbook)");
    file.clear();
    file.shrink_to_fit();
    Records rs(stream_, 0);
    Record r;
    if (!rs.next(r) || r.type != kBof) {
      if (!stream_.empty() && (r.type == 0x0009 || r.type == 0x0209 || r.type == 0x0409))
        throw kelvra::UserError("workbooks older than Excel 5 are not read; save it as .xlsx");
      throw kelvra::UserError("not an XLS workbook (the workbook stream does not start with a beginning record)");
    }
    Body bof(r.segs);
    uint16_t vers = bof.u16();
    if (vers != 0x0600 && vers != 0x0500) throw kelvra::UserError("this XLS version is not read; save it as .xlsx");
    biff8_ = vers == 0x0600;
    while (rs.next(r) && r.type != kEof) {
      Body b(r.segs);
      switch (r.type) {
        case kFilepass: throw kelvra::UserError("the workbook is protected by a password; save it without one first");
        case kCodepage: codepage_.set(b.u16()); break;
        case kBoundsheet: {
          uint32_t pos = b.u32();
          uint8_t state = b.u8();
          b.u8();  // sheet kind: charts and macro sheets simply hold no cells
          SheetInfo s;
          uint8_t cch = b.u8();
          s.name = biff8_ ? b.chars(cch, (b.u8() & 1) != 0) : codepage_.decode(b.bytes(cch));
          s.hidden = (state & 3) != 0;
          sheets_.push_back(s);
          offsets_.push_back(pos);
          break;
        }
        case kSst: {
          b.u32();  // total uses
          uint32_t unique = b.u32();
          // Each entry takes at least three bytes, so a lying count can't reserve much.
          size_t room = 0;
          for (auto seg : r.segs) room += seg.size();
          strings_.reserve(std::min<size_t>(unique, room / 3));
          for (uint32_t i = 0; i < unique; ++i) strings_.push_back(rich_string(b));
          break;
        }
        default: break;
      }
    }
  }

  SheetRows read(size_t sheet, const CellText& text) override {
    if (sheet >= offsets_.size()) throw kelvra::UserError("no such sheet");
    AreaBuilder area(text, text_limit_);
    Records rs(stream_, offsets_[sheet]);
    Record r;
    if (!rs.next(r) || r.type != kBof)
      throw kelvra::UserError("the sheet \u201c" + sheets_[sheet].name + "\u201d has no beginning record");
    int depth = 1;
    bool pending = false;  // a formula whose text result follows in a STRING record
    uint16_t prow = 0, pcol = 0;
    while (depth > 0 && rs.next(r)) {
      if (r.type == kBof) {
        ++depth;  // an embedded chart: its records are not cells of this sheet
        continue;
      }
      if (r.type == kEof) {
        --depth;
        continue;
      }
      if (depth > 1) continue;
      Body b(r.segs);
      Cell c;
      switch (r.type) {
        case kNumber: {
          uint16_t row = b.u16(), col = b.u16();
          b.u16();
          c.kind = Cell::Kind::Float;
          c.num = b.f64();
          put(area, row, col, c);
          break;
        }
        case kRk: {
          uint16_t row = b.u16(), col = b.u16();
          b.u16();
          c.kind = Cell::Kind::Float;
          c.num = rk_value(b.u32());
          put(area, row, col, c);
          break;
        }
        case kMulRk: {
          uint16_t row = b.u16(), col = b.u16();
          size_t n = b.left_in_first() >= 2 ? (b.left_in_first() - 2) / 6 : 0;
          for (size_t k = 0; k < n; ++k) {
            b.u16();
            c.kind = Cell::Kind::Float;
            c.num = rk_value(b.u32());
            put(area, row, static_cast<uint32_t>(col + k), c);
          }
          break;
        }
        case kLabelSst: {
          uint16_t row = b.u16(), col = b.u16();
          b.u16();
          uint32_t i = b.u32();
          if (i >= strings_.size()) throw kelvra::UserError("a cell names a shared string that does not exist");
          c.kind = Cell::Kind::Text;
          c.text = strings_[i];
          put(area, row, col, c);
          break;
        }
        case kLabel:
        case kRString: {
          uint16_t row = b.u16(), col = b.u16();
          b.u16();
          c.kind = Cell::Kind::Text;
          c.text = plain_string(b);
          put(area, row, col, c);
          break;
        }
        case kBoolErr: {
          uint16_t row = b.u16(), col = b.u16();
          b.u16();
          uint8_t v = b.u8();
          if (b.u8()) {
            c.kind = Cell::Kind::Error;
          } else {
            c.kind = Cell::Kind::Bool;
            c.b = v != 0;
          }
          put(area, row, col, c);
          break;
        }
        case kFormula: {
          uint16_t row = b.u16(), col = b.u16();
          b.u16();
          uint8_t res[8];
          for (auto& x : res) x = b.u8();
          pending = false;
          if (res[6] == 0xFF && res[7] == 0xFF) {
            switch (res[0]) {
              case 0:
                pending = true;
                prow = row;
                pcol = col;
                break;
              case 1:
                c.kind = Cell::Kind::Bool;
                c.b = res[2] != 0;
                break;
              case 2: c.kind = Cell::Kind::Error; break;
              default: c.kind = Cell::Kind::Text; break;  // an empty text
            }
          } else {
            c.kind = Cell::Kind::Float;
            std::memcpy(&c.num, res, 8);
          }
          if (!pending) put(area, row, col, c);
          continue;
        }
        case kString:
          if (pending) {
            c.kind = Cell::Kind::Text;
            c.text = plain_string(b);
            put(area, prow, pcol, c);
          }
          break;
        default: continue;  // formats, dimensions, shared formulas: the STRING may still follow
      }
      pending = false;
    }
    return area.finish();
  }

 private:
  void put(AreaBuilder& area, uint32_t row, uint32_t col, const Cell& c) {
    if (col >= 16384) throw kelvra::UserError("a cell lies outside the sheet's limits");
    area.put(row, col, c);
  }

  // A cell's text: a length, then (BIFF8) a compression flag and characters,
  // or (BIFF5) bytes in the workbook's code page.
  std::string plain_string(Body& b) {
    uint16_t cch = b.u16();
    if (!biff8_) return codepage_.decode(b.bytes(cch));
    return b.chars(cch, (b.u8() & 1) != 0);
  }

  // A shared string: length, flags, optional run count and phonetic size, the
  // characters, then the runs and phonetic data, which are skipped.
  std::string rich_string(Body& b) {
    uint16_t cch = b.u16();
    uint8_t flags = b.u8();
    uint32_t runs = 0, ext = 0;
    if (flags & 0x08) runs = b.u16();
    if (flags & 0x04) ext = b.u32();
    std::string s = b.chars(cch, (flags & 1) != 0);
    b.skip(uint64_t{runs} * 4 + ext);
    return s;
  }

  std::string stream_;
  bool biff8_ = true;
  CodePage codepage_;
  std::vector<uint32_t> offsets_;
  std::vector<std::string> strings_;
};

}  // namespace

std::unique_ptr<Workbook> open_xls_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw kelvra::UserError("the file can't be read");
  char magic[8] = {};
  in.read(magic, 8);
  if (in.gcount() < 8 || !is_cfb(std::string(magic, 8)))
    throw kelvra::UserError("not an XLS workbook (no compound-file header)");
  in.seekg(0, std::ios::end);
  const auto size = static_cast<uint64_t>(in.tellg());
  // A compound file of 512-byte sectors can't pass 2 GiB.
  if (size > (uint64_t{2} << 30)) throw kelvra::UserError("the file is larger than an XLS workbook can be");
  std::string file(static_cast<size_t>(size), '\0');
  in.seekg(0);
  in.read(file.data(), static_cast<std::streamsize>(size));
  if (static_cast<uint64_t>(in.gcount()) != size) throw kelvra::UserError("the file can't be read");
  return std::make_unique<XlsBook>(std::move(file));
}

}  // namespace workbook
