// Whole text files for the page, which builds and parses their content itself.
#pragma once
#include <filesystem>
#include <string>

namespace db {

// The whole content of a regular file of at most 64 MiB (a pipe or a device
// is refused before any read, so nothing waits); throws kelvra::UserError with
// a sentence, also when the content is not valid UTF-8.
std::string read_text_file(const std::filesystem::path& path);
// Writes the bytes as they are through a sibling renamed over the file, so
// the target is checked first (SiblingFile) and a failed write keeps the old
// file.
void write_text_file(const std::filesystem::path& path, const std::string& content);

}  // namespace db
