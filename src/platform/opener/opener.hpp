// Opens an address with the desktop's default handler, without waiting for it.
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace platform {

// False when no handler could be started.
bool open_uri(const std::string& uri);
// The same, answering why nothing could be started (nullopt when it started).
std::optional<std::string> open_uri_why(const std::string& uri);

// Tests (and headless runs) put their own opener in place; an empty function
// restores the desktop's.
void set_opener_for_testing(std::function<bool(const std::string&)> opener);

}  // namespace platform
