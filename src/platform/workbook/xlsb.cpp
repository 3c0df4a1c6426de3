// The XLSB reader: the same package as XLSX, with the workbook, strings and sheets as BIFF12 records.
#include <cstring>
#include <map>
#include <set>

#include "platform/workbook/area.hpp"
#include "platform/workbook/workbook.hpp"
#include "platform/workbook/xml_pull.hpp"
#include "platform/workbook/zip.hpp"
#include "util/error.hpp"

namespace workbook {

namespace {

// BIFF12 records from a part, read as a stream: a type and a size, each a
// little-endian varint of 7-bit groups.
class Records {
 public:
  Records(std::shared_ptr<Zip> zip, const std::string& part) : e_(std::move(zip), part) {}

  // Fills type and body with the next record, reusing the caller's string. Answers false only when
  // the part ends exactly between two records; an end anywhere inside one throws from need().
  // Bytes 0x9C 0x01 give type 0x1C + (1 << 7) = 156.
  bool next(uint32_t& type, std::string& body) {
    int first = byte();
    if (first < 0) return false;
    type = static_cast<uint32_t>(first & 0x7F);
    if (first & 0x80) {
      int b = need();
      type |= static_cast<uint32_t>(b & 0x7F) << 7;
    }
    uint32_t size = 0;
    // A size has at most four 7-bit groups, so it stays under 2^28; 0x80 0x02 reads as 2 << 7 =
    // 256.
    for (int i = 0; i < 4; ++i) {
      int b = need();
      size |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) break;
    }
    body.resize(size);
    for (uint32_t i = 0; i < size; ++i) body[i] = static_cast<char>(need());
    return true;
  }

 private:
  int byte() {
    // Both offsets start at 0, so the first call fills the buffer too.
    if (at_ == len_) {
      len_ = e_.read(buf_, sizeof buf_);
      at_ = 0;
      if (len_ == 0) return -1;
    }
    // The unsigned cast keeps a 0xFF byte at 255, apart from the -1 that marks the end.
    return static_cast<unsigned char>(buf_[at_++]);
  }
  int need() {
    int b = byte();
    if (b < 0) throw kelvra::UserError("a record of \u201c" + e_.name() + "\u201d is cut short");
    return b;
  }
  ZipEntry e_;
  char buf_[65536];
  size_t at_ = 0, len_ = 0;
};

// A cursor over one record's bytes. Fields have no tags, so they must be read in record order, and
// an unwanted one is read and dropped to move past it. It holds a reference to the caller's
// string, which Records::next overwrites, so each record gets a fresh Body.
struct Body {
  const std::string& s;
  size_t at = 0;
  uint32_t u32() {
    if (at + 4 > s.size()) throw kelvra::UserError("a record is shorter than its fields");
    uint32_t v;
    // Copied rather than cast, since a field may start at any offset.
    std::memcpy(&v, s.data() + at, 4);
    at += 4;
    return v;
  }
  uint8_t u8() {
    if (at + 1 > s.size()) throw kelvra::UserError("a record is shorter than its fields");
    return static_cast<uint8_t>(s[at++]);
  }
  double f64() {
    if (at + 8 > s.size()) throw kelvra::UserError("a record is shorter than its fields");
    double v;
    std::memcpy(&v, s.data() + at, 8);
    at += 8;
    return v;
  }
  // A length-prefixed UTF-16 text as UTF-8; a null one (0xFFFFFFFF) as empty.
  std::string wide() {
    uint32_t n = u32();
    if (n == 0xFFFFFFFFu) return "";
    // n counts 16-bit units. Dividing the bytes left avoids the wrap of n * 2 in 32 bits, where
    // 0x80000000 would become 0 and pass.
    if (n > (s.size() - at) / 2) throw kelvra::UserError("a text runs past its record");
    std::string out;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t cp = static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
      at += 2;
      // A surrogate pair joins into one code point if its second half is still inside the text:
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n) {
        uint32_t lo = static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
        if (lo >= 0xDC00 && lo < 0xE000) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          at += 2;
          ++i;
        } else {
          // The unit after a lone high surrogate is not consumed; the next turn decodes it on its
          // own.
          cp = 0xFFFD;
        }
      } else if (cp >= 0xD800 && cp < 0xE000) {
        // Reached by a low surrogate with no high one before it, and by a high one that ends the
        // text.
        cp = 0xFFFD;
      }
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
    }
    return out;
  }
};

// Unpacks a number held in 32 bits. Bit 1 says the upper 30 bits are a signed integer, otherwise
// they are the top bits of a double whose rest is zero; bit 0 divides by 100. 0xC0E7 is 12345 with
// both flags, so 123.45; 0x3FF00000 is 1.0.
double rk_value(uint32_t rk) {
  double d;
  if (rk & 2) {
    // Made signed before the shift so that negatives survive: 0xFFFFFFFE gives -1.
    d = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    uint64_t bits = static_cast<uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&d, &bits, 8);
  }
  return (rk & 1) ? d / 100 : d;
}

// Keeps the trailing slash, so a target can be appended directly: "xl/workbook.bin" gives "xl/".
std::string dir_of(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

// Turns a relationship target into a part name without a leading slash. A target starting with "/"
// counts from the package root, others from base_dir. A ".." at the root is dropped: "xl/" with
// "../../a" gives "a".
std::string resolve(const std::string& base_dir, const std::string& target) {
  std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : base_dir + target;
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= joined.size()) {
    size_t slash = joined.find('/', at);
    if (slash == std::string::npos) slash = joined.size();
    std::string seg = joined.substr(at, slash - at);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    at = slash + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// The constructor reads the sheet list and finds the parts; cells are read only when read() asks
// for a sheet, and shared strings at the first such call.
class XlsbBook : public Workbook {
 public:
  explicit XlsbBook(std::shared_ptr<Zip> zip) : zip_(std::move(zip)) {
    const std::string book = "xl/workbook.bin";
    if (!zip_->has(book)) throw kelvra::UserError("not an XLSB workbook (no workbook part)");
    std::map<std::string, std::pair<std::string, std::string>> rels;  // id → type, target
    const std::string rels_part = "xl/_rels/workbook.bin.rels";
    if (zip_->has(rels_part)) {
      ZipEntry e(zip_, rels_part);
      XmlPull x([&e](char* buf, size_t len) { return e.read(buf, len); }, rels_part);
      while (x.next()) {
        if (!x.is_start("Relationship")) continue;
        auto id = x.attr("Id"), target = x.attr("Target"), type = x.attr("Type"), mode = x.attr("TargetMode");
        // A sheet whose relationship is skipped here stays in the list, and read() reports it as
        // having no part.
        if (!id || !target || (mode && *mode == "External")) continue;
        rels[*id] = {type.value_or(""), resolve(dir_of(book), *target)};
      }
    }
    // Only the end of the type is compared, so the namespace before it may vary.
    for (const auto& [id, rel] : rels)
      if (rel.first.size() >= 14 && rel.first.compare(rel.first.size() - 14, 14, "/sharedStrings") == 0)
        strings_part_ = rel.second;
    Records r(zip_, book);
    uint32_t type;
    std::string body;
    std::set<std::string> named;
    while (r.next(type, body)) {
      if (type != 156) continue;  // a sheet of the bundle
      Body b{body};
      uint32_t state = b.u32();
      b.u32();  // tab id
      std::string rid = b.wide();
      SheetInfo s;
      s.name = b.wide();
      s.hidden = state != 0;
      auto it = rels.find(rid);
      sheets_.push_back(s);
      // An empty name is stored for an unknown id, so that parts_ and sheets_ keep the same
      // indexes.
      parts_.push_back(it == rels.end() ? "" : it->second.second);
      // Thousands of sheets naming one big part would each read it again.
      std::string key = parts_.back();
      // Only the key is lowered, so names differing in ASCII case count as one part; parts_ keeps
      // the spelling given.
      for (auto& ch : key)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      if (!key.empty() && !named.insert(key).second)
        throw kelvra::UserError("two sheets of the workbook name the same part");
    }
  }

  SheetRows read(size_t sheet, const CellText& text) override {
    if (sheet >= parts_.size()) throw kelvra::UserError("no such sheet");
    const std::string& part = parts_[sheet];
    if (part.empty() || !zip_->has(part))
      throw kelvra::UserError("the sheet \u201c" + sheets_[sheet].name + "\u201d has no part");
    // Must come before the cells, which name shared strings by index.
    load_strings();
    AreaBuilder area(text, text_limit_);
    Records r(zip_, part);
    uint32_t type;
    std::string body;
    // Cell records carry only a column; their row is that of the last row record, or 0 before the
    // first.
    uint32_t row = 0;
    while (r.next(type, body)) {
      if (type == 0) {
        Body b{body};
        row = b.u32();
        if (row >= 1048576) throw kelvra::UserError("a row lies outside the sheet's limits");
        continue;
      }
      // Everything else in the part is skipped by its size, without looking at its fields.
      if (type < 1 || (type > 11 && type != 62)) continue;
      Body b{body};
      uint32_t col = b.u32();
      b.u32();  // style and flags
      if (col >= 16384) throw kelvra::UserError("a cell lies outside the sheet's limits");
      Cell c;
      switch (type) {
        case 2:
          c.kind = Cell::Kind::Float;
          c.num = rk_value(b.u32());
          break;
        case 3:
        case 11: c.kind = Cell::Kind::Error; break;
        case 4:
        case 10:
          c.kind = Cell::Kind::Bool;
          c.b = b.u8() != 0;
          break;
        case 5:
        case 9:
          c.kind = Cell::Kind::Float;
          c.num = b.f64();
          break;
        case 6:
        case 8:
          c.kind = Cell::Kind::Text;
          c.text = b.wide();
          break;
        case 62:
          // One byte stands before the text here; left unread, it would be taken as part of the
          // length.
          b.u8();
          c.kind = Cell::Kind::Text;
          c.text = b.wide();
          break;
        case 7: {
          uint32_t i = b.u32();
          // Also met by any such cell in a workbook without a strings part, as the table is then
          // empty.
          if (i >= strings_.size()) throw kelvra::UserError("a cell names a shared string that does not exist");
          c.kind = Cell::Kind::Text;
          c.text = strings_[i];
          break;
        }
        default: break;  // blank
      }
      area.put(row, col, c);
    }
    return area.finish();
  }

 private:
  // Runs once per book, so reading several sheets shares one table.
  void load_strings() {
    if (loaded_) return;
    loaded_ = true;
    if (strings_part_.empty() || !zip_->has(strings_part_)) return;
    Records r(zip_, strings_part_);
    uint32_t type;
    std::string body;
    while (r.next(type, body)) {
      if (type != 19) continue;
      Body b{body};
      b.u8();  // rich and phonetic flags: runs and guides follow the text
      // One entry per item, even an empty one, since a cell's index is the item's position.
      strings_.push_back(b.wide());
    }
  }

  std::shared_ptr<Zip> zip_;
  std::vector<std::string> parts_;
  std::string strings_part_;
  std::vector<std::string> strings_;
  bool loaded_ = false;
};

}  // namespace

// The constructor reads the workbook part, so a package without one throws here, not at the first
// read.
std::unique_ptr<Workbook> open_xlsb_file(const std::filesystem::path& path) {
  return std::make_unique<XlsbBook>(Zip::open_file(path));
}

}  // namespace workbook
