// windows.json written from the tracker at exit and read back to reopen and place the windows.
#include "windows/session.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "store/app_state.hpp"
#include "util/json_record.hpp"
#include "windows/label.hpp"
#include "windows/tracker.hpp"

namespace windows {

using kelvra::Json;

// The template lets one list of keys serve both writing and reading. The keys are the file format:
// after renaming a required one, an older file no longer parses and restoring starts from the
// default session.
template <class V>
void fields(V& v, SavedWin& w) {
  v.req("label", w.label);
  v.req("title", w.title);
  v.req("x", w.x);
  v.req("y", w.y);
  v.req("w", w.w);
  v.req("h", w.h);
  v.req("maximized", w.maximized);
  v.opt("workspace", w.workspace);
}
KELVRA_JSON_RECORD(SavedWin)

template <class V>
void fields(V& v, Session& s) {
  // Optional because the tracker may hold no record of main.
  v.opt("main", s.main);
  v.req("main_hidden", s.main_hidden);
  v.req("windows", s.windows);
}
KELVRA_JSON_RECORD(Session)

std::string session_text(const Session& s) {
  Json j;
  to_json(j, s);
  return kelvra::dump_pretty(j);
}

Session parse_session(std::string_view text) {
  Session s;
  read_value(kelvra::parse_strict(text), s);
  return s;
}

// Without a data folder there is no path, which saving and restoring both accept.
std::optional<std::filesystem::path> session_path(const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) return std::nullopt;
  return *data_dir / "windows.json";
}

void save_session(Host& host, const std::optional<std::filesystem::path>& path) {
  Tracker* t = host.tracker();
  if (!t) return;
  // Brings the records of open windows up to date. record takes the lock on wins itself, so this
  // loop must finish before that lock is taken below.
  for (const auto& l : host.labels()) record(host, l);
  bool hidden = false;
  if (!t->main_hidden.poisoned()) hidden = *t->main_hidden.lock();
  if (t->wins.poisoned()) return;
  auto m = t->wins.lock();  // held until the file is written
  Session s;
  // Read once, so that all closing times are measured against the same moment.
  auto now = t->now();
  for (const auto& [label, r] : *m) {  // std::map: byte order of labels
    if (label == "main") continue;
    // A window closed 1.5 seconds ago is still saved and one closed exactly 2 seconds ago is not,
    // so windows that go just ahead of the exit come back.
    if (r.closed && now - *r.closed >= std::chrono::seconds(2)) continue;
    s.windows.push_back({r.label, r.title, r.x, r.y, r.w, r.h, r.maximized, r.workspace});
  }
  if (auto it = m->find("main"); it != m->end()) {
    const auto& r = it->second;
    s.main = SavedWin{r.label, r.title, r.x, r.y, r.w, r.h, r.maximized, std::nullopt};
  }
  // Hidden counts only when a side window is saved too; otherwise the next start would have
  // nothing to show.
  s.main_hidden = hidden && !s.windows.empty();
  if (!path) return;
  std::ofstream out(*path, std::ios::binary | std::ios::trunc);
  if (!out) return;
  out << session_text(s);
}

// The right and bottom edges are outside: a monitor at 0 with width 1920 holds 0 to 1919. The sums
// are 64-bit so they can't overflow.
static bool contains(const Monitor& m, int64_t px, int64_t py) {
  return m.x <= px && px < int64_t(m.x) + m.w && m.y <= py && py < int64_t(m.y) + m.h;
}

void apply_geometry(Host& host, const std::string& label, const SavedWin& saved, const std::vector<Monitor>& monitors) {
  // Also passes over the 0 by 0 of a record whose geometry was never read.
  if (saved.w >= 200 && saved.h >= 150) {
    // Tests a point just inside the top left corner, not the corner itself. With a monitor
    // starting at 0, a saved x of -50 gives 10 and is kept, while -100 gives -40 and is not.
    int64_t px = int64_t(saved.x) + 60, py = int64_t(saved.y) + 20;
    auto on = std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return contains(m, px, py); });
    if (on != monitors.end()) {
      (void)host.set_inner_size(label, {saved.w, saved.h});
      (void)host.set_outer_position(label, {saved.x, saved.y});
    }
  }
  // Runs even when the geometry was passed over, and after the size and position have been
  // requested.
  if (saved.maximized) (void)host.maximize(label);
}

// An empty title is blank too, as all_of is true for no characters.
static bool blank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

void restore_session(Host& host, const std::optional<std::filesystem::path>& path) {
  Session s;
  if (path) {
    std::ifstream in(*path, std::ios::binary);
    if (in) {
      std::stringstream buf;
      buf << in.rdbuf();
      try {
        s = parse_session(buf.str());
      } catch (...) {
        s = Session{};
      }
    }
  }
  auto monitors = host.monitors().value_or(std::vector<Monitor>{});
  bool has_main = host.exists("main");
  if (has_main && s.main) apply_geometry(host, "main", *s.main, monitors);
  int restored = 0;
  for (const auto& w : s.windows) {
    // The label comes from a file, so it meets the same rule as a newly opened window. A repeated
    // label is passed over because its window exists by then.
    if (!valid_side_label(w.label) || host.exists(w.label)) continue;
    std::string title = blank(w.title) ? "Kelvra" : w.title;
    if (host.state() && w.workspace) {
      try {
        host.state()->set_window_ws(w.label, *w.workspace);
      } catch (...) {
        // the window opens all the same
      }
    }
    WindowSpec spec;
    spec.label = w.label;
    spec.title = title;
    // Created hidden and shown only after the geometry is applied, so it doesn't appear in one
    // place and jump to another.
    spec.hidden = true;
    // A returned value is an error text; that window is left out and not counted.
    if (host.create(spec)) continue;
    apply_geometry(host, w.label, w, monitors);
    (void)host.show(w.label);
    record(host, w.label);
    ++restored;
  }
  if (has_main) {
    record(host, "main");
    // Main is hidden only if a side window really came back, or no window would be left on screen.
    if (restored > 0 && s.main_hidden) {
      (void)host.hide("main");
      set_main_hidden(host, true);
    }
  }
}

}  // namespace windows
