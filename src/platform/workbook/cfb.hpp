// Reading one stream out of a compound file (the container of .xls workbooks), checked against loops and lies.
#pragma once
#include <string>

namespace workbook {

// The stream named `name` (compared without case, anywhere in the directory)
// of the compound file held in `file`, or "" with found = false. Throws the
// reader's sentence when the file is not a compound file or is damaged.
std::string cfb_stream(const std::string& file, const std::u16string& name, bool& found);

bool is_cfb(const std::string& file);

}  // namespace workbook
