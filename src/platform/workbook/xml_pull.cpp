// The pull reader's callbacks and node helpers.
#include "platform/workbook/xml_pull.hpp"

#include <cstring>

#include "util/error.hpp"

namespace workbook {

// Feeds bytes from a caller's function into libxml2's pull reader and turns its nodes and faults
// into C++ strings and exceptions. The two callbacks run inside the library's C code, so they
// leave their failure text in the XmlPull object, and next() looks for it after each step and
// throws. The other helpers read the node that next() last stopped on. Reading an element's text
// calls next() itself, so it moves the reader forward and can throw as well.
int xml_pull_read(void* ctx, char* buf, int len) {
  auto* self = static_cast<XmlPull*>(ctx);
  // A std::exception must not unwind through libxml2's C frames. Its text is kept here and -1
  // tells the library that the input failed.
  try {
    return static_cast<int>(self->source_(buf, static_cast<size_t>(len)));
  } catch (const std::exception& e) {
    self->source_error_ = e.what();
    return -1;
  }
}

std::string xml_error_words(const xmlError& err) {
  std::string msg = err.message ? err.message : "malformed XML";
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
  // The cases match on parts of the library's own wording, so a message worded differently passes
  // through unchanged, with only the line number added.
  if (msg.find("not proper UTF-8") != std::string::npos)
    msg = "its text isn't valid UTF-8 and it names no other encoding";
  else if (msg.find("huge text node") != std::string::npos || msg.find("too long") != std::string::npos)
    msg = "one text in it is longer than the 10 MB a text can be";
  else if (msg.find("Excessive depth") != std::string::npos) msg = "its elements are nested more than 256 levels deep";
  return msg + " (line " + std::to_string(err.line) + ")";
}

void xml_pull_error(void* ctx, xmlErrorPtr err) {
  auto* self = static_cast<XmlPull*>(ctx);
  // Warnings are dropped and the first error is kept, so a later complaint can't replace the one
  // that came first.
  if (!err || !self->error_.empty() || err->level < XML_ERR_ERROR) return;
  self->error_ = xml_error_words(*err);
}

namespace {
int close_nothing(void*) { return 0; }
}  // namespace

XmlPull::XmlPull(Source source, std::string part) : source_(std::move(source)), part_(std::move(part)) {
  // The reader holds `this` as the context of both callbacks, so the object must stay at one
  // address for the reader's life; the deleted copy operations keep it there.
  r_ = xmlReaderForIO(xml_pull_read, close_nothing, this, nullptr, nullptr, kXmlOptions);
  if (!r_) throw kelvra::UserError("could not start the XML reader for \u201c" + part_ + "\u201d");
  xmlTextReaderSetStructuredErrorHandler(r_, xml_pull_error, this);
}

XmlPull::~XmlPull() {
  if (r_) xmlFreeTextReader(r_);
}

bool XmlPull::next() {
  int rc = xmlTextReaderRead(r_);
  // A failed source throws even if the reader still answered with a node. Its text comes before
  // the parser's, because input that broke off can also look like malformed XML.
  if (rc < 0 || !source_error_.empty()) {
    std::string why = !source_error_.empty() ? source_error_ : !error_.empty() ? error_ : "malformed XML";
    throw kelvra::UserError("\u201c" + part_ + "\u201d: " + why);
  }
  if (rc == 0) return false;
  // The document type node comes before the root element, so this throws before any element has
  // been handed out.
  if (type() == XML_READER_TYPE_DOCUMENT_TYPE)
    throw kelvra::UserError("\u201c" + part_ + "\u201d declares a document type, which a spreadsheet part never does");
  return true;
}

std::string XmlPull::local() const {
  const xmlChar* n = xmlTextReaderConstLocalName(r_);
  return n ? reinterpret_cast<const char*>(n) : "";
}

bool XmlPull::is_start(const char* l) const {
  if (type() != XML_READER_TYPE_ELEMENT) return false;
  const xmlChar* n = xmlTextReaderConstLocalName(r_);
  return n && std::strcmp(reinterpret_cast<const char*>(n), l) == 0;
}

bool XmlPull::is_end(const char* l) const {
  if (type() != XML_READER_TYPE_END_ELEMENT) return false;
  const xmlChar* n = xmlTextReaderConstLocalName(r_);
  return n && std::strcmp(reinterpret_cast<const char*>(n), l) == 0;
}

std::string XmlPull::value() const {
  const xmlChar* v = xmlTextReaderConstValue(r_);
  return v ? reinterpret_cast<const char*>(v) : "";
}

// An attribute that is present but empty gives an empty string; a missing one gives nullopt.
std::optional<std::string> XmlPull::attr(const char* l) {
  std::optional<std::string> out;
  if (xmlTextReaderMoveToFirstAttribute(r_) != 1) return out;
  do {
    const xmlChar* n = xmlTextReaderConstLocalName(r_);
    if (n && std::strcmp(reinterpret_cast<const char*>(n), l) == 0) {
      out = value();
      break;
    }
  } while (xmlTextReaderMoveToNextAttribute(r_) == 1);
  // The walk leaves the reader on an attribute node. Without this step type() and depth() would
  // answer for that attribute instead of its element.
  xmlTextReaderMoveToElement(r_);
  return out;
}

std::string XmlPull::text() {
  std::string out;
  text_into(out);
  return out;
}

void XmlPull::text_into(std::string& out) {
  // A self-closing element has no end tag node, so the loop below would run on into whatever
  // follows it.
  if (empty()) return;
  const int d = depth();
  while (next()) {
    int t = type();
    // An end tag has the depth of its start tag, so a nested element of the same name doesn't stop
    // the loop. With the start at depth 2, an end tag at depth 3 is passed over and the one at
    // depth 2 ends it.
    if (t == XML_READER_TYPE_END_ELEMENT && depth() == d) break;
    if (t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA || t == XML_READER_TYPE_WHITESPACE ||
        t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE) {
      const xmlChar* v = xmlTextReaderConstValue(r_);
      if (v) out += reinterpret_cast<const char*>(v);
    }
  }
}

const char* XmlPull::start_name() const {
  if (type() != XML_READER_TYPE_ELEMENT) return "";
  const xmlChar* n = xmlTextReaderConstLocalName(r_);
  return n ? reinterpret_cast<const char*>(n) : "";
}

std::optional<std::string_view> XmlPull::attr_view(const char* l, std::string& scratch) {
  // The element node the reader holds carries its attributes; reading them in
  // place saves the reader's attribute walk and a string per value.
  xmlNodePtr node = xmlTextReaderCurrentNode(r_);
  if (!node || node->type != XML_ELEMENT_NODE) return std::nullopt;
  for (xmlAttrPtr a = node->properties; a; a = a->next) {
    if (!a->name || std::strcmp(reinterpret_cast<const char*>(a->name), l) != 0) continue;
    xmlNodePtr kid = a->children;
    // An attribute with an empty value has no child node. The empty view still counts as found,
    // unlike the nullopt at the end.
    if (!kid) return std::string_view();
    if (kid->type == XML_TEXT_NODE && !kid->next && kid->content)
      return std::string_view(reinterpret_cast<const char*>(kid->content));
    // A value split around entity references: joined as the attribute walk would.
    xmlChar* joined = xmlNodeListGetString(node->doc, kid, 1);
    // Two views built through the same scratch string can't be held together, since the second
    // call overwrites the first one's bytes.
    scratch = joined ? reinterpret_cast<const char*>(joined) : "";
    xmlFree(joined);
    return std::string_view(scratch);
  }
  return std::nullopt;
}

std::string XmlPull::namespace_attrs() const {
  std::string out;
  xmlNodePtr node = xmlTextReaderCurrentNode(r_);
  if (!node || node->type != XML_ELEMENT_NODE) return out;
  xmlNsPtr* list = xmlGetNsList(node->doc, node);
  // The library answers null when no namespace is in scope, else an array closed by a null
  // pointer.
  for (size_t i = 0; list && list[i]; ++i) {
    out += list[i]->prefix ? std::string(" xmlns:") + reinterpret_cast<const char*>(list[i]->prefix)
                           : std::string(" xmlns");
    out += "=\"";
    // The parser has already resolved the escapes in the URI, so the characters that would break a
    // quoted attribute are escaped again.
    for (const char* p = list[i]->href ? reinterpret_cast<const char*>(list[i]->href) : ""; *p; ++p) {
      if (*p == '&') out += "&amp;";
      else if (*p == '<') out += "&lt;";
      else if (*p == '"') out += "&quot;";
      else out += *p;
    }
    out += '"';
  }
  // Just the array is freed here; the namespace records it points to belong to the document.
  xmlFree(list);
  return out;
}

}  // namespace workbook
