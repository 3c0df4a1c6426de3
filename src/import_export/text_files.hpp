// Whole text files for the page, which builds and parses their content itself.
#pragma once
#include <filesystem>
#include <string>

namespace db {

// The whole content; throws kelvra::UserError with the I/O error's text, or
// when the content is not valid UTF-8.
std::string read_text_file(const std::filesystem::path& path);
// Creates or truncates the file and writes the bytes as they are.
void write_text_file(const std::filesystem::path& path, const std::string& content);

}  // namespace db
