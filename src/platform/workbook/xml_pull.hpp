// libxml2's pull reader over a package part or bytes, with the safe parser options and no DOCTYPE.
#pragma once
#include <libxml/xmlreader.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace workbook {

// The parser's complaint as a sentence a user can act on: the library's own
// words for bad encodings, long texts and deep nesting name its options.
std::string xml_error_words(const xmlError& err);

class XmlPull {
 public:
  // `source` fills a buffer and answers its length (0 at the end) or throws.
  using Source = std::function<size_t(char*, size_t)>;
  XmlPull(Source source, std::string part);
  ~XmlPull();
  XmlPull(const XmlPull&) = delete;
  XmlPull& operator=(const XmlPull&) = delete;

  // The next node; false at the end. Throws the reader's sentence on a fault
  // or on a DOCTYPE (no part of a spreadsheet package declares one).
  bool next();
  int type() const { return xmlTextReaderNodeType(r_); }
  bool is_start(const char* local) const;
  bool is_end(const char* local) const;
  bool empty() const { return xmlTextReaderIsEmptyElement(r_) == 1; }
  int depth() const { return xmlTextReaderDepth(r_); }
  std::string local() const;
  std::string value() const;
  // An attribute by local name (any namespace).
  std::optional<std::string> attr(const char* local);
  // The text inside the current element, nested elements' text included, up
  // to its end; the reader stops on the end tag.
  std::string text();

  // Hot-loop forms for sheet parts, which read millions of cells: no copies.
  // The element's local name; "" when the node is no element start.
  const char* start_name() const;
  // An attribute of the current element by local name, without moving the
  // reader; the view lasts until the next node (or the next call that needs
  // `scratch`).
  std::optional<std::string_view> attr_view(const char* local, std::string& scratch);
  // As text(), appended to `out`.
  void text_into(std::string& out);
  // The namespaces in scope at the current element, as xmlns attributes
  // (` xmlns="…" xmlns:r="…"`), for a fragment parsed on its own.
  std::string namespace_attrs() const;

 private:
  Source source_;
  std::string part_;
  std::string error_;
  std::string source_error_;
  xmlTextReaderPtr r_ = nullptr;
  friend int xml_pull_read(void*, char*, int);
  friend void xml_pull_error(void*, xmlErrorPtr);
};

// The options every reader here uses: no network, no entity substitution, no
// DTD loading, no huge documents.
inline constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_COMPACT;

}  // namespace workbook
