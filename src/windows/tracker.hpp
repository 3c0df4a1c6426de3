// Remembers each window's last title, geometry and workspace, and whether the
// main window is hidden behind side windows; the window session is written
// from it. Records are never removed: a closed window keeps its closed time.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "util/guarded.hpp"
#include "windows/host.hpp"

namespace windows {

using Clock = std::chrono::steady_clock;

struct TrackedWin {
  std::string label;
  std::string title;
  int32_t x = 0, y = 0;
  uint32_t w = 0, h = 0;
  bool maximized = false;
  std::optional<std::string> workspace;
  std::optional<Clock::time_point> closed;
};

class Tracker {
 public:
  explicit Tracker(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  kelvra::Guarded<std::map<std::string, TrackedWin>> wins;
  kelvra::Guarded<bool> main_hidden{false};
  Clock::time_point now() const { return now_(); }

 private:
  std::function<Clock::time_point()> now_;
};

// Each does nothing (or answers empty) when no tracker is managed.
void record(Host& host, const std::string& label);
void mark_closed(Host& host, const std::string& label);
std::optional<std::string> front_window(Host& host);
bool others_showing(Host& host, const std::string& label);
void set_main_hidden(Host& host, bool value);

}  // namespace windows
