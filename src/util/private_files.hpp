// Folders only their owner can enter and files only their owner can read, for
// everything under the data folder.
#pragma once
#include <filesystem>

namespace kelvra {

// Makes the folder and any missing parents 0700, and tightens the folder itself
// when it already exists. Parents that existed are left as they are; a symbolic
// link is never followed for the change. Errors are left to later file operations.
void private_dir(const std::filesystem::path& dir);
// Tightens a regular file (never through a link) to 0600.
void private_file(const std::filesystem::path& file);
// private_file for every regular file directly inside the folder.
void private_files_in(const std::filesystem::path& dir);

}  // namespace kelvra
