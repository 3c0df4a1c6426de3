// Paths and names that a user typed or picked: the checks every reader and writer of them shares.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvra {

// Longest path the system takes (PATH_MAX counts the final NUL).
constexpr size_t kMaxPathBytes = 4095;
// The most a text file read for the page may hold.
constexpr uint64_t kMaxTextFileBytes = 64ull << 20;

// A name or path never holds U+0000: the system cuts it there, so "a.csv\0.txt"
// would reach "a.csv". Throws UserError naming what (e.g. "A column name").
void refuse_nul(std::string_view text, const std::string& what);

// The path as the user meant it: no NUL, not past the system's length, and a
// leading "~" or "~/" taken as the home folder ("~name" is refused, as we
// can't tell which folder it names). Throws UserError.
std::filesystem::path user_path(const std::string& text);
inline std::filesystem::path user_path(const std::filesystem::path& p) { return user_path(p.native()); }

// The cause of a failed file operation in words ("you don't have permission").
std::string errno_words(int err);

// “name”, in curly quotes, as sentences show a file.
std::string quoted(const std::filesystem::path& p);

// Opens a user's file for reading without ever blocking (a pipe, a terminal or
// a device is refused before anything is read) and answers the descriptor.
// Throws UserError: no such file, a folder, not a regular file, no permission.
int open_regular_file(const std::filesystem::path& p, struct stat& st);

// "2.0 GB", "64 MB", "12 KB", "900 bytes".
std::string byte_size_words(uint64_t n);

}  // namespace kelvra
