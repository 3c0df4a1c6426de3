// Opens an address with the desktop's default handler, without waiting for it.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// False when no handler could be started.
bool open_uri(const std::string& uri);
// The same, answering why nothing could be started (nullopt when it started).
std::optional<std::string> open_uri_why(const std::string& uri);

// A local file or folder opened with its default program (a folder shows in
// the file manager). The handler's error text, or nothing when it started.
std::optional<std::string> open_path(const std::filesystem::path& p);

// Shows the file selected in the file manager (its ShowItems call on the
// session bus), else opens its folder. The error text, or nothing. With a
// test opener in place the bus is not asked and the folder goes to the opener.
std::optional<std::string> reveal_path(const std::filesystem::path& p);

// Tests (and headless runs) put their own opener in place; an empty function
// restores the desktop's. It receives file:// addresses for local paths.
void set_opener_for_testing(std::function<bool(const std::string&)> opener);

}  // namespace platform
