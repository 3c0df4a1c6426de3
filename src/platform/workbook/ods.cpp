// The OpenDocument spreadsheet reader: tables of content.xml, repeats expanded within bounds.
#include <cstdlib>
#include <set>

#include "platform/workbook/area.hpp"
#include "platform/workbook/workbook.hpp"
#include "platform/workbook/xml_pull.hpp"
#include "platform/workbook/zip.hpp"
#include "util/error.hpp"

namespace workbook {

namespace {

uint64_t repeat(XmlPull& x, const char* name) {
  auto v = x.attr(name);
  long long n = v ? std::atoll(v->c_str()) : 1;
  return n < 1 ? 1 : static_cast<uint64_t>(n);
}

// A paragraph's text: spaces (<text:s>), tabs and line breaks as written.
// Spaces are counted, so a cell's length is checked as it grows.
void paragraph(XmlPull& x, std::string& out, const AreaBuilder& area) {
  if (x.empty()) return;
  const int d = x.depth();
  while (x.next()) {
    area.must_fit(out.size());
    int t = x.type();
    if (t == XML_READER_TYPE_END_ELEMENT && x.depth() == d) break;
    if (t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_WHITESPACE || t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE ||
        t == XML_READER_TYPE_CDATA) {
      out += x.value();
    } else if (x.is_start("s")) {
      out.append(static_cast<size_t>(std::min<uint64_t>(repeat(x, "c"), 65536)), ' ');
    } else if (x.is_start("tab")) {
      out += '\t';
    } else if (x.is_start("line-break")) {
      out += '\n';
    } else if (x.is_start("note") || x.is_start("annotation")) {
      // A comment's text is not the cell's.
      const int nd = x.depth();
      if (!x.empty())
        while (x.next() && !(x.type() == XML_READER_TYPE_END_ELEMENT && x.depth() == nd)) {
        }
    }
  }
}

class OdsBook : public Workbook {
 public:
  explicit OdsBook(std::shared_ptr<Zip> zip) : zip_(std::move(zip)) {
    if (!zip_->has("content.xml")) throw kelvra::UserError("not an OpenDocument spreadsheet (no content part)");
    // The sheet list and hidden styles come from one pass; sheets are read by a later pass each.
    ZipEntry e(zip_, "content.xml");
    XmlPull x([&e](char* buf, size_t len) { return e.read(buf, len); }, "content.xml");
    std::set<std::string> hidden_styles;
    std::string style;
    bool spreadsheet = false;
    while (x.next()) {
      if (x.is_start("style")) {
        style = x.attr("family").value_or("") == "table" ? x.attr("name").value_or("") : "";
      } else if (x.is_start("table-properties") && !style.empty()) {
        if (x.attr("display").value_or("true") == "false") hidden_styles.insert(style);
      } else if (x.is_start("spreadsheet")) {
        spreadsheet = true;
      } else if (x.is_start("table") && x.depth() >= 2) {
        SheetInfo s;
        s.name = x.attr("name").value_or("");
        s.hidden = hidden_styles.count(x.attr("style-name").value_or("")) > 0;
        sheets_.push_back(s);
        skip(x);
      }
    }
    if (!spreadsheet) throw kelvra::UserError("not an OpenDocument spreadsheet");
  }

  SheetRows read(size_t sheet, const CellText& text) override {
    if (sheet >= sheets_.size()) throw kelvra::UserError("no such sheet");
    AreaBuilder area(text, text_limit_);
    ZipEntry e(zip_, "content.xml");
    XmlPull x([&e](char* buf, size_t len) { return e.read(buf, len); }, "content.xml");
    size_t seen = 0;
    while (x.next()) {
      if (!x.is_start("table") || x.depth() < 2) continue;
      if (seen++ != sheet) {
        skip(x);
        continue;
      }
      read_table(x, area);
      break;
    }
    return area.finish();
  }

 private:
  static void skip(XmlPull& x) {
    if (x.empty()) return;
    const int d = x.depth();
    while (x.next() && !(x.type() == XML_READER_TYPE_END_ELEMENT && x.depth() == d)) {
    }
  }

  void read_table(XmlPull& x, AreaBuilder& area) {
    const int d = x.depth();
    uint64_t row = 0, written = 0, expanded = 0;
    while (x.next()) {
      if (x.type() == XML_READER_TYPE_END_ELEMENT && x.depth() == d) break;
      if (!x.is_start("table-row")) continue;
      const uint64_t rows = repeat(x, "number-rows-repeated");
      // Runs of one cell (first column, count), expanded only into the area,
      // whose text limit counts every copy.
      struct Run {
        uint64_t col, count;
        Cell c;
      };
      std::vector<Run> runs;
      uint64_t col = 0, width = 0;
      if (!x.empty()) {
        const int rd = x.depth();
        while (x.next()) {
          if (x.type() == XML_READER_TYPE_END_ELEMENT && x.depth() == rd) break;
          if (!x.is_start("table-cell") && !x.is_start("covered-table-cell")) continue;
          const uint64_t cols = repeat(x, "number-columns-repeated");
          Cell c = cell(x, area);
          if (c.kind != Cell::Kind::Empty) {
            ++written;
            if (col + cols > 16384) throw kelvra::UserError("a cell lies outside the sheet's limits");
            width += cols;
            runs.push_back(Run{col, cols, std::move(c)});
          }
          col = std::min<uint64_t>(col + cols, uint64_t{1} << 40);
        }
      }
      if (!runs.empty()) {
        if (row + rows > 1048576) throw kelvra::UserError("a cell lies outside the sheet's limits");
        expanded += width * rows;
        if (expanded > 100 * written + 1000000)
          throw kelvra::UserError("the sheet repeats its cells far beyond what the file holds");
        for (uint64_t r = 0; r < rows; ++r)
          for (const auto& run : runs)
            for (uint64_t k = 0; k < run.count; ++k)
              area.put(static_cast<uint32_t>(row + r), static_cast<uint32_t>(run.col + k), run.c);
      }
      row = std::min<uint64_t>(row + rows, uint64_t{1} << 40);
    }
  }

  static Cell cell(XmlPull& x, const AreaBuilder& area) {
    const std::string type = x.attr("value-type").value_or("");
    const bool formula = x.attr("formula").has_value();
    const auto value = x.attr("value"), date = x.attr("date-value"), time = x.attr("time-value"),
               boolean = x.attr("boolean-value"), str = x.attr("string-value");
    std::string shown;
    if (!x.empty()) {
      const int d = x.depth();
      bool first = true;
      while (x.next()) {
        if (x.type() == XML_READER_TYPE_END_ELEMENT && x.depth() == d) break;
        if (x.is_start("p")) {
          if (!first) shown += '\n';
          first = false;
          paragraph(x, shown, area);
        } else if (x.is_start("annotation")) {
          skip(x);
        }
      }
    }
    Cell c;
    if (type == "float" || type == "percentage" || type == "currency") {
      char* end = nullptr;
      c.num = value ? std::strtod(value->c_str(), &end) : 0;
      c.kind = value && end && *end == '\0' && !value->empty() ? Cell::Kind::Float : Cell::Kind::Error;
    } else if (type == "date") {
      c.kind = Cell::Kind::IsoText;
      c.text = date.value_or(shown);
    } else if (type == "time") {
      c.kind = Cell::Kind::IsoText;
      c.text = time.value_or(shown);
    } else if (type == "boolean") {
      c.kind = Cell::Kind::Bool;
      c.b = boolean.value_or("") == "true";
    } else if (type == "string") {
      c.kind = Cell::Kind::Text;
      c.text = str.value_or(shown);
    } else if (formula) {
      // A formula without a value type is one whose result is an error.
      c.kind = Cell::Kind::Error;
    } else if (!shown.empty()) {
      c.kind = Cell::Kind::Text;
      c.text = shown;
    }
    return c;
  }

  std::shared_ptr<Zip> zip_;
};

}  // namespace

std::unique_ptr<Workbook> open_ods_file(const std::filesystem::path& path) {
  return std::make_unique<OdsBook>(Zip::open_file(path));
}

}  // namespace workbook
