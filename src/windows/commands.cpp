// The window and application commands. They reach the shell through the
// dispatcher's application handle, which the shell implements as windows::Host.
#include <algorithm>

#include "dispatch/command.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"
#include "windows/host.hpp"
#include "windows/label.hpp"
#include "windows/tracker.hpp"

namespace windows {
namespace {

using kelvra::Json;

// The cast gives null both for an absent application handle and for one that isn't a Host, so a
// command run without a shell ends in a UserError instead of a null dereference.
Host& host_of(dispatch::Call& c) {
  auto* h = dynamic_cast<Host*>(c.app);
  if (!h) throw kelvra::UserError("This needs Kelvra's window.");
  return *h;
}

// A Failure that holds text means the request failed, so the set optional is the bad case. Calls
// whose result is cast to void instead are best effort.
void check(const Failure& f) {
  if (f) throw kelvra::UserError(*f);
}

// No query here can fail the command: an unanswered one becomes false, null or an empty monitor
// list, in which case `screens` is 0 and every `screen` is null.
Json window_list(Host& host) {
  auto monitors = host.monitors().value_or(std::vector<Monitor>{});
  auto labels = host.labels();
  std::sort(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
    // Puts main first. Comparing main with itself must give false, since std::sort needs a strict
    // ordering. The rest go by bytes, so "w-10" comes before "w-2".
    if (a == "main" || b == "main") return a == "main" && b != "main";
    return a < b;
  });
  Json list = Json::array();
  for (const auto& l : labels) {
    Json e = Json::object();
    e["label"] = l;
    e["visible"] = host.visible(l).value_or(false);
    e["focused"] = host.focused(l).value_or(false);
    Json screen = nullptr;
    // A screen is numbered from 1 by its place in the monitor list, matched on position and size:
    // the second monitor is at offset 1 and gives 2. It stays null when the current monitor is
    // unknown or not in the list.
    if (auto cur = host.current_monitor(l)) {
      auto it = std::find(monitors.begin(), monitors.end(), *cur);
      if (it != monitors.end()) screen = int64_t(it - monitors.begin()) + 1;
    }
    e["screen"] = screen;
    e["screens"] = monitors.size();
    list.push_back(e);
  }
  return list;
}

Json window_open(Host& host, kelvra::AppState& state, const std::string& caller, const std::string& label,
    const std::string& title, const std::optional<std::string>& workspace) {
  // Both refusals come before anything is stored, so a bad or taken label changes no state.
  if (!valid_side_label(label)) throw kelvra::UserError("That isn't a window name Kelvra can use.");
  if (host.exists(label)) throw kelvra::UserError("That window is already open.");
  std::string ws;
  // The workspace asked for wins, then the caller's, then main's, then the empty string. An empty
  // one passed in counts as given and is not replaced.
  if (workspace) {
    ws = *workspace;
  } else if (auto mine = state.window_ws(caller)) {
    ws = *mine;
  } else if (auto main = state.window_ws("main")) {
    ws = *main;
  }
  // Bound before the window exists, so nothing the new window does can come ahead of it, and a
  // throw here leaves no window behind.
  state.set_window_ws(label, ws);  // its error is the command's

  double scale = host.scale_factor(caller).value_or(1.0);
  // Written as a negated test so that NaN is caught along with zero and negatives; the value is a
  // divisor below.
  if (!(scale > 0)) scale = 1.0;
  WindowSpec spec;
  spec.label = label;
  spec.title = title;
  // The host answers in physical pixels and the spec takes logical ones. At scale 2 a caller of
  // 2200 by 1480 gives 1100 by 740.
  if (auto size = host.inner_size(caller)) {
    spec.w = size->w / scale;
    spec.h = size->h / scale;
  } else {
    spec.w = 1100;
    spec.h = 740;
  }
  // Shifted by 40 logical pixels so the caller isn't covered exactly: an x of 200 at scale 2 gives
  // 140. Without an answer x and y stay unset.
  if (auto pos = host.outer_position(caller)) {
    spec.x = pos->x / scale + 40;
    spec.y = pos->y / scale + 40;
  }
  if (auto err = host.create(spec)) {
    // Takes back the binding made above, as no window will use it.
    state.forget_window(label);
    throw kelvra::UserError("The window didn't open: " + *err);
  }
  // Gives the tracker an entry at once, with the workspace bound above.
  record(host, label);
  return nullptr;
}

const dispatch::Register r_app_quit{{.name = "app_quit",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      // Goes through the host because its exit saves the session before the process ends.
      host_of(c).exit(0);
      return nullptr;
    }}};

const dispatch::Register r_take_pending_file{{.name = "take_pending_file",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      if (c.state.pending_file.poisoned()) return nullptr;
      // The lock lives until the end of this statement, so reading and clearing happen under one
      // hold. A file is handed out once, and the next call gets null.
      auto taken = std::exchange(*c.state.pending_file.lock(), std::nullopt);
      if (!taken) return nullptr;
      return taken->string();
    }}};

const dispatch::Register r_window_list{{.name = "window_list",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json { return window_list(host_of(c)); }}};

const dispatch::Register r_window_open{{.name = "window_open",
    .kind = dispatch::Kind::Async,
    .params = {dispatch::arg<std::string>("label"), dispatch::arg<std::string>("title"),
        dispatch::opt<std::string>("workspace")},
    .inject = dispatch::kApp | dispatch::kWindow | dispatch::kState,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      // c.window is the calling window, whose workspace, size and position the new one falls back
      // on.
      return window_open(host_of(c), c.state, c.window, c.args.get<std::string>("label"),
          c.args.get<std::string>("title"), c.args.opt<std::string>("workspace"));
    }}};

const dispatch::Register r_window_close{{.name = "window_close",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      // Only the calling window can be closed this way, as there is no label to pass. A null
      // answer means the request was made, not that the window has gone.
      check(host_of(c).request_close(c.window));
      return nullptr;
    }}};

const dispatch::Register r_window_focus{{.name = "window_focus",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("label")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      Host& host = host_of(c);
      const auto& label = c.args.get<std::string>("label");
      if (!host.exists(label)) throw kelvra::UserError("That window has closed.");
      // Cleared before showing, or a session saved later could still bring main back hidden.
      // Showing and restoring from minimised may fail quietly; only a failed focus is reported.
      if (label == "main") set_main_hidden(host, false);
      (void)host.show(label);
      (void)host.unminimize(label);
      check(host.focus(label));
      return nullptr;
    }}};

const dispatch::Register r_window_set_title{{.name = "window_set_title",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("title")},
    .inject = dispatch::kWindow,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      // The tracker isn't told here; it picks the title up at the next record call.
      check(host_of(c).set_title(c.window, c.args.get<std::string>("title")));
      return nullptr;
    }}};

}  // namespace
}  // namespace windows
