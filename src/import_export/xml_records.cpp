// Two pull-reader passes over an XML text: count parent>child pairs, then collect the chosen records.
#include "import_export/xml_records.hpp"

#include <libxml/xmlreader.h>

#include <unordered_map>
#include <unordered_set>

#include "platform/workbook/xml_pull.hpp"
#include "util/error.hpp"

namespace db {

namespace {

struct Reader {
  explicit Reader(const std::string& text) {
    // No network, no entity substitution, no DTD loading, no huge documents.
    r = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_COMPACT);
    if (!r) throw kelvra::UserError("This XML file could not be parsed: the reader could not start");
    xmlTextReaderSetStructuredErrorHandler(r, on_error, this);
  }
  ~Reader() { xmlFreeTextReader(r); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  static void on_error(void* ctx, xmlErrorPtr err) {
    auto* self = static_cast<Reader*>(ctx);
    if (!err || !self->error.empty() || err->level < XML_ERR_ERROR) return;
    self->error = workbook::xml_error_words(*err);
  }
  bool next() {
    int rc = xmlTextReaderRead(r);
    if (rc < 0 || (!error.empty())) throw kelvra::UserError("This XML file could not be parsed: " + (error.empty() ? std::string("malformed XML") : error));
    return rc == 1;
  }
  int type() const { return xmlTextReaderNodeType(r); }
  std::string name() const {
    const xmlChar* n = xmlTextReaderConstName(r);
    return n ? reinterpret_cast<const char*>(n) : "";
  }
  std::string value() const {
    const xmlChar* v = xmlTextReaderConstValue(r);
    return v ? reinterpret_cast<const char*>(v) : "";
  }
  bool empty() const { return xmlTextReaderIsEmptyElement(r) == 1; }

  xmlTextReaderPtr r;
  std::string error;
};

std::string trim_ws(const std::string& s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

struct Columns {
  std::vector<std::string> list;
  std::unordered_set<std::string> seen;
  void add(const std::string& c) {
    if (seen.insert(c).second) list.push_back(c);
  }
};

using Record = std::unordered_map<std::string, std::string>;

void add_attributes(Reader& x, Columns& cols, Record& rec) {
  if (xmlTextReaderMoveToFirstAttribute(x.r) != 1) return;
  std::unordered_set<std::string> on_tag;
  do {
    std::string n = x.name();
    if (!on_tag.insert(n).second) continue;
    std::string col = "@" + n;
    cols.add(col);
    rec[col] = x.value();
  } while (xmlTextReaderMoveToNextAttribute(x.r) == 1);
  xmlTextReaderMoveToElement(x.r);
}

}  // namespace

XmlTable parse_xml(const std::string& text) {
  // Pass 1: the parent>child pair that repeats most, the first counted on a tie.
  std::string record;
  {
    Reader x(text);
    std::vector<std::string> stack;
    std::unordered_map<std::string, std::pair<size_t, size_t>> counts;  // pair → count, first seen
    size_t order = 0;
    while (x.next()) {
      if (x.type() == XML_READER_TYPE_ELEMENT) {
        std::string n = x.name();
        if (!stack.empty()) {
          auto [it, fresh] = counts.try_emplace(stack.back() + ">" + n, 0, order);
          if (fresh) ++order;
          ++it->second.first;
        }
        if (!x.empty()) stack.push_back(n);
      } else if (x.type() == XML_READER_TYPE_END_ELEMENT) {
        if (!stack.empty()) stack.pop_back();
      }
    }
    if (counts.empty()) throw kelvra::UserError("No repeating records found in this XML.");
    const std::pair<const std::string, std::pair<size_t, size_t>>* best = nullptr;
    for (const auto& e : counts)
      if (!best || e.second.first > best->second.first ||
          (e.second.first == best->second.first && e.second.second < best->second.second))
        best = &e;
    record = best->first.substr(best->first.find('>') + 1);
  }

  // Pass 2: the records, their attributes and their fields' text.
  Reader x(text);
  Columns cols;
  std::vector<Record> records;
  bool inside = false;
  int depth = 0;
  std::string field;
  bool has_field = false;
  Record rec;
  std::string run;
  bool run_bad = false;
  auto flush = [&] {
    if (inside && depth == 1 && has_field && !run_bad) rec[field] += trim_ws(run);
    run.clear();
    run_bad = false;
  };
  while (x.next()) {
    const int t = x.type();
    if (t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_WHITESPACE || t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
      if (inside && depth == 1 && has_field) run += x.value();
      continue;
    }
    if (t == XML_READER_TYPE_ENTITY_REFERENCE) {
      run_bad = true;  // a reference the reader cannot resolve makes its piece empty
      continue;
    }
    if (t != XML_READER_TYPE_ELEMENT && t != XML_READER_TYPE_END_ELEMENT) continue;
    flush();
    const std::string n = x.name();
    if (t == XML_READER_TYPE_ELEMENT && x.empty()) {
      if (!inside) {
        if (n == record) {
          Record r;
          add_attributes(x, cols, r);
          records.push_back(std::move(r));
        }
      } else if (depth == 0) {
        cols.add(n);
        rec.try_emplace(n, "");
      }
      continue;
    }
    if (t == XML_READER_TYPE_ELEMENT) {
      if (!inside) {
        if (n == record) {
          rec.clear();
          add_attributes(x, cols, rec);
          inside = true;
          depth = 0;
          has_field = false;
        }
      } else if (depth == 0) {
        cols.add(n);
        rec.try_emplace(n, "");
        field = n;
        has_field = true;
        depth = 1;
      } else {
        ++depth;
      }
      continue;
    }
    // An end tag.
    if (!inside) continue;
    if (depth == 0) {
      records.push_back(std::move(rec));
      rec.clear();
      inside = false;
    } else if (depth == 1) {
      has_field = false;
      depth = 0;
    } else {
      --depth;
    }
  }
  XmlTable out;
  out.header = cols.list;
  out.rows.reserve(records.size());
  for (const auto& r : records) {
    std::vector<std::string> row;
    row.reserve(out.header.size());
    for (const auto& c : out.header) {
      auto it = r.find(c);
      row.push_back(it == r.end() ? "" : it->second);
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace db
