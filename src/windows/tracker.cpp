// Recording a window's title, geometry and workspace, its closing, and which window is in front.
#include "windows/tracker.hpp"

#include "store/app_state.hpp"

namespace windows {

// All questions to the host and the application state are asked before the lock on wins is taken,
// so it is never held during those calls.
void record(Host& host, const std::string& label) {
  Tracker* t = host.tracker();
  if (!t) return;
  if (host.minimized(label).value_or(false)) return;  // a minimised window keeps its record
  bool maxi = host.maximized(label).value_or(false);
  std::string title = host.title(label).value_or("");
  std::optional<Point> pos;
  std::optional<Size> size;
  // A maximised window's geometry isn't read, so its record keeps the last normal size and
  // position.
  if (!maxi) {
    pos = host.outer_position(label);
    size = host.inner_size(label);
  }
  // Tells "has no workspace" from "was not asked": only after asking is the stored workspace
  // overwritten, possibly with nothing.
  bool read_ws = false;
  std::optional<std::string> ws;
  if (label != "main" && host.state()) {
    read_ws = true;
    try {
      ws = host.state()->window_ws(label);
    } catch (...) {
      ws.reset();
    }
  }
  if (t->wins.poisoned()) return;
  auto m = t->wins.lock();
  // An existing record is updated in place, so geometry not read above survives.
  auto [it, fresh] = m->try_emplace(label);
  TrackedWin& r = it->second;
  if (fresh) r.label = label;
  r.title = std::move(title);
  if (read_ws) r.workspace = ws;
  r.maximized = maxi;
  if (!maxi && pos && size) {
    r.x = pos->x;
    r.y = pos->y;
    r.w = size->w;
    r.h = size->h;
  }
}

void mark_closed(Host& host, const std::string& label) {
  Tracker* t = host.tracker();
  if (!t || t->wins.poisoned()) return;
  auto m = t->wins.lock();
  auto it = m->find(label);
  // A repeated call leaves the first closing time alone; save_session measures its two seconds
  // from it.
  if (it != m->end() && !it->second.closed) it->second.closed = t->now();
}

// Prefers the focused window, then the first visible one in the host's order, then main even if it
// is hidden.
std::optional<std::string> front_window(Host& host) {
  auto all = host.labels();
  for (const auto& l : all)
    if (host.focused(l).value_or(false)) return l;
  for (const auto& l : all)
    if (host.visible(l).value_or(false)) return l;
  if (host.exists("main")) return std::string("main");
  return std::nullopt;
}

// A window whose visibility the host can't tell counts as not showing.
bool others_showing(Host& host, const std::string& label) {
  for (const auto& l : host.labels())
    if (l != label && host.visible(l).value_or(false)) return true;
  return false;
}

void set_main_hidden(Host& host, bool value) {
  Tracker* t = host.tracker();
  if (!t || t->main_hidden.poisoned()) return;
  *t->main_hidden.lock() = value;
}

}  // namespace windows
