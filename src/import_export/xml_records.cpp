// Two pull-reader passes over an XML text: count parent>child pairs, then collect the chosen records.
#include "import_export/xml_records.hpp"

#include <libxml/xmlreader.h>

#include <cctype>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "platform/workbook/xml_pull.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"

namespace db {

namespace {

// The parser keeps a pointer to this object for reporting errors, so it must not be copied or
// moved.
struct Reader {
  explicit Reader(const std::string& text) {
    // No network, no entity substitution, no DTD loading, no huge documents.
    r = xmlReaderForMemory(
        text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_COMPACT);
    if (!r) throw kelvra::UserError("This XML file could not be parsed: the reader could not start");
    xmlTextReaderSetStructuredErrorHandler(r, on_error, this);
  }
  ~Reader() { xmlFreeTextReader(r); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  static void on_error(void* ctx, xmlErrorPtr err) {
    auto* self = static_cast<Reader*>(ctx);
    // Keeps the first real error and ignores warnings. It only records, since an exception must
    // not pass through the C library; next() throws it.
    if (!err || !self->error.empty() || err->level < XML_ERR_ERROR) return;
    // An undeclared prefix is no fault here: names are taken as written.
    if (err->domain == XML_FROM_NAMESPACE) return;
    self->error = workbook::xml_error_words(*err);
  }
  bool next() {
    int rc = xmlTextReaderRead(r);
    // An error may be recorded although the read itself succeeded, so both are tested. False means
    // the end of the document.
    if (rc < 0 || (!error.empty()))
      throw kelvra::UserError(
          "This XML file could not be parsed: " + (error.empty() ? std::string("malformed XML") : error));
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
  // True for "<a/>", which brings no end-tag event. Both passes rely on this to keep their nesting
  // right.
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

// The list keeps columns in the order first met, and the set keeps out repeats.
struct Columns {
  std::vector<std::string> list;
  std::unordered_set<std::string> seen;
  void add(const std::string& c) {
    if (seen.insert(c).second) list.push_back(c);
  }
};

using Record = std::unordered_map<std::string, std::string>;

// Moves the reader through the tag's attributes and back to the element. Meanwhile name() gives
// attribute names, so the caller reads the element's name first.
void add_attributes(Reader& x, Columns& cols, Record& rec, const std::string& mark) {
  if (xmlTextReaderMoveToFirstAttribute(x.r) != 1) return;
  std::unordered_set<std::string> on_tag;
  do {
    std::string n = x.name();
    // When a name is repeated on one tag, the first value stays.
    if (!on_tag.insert(n).second) continue;
    std::string col = "@" + n;
    cols.add(col);
    const std::string v = x.value();
    // A value with an undeclared entity in it becomes empty as a whole.
    rec[col] = !mark.empty() && v.find(mark) != std::string::npos ? "" : v;
  } while (xmlTextReaderMoveToNextAttribute(x.r) == 1);
  xmlTextReaderMoveToElement(x.r);
}

bool starts(const std::string& s, size_t at, const char* with) { return s.compare(at, std::strlen(with), with) == 0; }

// Bytes from 0x80 up count as name bytes, so names with characters of several bytes are taken
// whole.
bool name_byte(unsigned char c) { return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.' || c >= 0x80; }

// The first private-use character the text doesn't hold, in UTF-8.
std::string free_mark(const std::string& text) {
  for (char32_t cp = 0xE000; cp < 0xF900; ++cp) {
    std::string m = kelvra::utf8_of(std::u32string(1, cp));
    if (text.find(m) == std::string::npos) return m;
  }
  // If every candidate occurs in the text there is no mark, and mark_undeclared then returns the
  // text unchanged.
  return {};
}

// References to entities nobody declared would stop the reader at the first
// one; each becomes a mark that makes its text piece or attribute "". The
// five predefined entities, character references and declared entities stay,
// as do comments, CDATA sections, instructions and the document type.
std::string mark_undeclared(const std::string& text, const std::string& mark) {
  if (mark.empty() || text.find('&') == std::string::npos) return text;
  std::unordered_set<std::string> known = {"amp", "lt", "gt", "quot", "apos"};
  for (size_t at = text.find("<!ENTITY"); at != std::string::npos; at = text.find("<!ENTITY", at + 1)) {
    // "<!ENTITY" is 8 bytes long. For a parameter entity the name stops at "%" and an empty one is
    // stored, which does no harm because empty names are never looked up.
    size_t b = text.find_first_not_of(" \t\r\n", at + 8);
    if (b == std::string::npos) break;
    size_t e = b;
    while (e < text.size() && name_byte(static_cast<unsigned char>(text[e]))) ++e;
    known.insert(text.substr(b, e - b));
  }
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // Copies unchanged up to and including the end marker, or to the end of the text when the marker
  // is missing, and moves i past it.
  auto skip_to = [&](const char* end) {
    size_t e = text.find(end, i);
    e = e == std::string::npos ? text.size() : e + std::strlen(end);
    out.append(text, i, e - i);
    i = e;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '<') {
      if (starts(text, i, "<!--")) skip_to("-->");
      else if (starts(text, i, "<![CDATA[")) skip_to("]]>");
      else if (starts(text, i, "<?")) skip_to("?>");
      else if (starts(text, i, "<!DOCTYPE")) {
        // A "[" before the first ">" means declarations inside the document type, which contain
        // ">" themselves, so the end is then "]>".
        size_t open = text.find_first_of("[>", i);
        skip_to(open != std::string::npos && text[open] == '[' ? "]>" : ">");
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    if (c == '&' && i + 1 < text.size() && text[i + 1] != '#') {
      size_t e = i + 1;
      while (e < text.size() && name_byte(static_cast<unsigned char>(text[e]))) ++e;
      // "a &foo; b" becomes "a ", the mark and " b". An "&" without a name or semicolon is copied
      // as it is, for the reader to judge.
      if (e < text.size() && text[e] == ';' && e > i + 1 && !known.count(text.substr(i + 1, e - i - 1))) {
        out += mark;
        i = e + 1;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

XmlTable parse_xml(const std::string& original) {
  // Chosen from the original text, so wherever the mark turns up later, it was put there by
  // mark_undeclared.
  const std::string mark = free_mark(original);
  const std::string text = mark_undeclared(original, mark);
  auto unresolved = [&](const std::string& s) { return !mark.empty() && s.find(mark) != std::string::npos; };
  // Pass 1: the parent>child pair that repeats most, the first counted on a tie.
  std::string record;
  {
    Reader x(text);
    // Names of the open elements, the parent on top. The root has no parent and is never counted.
    std::vector<std::string> stack;
    std::unordered_map<std::string, std::pair<size_t, size_t>> counts;  // pair → count, first seen
    size_t order = 0;
    while (x.next()) {
      if (x.type() == XML_READER_TYPE_ELEMENT) {
        std::string n = x.name();
        if (!stack.empty()) {
          // In <r><a/><a/><b/></r>, "r>a" gets count 2 and order 0, "r>b" count 1 and order 1, so
          // "a" is the record.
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
    // The map has no fixed order, so ties are settled by the stored order to give the same result
    // each time.
    for (const auto& e : counts)
      if (!best || e.second.first > best->second.first ||
          (e.second.first == best->second.first && e.second.second < best->second.second))
        best = &e;
    // Names can't contain ">", so the first one is the separator. Only the child's name is kept,
    // so pass 2 takes that element under any parent.
    record = best->first.substr(best->first.find('>') + 1);
  }

  // Pass 2: the records, their attributes and their fields' text.
  Reader x(text);
  Columns cols;
  std::vector<Record> records;
  bool inside = false;
  // Counts within a record: 0 is directly inside it, 1 inside a field, and more is nested deeper,
  // where text is not collected.
  int depth = 0;
  std::string field;
  bool has_field = false;
  Record rec;
  std::string run;
  bool run_bad = false;
  // Adds one finished piece of text to its field, each piece trimmed by itself. <n> a <b>x</b> c
  // </n> gives "ac": the x lies at depth 2 and is left out.
  auto flush = [&] {
    if (inside && depth == 1 && has_field && !run_bad && !unresolved(run)) rec[field] += trim_ws(run);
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
    // Comments and instructions pass without a flush, so the text on both sides of one stays a
    // single piece.
    if (t != XML_READER_TYPE_ELEMENT && t != XML_READER_TYPE_END_ELEMENT) continue;
    // Must run before depth or field changes, because flush uses them to tell where the text
    // belongs.
    flush();
    const std::string n = x.name();
    if (t == XML_READER_TYPE_ELEMENT && x.empty()) {
      if (!inside) {
        // Uses its own Record, as no end tag will follow to store rec.
        if (n == record) {
          Record r;
          add_attributes(x, cols, r, mark);
          records.push_back(std::move(r));
        }
      } else if (depth == 0) {
        cols.add(n);
        // try_emplace keeps a value the record already has, so an empty repeat of a field doesn't
        // erase it.
        rec.try_emplace(n, "");
      }
      continue;
    }
    if (t == XML_READER_TYPE_ELEMENT) {
      if (!inside) {
        if (n == record) {
          rec.clear();
          add_attributes(x, cols, rec, mark);
          inside = true;
          depth = 0;
          has_field = false;
        }
      } else if (depth == 0) {
        cols.add(n);
        // A repeated field goes on in the same value: <t>a</t><t>b</t> gives "ab".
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
    // At depth 0 the end tag is the record's own. An element with the record's name inside a
    // record was entered as a field, so it doesn't end up here.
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
    // Columns may first appear in a late record, so rows are built after the pass, with "" where a
    // record lacks one.
    for (const auto& c : out.header) {
      auto it = r.find(c);
      row.push_back(it == r.end() ? "" : it->second);
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace db
