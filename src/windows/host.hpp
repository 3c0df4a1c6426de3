// What the window code needs of the desktop shell. The GTK shell implements it;
// tests use a fake. Positions are outer positions, sizes inner sizes, both in
// physical pixels unless a name says logical. A query the shell cannot answer
// gives nullopt; a request that fails gives its error text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace kelvra {
class AppState;
}

namespace windows {

class Tracker;

struct Point {
  int32_t x = 0, y = 0;
};
struct Size {
  uint32_t w = 0, h = 0;
};
struct Monitor {
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Monitor&) const = default;
};

// A window to create. Sizes and position in logical pixels.
struct WindowSpec {
  std::string label;
  std::string page = "index.html";
  std::string title;
  double min_w = 720, min_h = 480;
  std::optional<double> w, h;
  std::optional<double> x, y;
  bool hidden = false;
};

using Failure = std::optional<std::string>;  // nullopt: done

class Host {
 public:
  virtual ~Host() = default;

  // The shell's windows, in the order it lists them.
  virtual std::vector<std::string> labels() = 0;
  virtual bool exists(const std::string& label) = 0;
  virtual std::optional<bool> visible(const std::string& label) = 0;
  virtual std::optional<bool> focused(const std::string& label) = 0;
  virtual std::optional<bool> minimized(const std::string& label) = 0;
  virtual std::optional<bool> maximized(const std::string& label) = 0;
  virtual std::optional<std::string> title(const std::string& label) = 0;
  virtual std::optional<Point> outer_position(const std::string& label) = 0;
  virtual std::optional<Size> inner_size(const std::string& label) = 0;
  virtual std::optional<double> scale_factor(const std::string& label) = 0;
  virtual std::optional<Monitor> current_monitor(const std::string& label) = 0;
  virtual std::optional<std::vector<Monitor>> monitors() = 0;

  virtual Failure create(const WindowSpec& spec) = 0;
  virtual Failure show(const std::string& label) = 0;
  virtual Failure hide(const std::string& label) = 0;
  virtual Failure unminimize(const std::string& label) = 0;
  virtual Failure focus(const std::string& label) = 0;
  virtual Failure maximize(const std::string& label) = 0;
  virtual Failure set_inner_size(const std::string& label, Size physical) = 0;
  virtual Failure set_outer_position(const std::string& label, Point physical) = 0;
  virtual Failure set_title(const std::string& label, const std::string& title) = 0;
  // The same close request a user makes; the window events decide what follows.
  virtual Failure request_close(const std::string& label) = 0;

  virtual void emit_all(const std::string& event, const kelvra::Json& payload) = 0;
  // Saves the session, checkpoints, then ends the process with this code.
  virtual void exit(int code) = 0;

  // Managed state; null while not managed.
  virtual Tracker* tracker() = 0;
  virtual kelvra::AppState* state() = 0;
};

}  // namespace windows
