// The window session file windows.json: written once at exit from the tracker,
// read once at start-up to put the windows back.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"
#include "windows/host.hpp"

namespace windows {

struct SavedWin {
  std::string label;
  std::string title;
  int32_t x = 0, y = 0;
  uint32_t w = 0, h = 0;
  bool maximized = false;
  std::optional<std::string> workspace;
};

struct Session {
  std::optional<SavedWin> main;
  bool main_hidden = false;
  std::vector<SavedWin> windows;
};

void to_json(kelvra::Json& j, const SavedWin& w);
void to_json(kelvra::Json& j, const Session& s);
void read_value(const kelvra::Json& j, SavedWin& w);
void read_value(const kelvra::Json& j, Session& s);

// The file's text: two-space indent, no newline after the closing brace.
std::string session_text(const Session& s);
// Throws kelvra::JsonError when the text is not a session.
Session parse_session(std::string_view text);

std::optional<std::filesystem::path> session_path(const std::optional<std::filesystem::path>& data_dir);

// Both report nothing: a failure leaves the old file, or the default session.
void save_session(Host& host, const std::optional<std::filesystem::path>& path);
void restore_session(Host& host, const std::optional<std::filesystem::path>& path);

// Saved geometry applied to one window, when it lands on a listed monitor.
void apply_geometry(Host& host, const std::string& label, const SavedWin& saved, const std::vector<Monitor>& monitors);

}  // namespace windows
