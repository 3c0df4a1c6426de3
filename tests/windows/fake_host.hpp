// A desktop shell in memory: windows with the state a test sets, and a log of
// the requests the window code makes.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dispatch/command.hpp"
#include "dispatch/dispatcher.hpp"
#include "store/app_state.hpp"
#include "windows/host.hpp"
#include "windows/tracker.hpp"

// Lets window code run without a desktop by answering its queries from plain values kept per
// label. Reads look a window up by label and give null when it is absent. Requests such as show or
// move are logged first and then change the same values, so later reads see their effect. A test
// adds windows, sets the tracker or the state pointer if it needs them, runs the code, then checks
// the log, the created specs or the window values. A helper at the end prepares an account with
// two workspaces.
struct FakeWin {
  bool visible = true, focused = false, minimized = false, maximized = false;
  std::string title;
  std::optional<windows::Point> pos = windows::Point{0, 0};
  std::optional<windows::Size> size = windows::Size{1100, 740};
  std::optional<double> scale = 1.0;
  std::optional<windows::Monitor> monitor;
};

class FakeHost : public windows::Host {
 public:
  // Keeps the sequence in which labels were added, which the sorted map below would lose. A window
  // put straight into wins would exist but be missing from labels().
  std::vector<std::string> order;
  std::map<std::string, FakeWin> wins;
  std::optional<std::vector<windows::Monitor>> mons = std::vector<windows::Monitor>{{0, 0, 1920, 1080}};
  // While this is set, every create() fails with this text.
  std::optional<std::string> fail_create;
  std::vector<windows::WindowSpec> created;
  std::vector<std::string> log;
  std::optional<int> exited;
  // Replaceable, so a test can supply a tracker with its own clock. Replacing it invalidates
  // pointers already obtained from tracker().
  std::unique_ptr<windows::Tracker> track = std::make_unique<windows::Tracker>();
  // Not owned. It stays null until a test sets it, and the state must outlive its use through this
  // host.
  kelvra::AppState* app_state = nullptr;

  // Adding a label again replaces the window's values but keeps its place in the order. The
  // returned reference survives later adds, since map elements do not move.
  FakeWin& add(const std::string& label, FakeWin w = {}) {
    if (!wins.count(label)) order.push_back(label);
    wins[label] = w;
    return wins[label];
  }
  FakeWin* get(const std::string& l) {
    auto it = wins.find(l);
    return it == wins.end() ? nullptr : &it->second;
  }

  std::vector<std::string> labels() override { return order; }
  bool exists(const std::string& l) override { return get(l) != nullptr; }
  std::optional<bool> visible(const std::string& l) override {
    return get(l) ? std::optional(get(l)->visible) : std::nullopt;
  }
  std::optional<bool> focused(const std::string& l) override {
    return get(l) ? std::optional(get(l)->focused) : std::nullopt;
  }
  std::optional<bool> minimized(const std::string& l) override {
    return get(l) ? std::optional(get(l)->minimized) : std::nullopt;
  }
  std::optional<bool> maximized(const std::string& l) override {
    return get(l) ? std::optional(get(l)->maximized) : std::nullopt;
  }
  std::optional<std::string> title(const std::string& l) override {
    return get(l) ? std::optional(get(l)->title) : std::nullopt;
  }
  // Null means either that the window is absent or that the test cleared its position; the caller
  // cannot tell which.
  std::optional<windows::Point> outer_position(const std::string& l) override {
    return get(l) ? get(l)->pos : std::nullopt;
  }
  std::optional<windows::Size> inner_size(const std::string& l) override {
    return get(l) ? get(l)->size : std::nullopt;
  }
  std::optional<double> scale_factor(const std::string& l) override { return get(l) ? get(l)->scale : std::nullopt; }
  std::optional<windows::Monitor> current_monitor(const std::string& l) override {
    return get(l) ? get(l)->monitor : std::nullopt;
  }
  std::optional<std::vector<windows::Monitor>> monitors() override { return mons; }

  // A failed create leaves no trace: neither the spec nor a window is stored. Successful ones go
  // to created, not to log.
  windows::Failure create(const windows::WindowSpec& spec) override {
    if (fail_create) return fail_create;
    created.push_back(spec);
    // Only visibility and title come from the spec. Position and size keep the FakeWin defaults,
    // 0,0 and 1100x740, whatever the spec asks for.
    FakeWin w;
    w.visible = !spec.hidden;
    w.title = spec.title;
    add(spec.label, w);
    return std::nullopt;
  }
  // Logs before looking the window up, so a request for a missing label still appears in the log
  // as well as returning a failure.
  windows::Failure act(const std::string& what, const std::string& l) {
    log.push_back(what + " " + l);
    if (!get(l)) return std::string("no window");
    return std::nullopt;
  }
  windows::Failure show(const std::string& l) override {
    auto f = act("show", l);
    if (!f) get(l)->visible = true;
    return f;
  }
  windows::Failure hide(const std::string& l) override {
    auto f = act("hide", l);
    if (!f) get(l)->visible = false;
    return f;
  }
  windows::Failure unminimize(const std::string& l) override {
    auto f = act("unminimize", l);
    if (!f) get(l)->minimized = false;
    return f;
  }
  // Only logged: the focused flag keeps the value the test gave it.
  windows::Failure focus(const std::string& l) override { return act("focus", l); }
  windows::Failure maximize(const std::string& l) override {
    auto f = act("maximize", l);
    if (!f) get(l)->maximized = true;
    return f;
  }
  // The size becomes part of the log text, so 800x600 for main reads "size 800x600 main".
  windows::Failure set_inner_size(const std::string& l, windows::Size s) override {
    auto f = act("size " + std::to_string(s.w) + "x" + std::to_string(s.h), l);
    if (!f) get(l)->size = s;
    return f;
  }
  windows::Failure set_outer_position(const std::string& l, windows::Point p) override {
    auto f = act("move " + std::to_string(p.x) + "," + std::to_string(p.y), l);
    if (!f) get(l)->pos = p;
    return f;
  }
  windows::Failure set_title(const std::string& l, const std::string& t) override {
    auto f = act("title", l);
    if (!f) get(l)->title = t;
    return f;
  }
  // The window stays in wins; a test that needs it gone must remove it itself.
  windows::Failure request_close(const std::string& l) override { return act("close", l); }
  void emit_all(const std::string& event, const kelvra::Json&) override { log.push_back("emit " + event); }
  // Records the code and returns, so the caller keeps running, unlike a real process exit.
  void exit(int code) override { exited = code; }
  windows::Tracker* tracker() override { return track.get(); }
  kelvra::AppState* state() override { return app_state; }
};

// FakeHost also stands in for the dispatcher's application handle.
class FakeApp : public FakeHost, public dispatch::AppHandle {
 public:
  // Both bases take this call, so one override serves them and sends it to the shared log.
  void emit_all(const std::string& event, const kelvra::Json& p) override { FakeHost::emit_all(event, p); }
  void emit_to(const std::string& label, const std::string& event, const kelvra::Json&) override {
    log.push_back("emit " + event + " to " + label);
  }
};

// Gives the state's account a second workspace "ws2"; the main window keeps "ws1".
inline void second_workspace(kelvra::AppState& state) {
  dispatch::Dispatcher d(state, nullptr);
  auto made = d.call("workspace_create", kelvra::Json{{"name", "Second"}});
  if (!made.ok) throw std::runtime_error(made.text);
  // Runs after the create so that the end state is "ws1" even if creating a workspace also
  // switches to it.
  auto back = d.call("workspace_switch", kelvra::Json{{"id", "ws1"}});
  if (!back.ok) throw std::runtime_error(back.text);
}
