// CSV text as the program writes it.
#pragma once
#include <string>

namespace db {

// Wrapped in double quotes (inner ones doubled) when it holds , " CR or LF.
std::string csv_field(const std::string& text);

}  // namespace db
