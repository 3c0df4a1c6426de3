// The XLSX/XLSM reader: sheet list from the workbook part and its relationships, sheets streamed.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "platform/workbook/area.hpp"
#include "platform/workbook/workbook.hpp"
#include "platform/workbook/xlsx_blocks.hpp"
#include "platform/workbook/xml_pull.hpp"
#include "platform/workbook/zip.hpp"
#include "util/error.hpp"

namespace workbook {

namespace {

// A relationship target resolved against the folder of the part that names
// it; the result is a part name inside the package, never a file path.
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

std::string dir_of(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? "" : part.substr(0, slash + 1);
}

struct Rel {
  std::string type, target;
};

// Id → relationship of the part's .rels file; none when it has none.
std::map<std::string, Rel> rels_of(const std::shared_ptr<Zip>& zip, const std::string& part) {
  std::map<std::string, Rel> out;
  const std::string dir = dir_of(part);
  const std::string name = dir + "_rels/" + part.substr(dir.size()) + ".rels";
  if (!zip->has(name)) return out;
  ZipEntry e(zip, name);
  XmlPull x([&e](char* buf, size_t len) { return e.read(buf, len); }, name);
  while (x.next()) {
    if (!x.is_start("Relationship")) continue;
    auto id = x.attr("Id"), target = x.attr("Target"), type = x.attr("Type"), mode = x.attr("TargetMode");
    if (!id || !target || (mode && *mode == "External")) continue;
    out[*id] = Rel{type.value_or(""), resolve(dir, *target)};
  }
  return out;
}

// Part names are compared ignoring ASCII case, as the package compares them.
std::string lower_ascii(std::string s) {
  for (auto& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A row number as atoll reads it: leading digits, 0 when there are none.
long long whole_number(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    if (v > 1048577) v = 1048577;  // beyond any row; only the range matters
  }
  return neg ? -v : v;
}

// "C3" → column 2, row 2; false for anything else.
bool parse_ref(std::string_view ref, uint32_t& row, uint32_t& col) {
  size_t i = 0;
  uint64_t c = 0, r = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    c = c * 26 + static_cast<uint64_t>((ref[i] | 0x20) - 'a' + 1);
    if (c > 16384) return false;
    ++i;
  }
  if (i == 0 || i == ref.size()) return false;
  for (; i < ref.size(); ++i) {
    if (ref[i] < '0' || ref[i] > '9') return false;
    r = r * 10 + static_cast<uint64_t>(ref[i] - '0');
    if (r > 1048576) return false;
  }
  if (r == 0) return false;
  row = static_cast<uint32_t>(r - 1);
  col = static_cast<uint32_t>(c - 1);
  return true;
}

// The text of a string item: its own <t>, or the runs' <t> in order; the
// phonetic guide (<rPh>) is not part of the text.
void string_item(XmlPull& x, const char* end, std::string& out) {
  out.clear();
  int in_phonetic = 0;
  if (x.empty()) return;
  while (x.next()) {
    if (x.is_end(end)) break;
    if (x.is_start("rPh") && !x.empty()) ++in_phonetic;
    else if (x.is_end("rPh")) --in_phonetic;
    else if (x.is_start("t") && !in_phonetic) x.text_into(out);
  }
  if (out.find("_x") != std::string::npos) out = decode_x_escapes(out);
}

bool full_double(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  return end && *end == '\0';
}

class XlsxBook : public Workbook {
 public:
  explicit XlsxBook(std::shared_ptr<Zip> zip) : zip_(std::move(zip)) {
    std::string book = "xl/workbook.xml";
    for (const auto& [id, rel] : rels_of(zip_, ""))
      if (ends_with(rel.type, "/officeDocument")) book = rel.target;
    if (!zip_->has(book)) throw kelvra::UserError("not an XLSX workbook (no workbook part)");
    auto rels = rels_of(zip_, book);
    for (const auto& [id, rel] : rels)
      if (ends_with(rel.type, "/sharedStrings")) strings_part_ = rel.target;
    ZipEntry e(zip_, book);
    XmlPull x([&e](char* buf, size_t len) { return e.read(buf, len); }, book);
    std::set<std::string> named;
    while (x.next()) {
      if (!x.is_start("sheet")) continue;
      auto name = x.attr("name"), state = x.attr("state"), rid = x.attr("id");
      SheetInfo s;
      s.name = name.value_or("");
      s.hidden = state && *state != "visible";
      auto it = rid ? rels.find(*rid) : rels.end();
      sheets_.push_back(s);
      parts_.push_back(it == rels.end() ? "" : it->second.target);
      // Thousands of sheets naming one big part would each read it again.
      if (!parts_.back().empty() && !named.insert(lower_ascii(parts_.back())).second)
        throw kelvra::UserError("two sheets of the workbook name the same part");
    }
  }

  SheetRows read(size_t sheet, const CellText& text) override {
    if (sheet >= parts_.size()) throw kelvra::UserError("no such sheet");
    const std::string& part = parts_[sheet];
    if (part.empty() || !zip_->has(part))
      throw kelvra::UserError("the sheet \u201c" + sheets_[sheet].name + "\u201d has no part");
    load_strings();
    {
      // Large sheets are parsed in row blocks on worker threads; the cells'
      // text is made there too.
      AreaBuilder area(text, text_limit_);
      ZipEntry e(zip_, part);
      // The text is charged where it is made: blocks waiting in flight hold it too.
      auto parse = [&](XmlPull& x, bool first, std::vector<BlockCell>& out) {
        return walk_cells(x, !first, [&](uint32_t r, uint32_t col, const Cell& c) {
          if (c.kind == Cell::Kind::Empty) return;
          std::string t = text(c);
          area.charge(t.size());
          out.push_back(BlockCell{r, col, std::move(t)});
        });
      };
      if (read_in_blocks(e, parse, [&](BlockCell&& c) { area.put_charged(c.row, c.col, std::move(c.text)); }))
        return area.finish();
    }
    AreaBuilder area(text, text_limit_);
    ZipEntry e(zip_, part);
    XmlPull x([&e](char* buf, size_t len) { return e.read(buf, len); }, part);
    walk_cells(x, false, [&](uint32_t r, uint32_t col, const Cell& c) { area.put(r, col, c); });
    return area.finish();
  }

 private:
  // The cells of a sheet part, or of one row block, in document order. With
  // `numbered`, the first row must carry its number (a block cannot count on
  // the rows before it): answers false when it does not.
  template <class Put>
  bool walk_cells(XmlPull& x, bool numbered, Put&& put) const {
    int64_t row = -1, col = -1;
    bool before_rows = true;
    // Reused for every cell: a sheet holds millions of them.
    std::string scratch, v;
    Cell c;
    while (x.next()) {
      const char* name = x.start_name();
      if (name[0] == 'r' && std::strcmp(name, "row") == 0) {
        auto r = x.attr_view("r", scratch);
        long long n = r ? whole_number(*r) : 0;
        const bool given = n > 0 && n <= 1048576;
        if (numbered && before_rows && !given) return false;
        before_rows = false;
        row = given ? n - 1 : row + 1;
        col = -1;
        continue;
      }
      if (name[0] != 'c' || name[1] != '\0') continue;
      if (numbered && before_rows) return false;
      auto ref = x.attr_view("r", scratch);
      uint32_t rr = 0, cc = 0;
      if (ref && parse_ref(*ref, rr, cc)) {
        row = rr;
        col = cc;
      } else {
        if (row < 0) row = 0;
        ++col;
      }
      if (row >= 1048576 || col >= 16384) throw kelvra::UserError("a cell lies outside the sheet's limits");
      const char t = type_code(x.attr_view("t", scratch));
      c.kind = Cell::Kind::Empty;
      c.text.clear();
      if (!x.empty()) {
        bool has_v = false;
        v.clear();
        while (x.next()) {
          const char* inner = x.start_name();
          if (inner[0] == '\0') {
            if (x.is_end("c")) break;
            continue;
          }
          if (std::strcmp(inner, "v") == 0) {
            v.clear();
            x.text_into(v);
            has_v = true;
          } else if (std::strcmp(inner, "is") == 0) {
            c.kind = Cell::Kind::Text;
            string_item(x, "is", c.text);
          }
        }
        if (has_v) fill(c, t, v);
      }
      put(static_cast<uint32_t>(row), static_cast<uint32_t>(col), c);
    }
    return true;
  }

  // The cell's "t": s(hared), S(tr or inlineStr), b(ool), e(rror), d(ate), n(umber) or
  // anything else, which reads as a number when it is one.
  static char type_code(const std::optional<std::string_view>& t) {
    if (!t) return 'n';
    if (*t == "s") return 's';
    if (*t == "str" || *t == "inlineStr") return 'S';
    if (*t == "b") return 'b';
    if (*t == "e") return 'e';
    if (*t == "d") return 'd';
    return 'n';
  }

  void fill(Cell& c, char t, const std::string& v) const {
    switch (t) {
      case 's': {
        char* end = nullptr;
        unsigned long long i = std::strtoull(v.c_str(), &end, 10);
        if (v.empty() || *end || i >= string_ends_.size())
          throw kelvra::UserError("a cell names a shared string that does not exist");
        c.kind = Cell::Kind::Text;
        const uint64_t from = i == 0 ? 0 : string_ends_[static_cast<size_t>(i) - 1];
        c.text.assign(strings_, from, string_ends_[static_cast<size_t>(i)] - from);
        return;
      }
      case 'S':
        c.kind = Cell::Kind::Text;
        c.text = decode_x_escapes(v);
        return;
      case 'b':
        c.kind = Cell::Kind::Bool;
        c.b = v == "1" || v == "true";
        return;
      case 'e': c.kind = Cell::Kind::Error; return;
      case 'd':
        c.kind = Cell::Kind::IsoText;
        c.text = v;
        return;
      default:
        if (v.empty()) {
          c.kind = Cell::Kind::Empty;
        } else if (full_double(v, c.num)) {
          c.kind = Cell::Kind::Float;
        } else {
          c.kind = Cell::Kind::Text;
          c.text = v;
        }
    }
  }

  void load_strings() {
    if (strings_loaded_) return;
    strings_loaded_ = true;
    if (strings_part_.empty() || !zip_->has(strings_part_)) return;
    ZipEntry e(zip_, strings_part_);
    XmlPull x([&e](char* buf, size_t len) { return e.read(buf, len); }, strings_part_);
    std::string item;
    while (x.next())
      if (x.is_start("si")) {
        string_item(x, "si", item);
        strings_ += item;
        string_ends_.push_back(strings_.size());
      }
  }

  std::shared_ptr<Zip> zip_;
  std::vector<std::string> parts_;
  std::string strings_part_;
  // The shared strings end to end: millions of short ones cost little more than their text.
  std::string strings_;
  std::vector<uint64_t> string_ends_;
  bool strings_loaded_ = false;
};

}  // namespace

std::unique_ptr<Workbook> open_xlsx_file(const std::filesystem::path& path) {
  return std::make_unique<XlsxBook>(Zip::open_file(path));
}

std::unique_ptr<Workbook> open_xlsx_bytes(std::string bytes) {
  const uint64_t size = bytes.size();
  auto book = std::make_unique<XlsxBook>(Zip::open_bytes(std::move(bytes)));
  book->limit_text(size);
  return book;
}

}  // namespace workbook
