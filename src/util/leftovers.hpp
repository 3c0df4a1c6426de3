// Temporary files a killed process left behind, found by the process id in
// their names and removed once that process is gone.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kelvra {

// The process id a leftover's name carries, or nothing for any other name.
using LeftoverName = std::function<std::optional<pid_t>(const std::string& file_name)>;

// Removes the regular files directly in `dir` whose names `name_pid` reads and
// whose process no longer runs. Our own process's files are kept, and so is
// any file that cannot be told apart from a live one's. Errors are ignored.
void sweep_leftovers(const std::filesystem::path& dir, const LeftoverName& name_pid);

// Whether no process of this id runs any more.
bool process_gone(pid_t pid);

// The digits of `text` from `at` up to `end` as a process id; nothing unless all are digits.
std::optional<pid_t> pid_in(const std::string& text, size_t at, size_t end);
// Whether `text` holds only digits (at least one) from `at` up to `end`.
bool digits_in(const std::string& text, size_t at, size_t end);

}  // namespace kelvra
