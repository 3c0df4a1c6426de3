// Records guessed from an XML document: the most repeated child element, its attributes and fields as columns.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace db {

struct XmlTable {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Throws kelvra::UserError with the sentence for a fault.
XmlTable parse_xml(const std::string& text);

}  // namespace db
