// windows.json: the text written, strict reading, which windows come back and where they are placed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "fake_host.hpp"
#include "windows/session.hpp"

namespace fs = std::filesystem;
using windows::Clock;

namespace {

// Checks saving, parsing, restoring and placing of windows against a fake host and real files in a
// scratch folder. Save tests compare the whole file text; restore tests write a file by hand, run
// the restore and look at what the host was asked to do. Parsing and geometry are also driven
// directly through tables of cases. The folder is declared before any state that uses it, so it is
// removed only after that state is destroyed.
struct TempDir {
  fs::path path;
  TempDir() {
    // The process id separates parallel test runs, and the object's address separates folders
    // alive at the same time within one run.
    path = fs::temp_directory_path() /
           ("kelvra-session-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

// A missing file reads as an empty string, so a save that wrote nothing shows up as a text
// mismatch. Binary mode keeps the bytes exact.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// text is on disk before the next call reads it.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Builds one window entry with a null workspace. Label and title are inserted without escaping, so
// they must not contain quotes or backslashes.
std::string saved(
    const std::string& label, int x, int y, unsigned w, unsigned h, bool maxi = false, const char* title = "T") {
  return std::string("{\"label\":\"") + label + "\",\"title\":\"" + title + "\",\"x\":" + std::to_string(x) +
         ",\"y\":" + std::to_string(y) + ",\"w\":" + std::to_string(w) + ",\"h\":" + std::to_string(h) +
         ",\"maximized\":" + (maxi ? "true" : "false") + ",\"workspace\":null}";
}

}  // namespace

TEST(SessionFile, WritesTrackedWindowsInTheFileForm) {
  TempDir dir;
  auto now = Clock::now();
  FakeHost host;
  // The clock returns the fixed time above, so the closed windows are exactly one and three
  // seconds old however slowly the test runs.
  host.track = std::make_unique<windows::Tracker>([&] { return now; });
  kelvra::AppState state(dir.path);
  // Must come before the binding of w-b below, which needs "ws2" to exist.
  second_workspace(state);
  host.app_state = &state;
  state.set_window_ws("w-b", "ws2");
  FakeWin main;
  main.title = "Kelvra";
  main.pos = windows::Point{-10, 20};
  main.size = windows::Size{1100, 740};
  host.add("main", main);
  FakeWin b;
  b.title = "Invoices — Kelvra";
  b.pos = windows::Point{100, 200};
  b.size = windows::Size{800, 600};
  host.add("w-b", b);
  // Closed side windows: one a second ago (still written), one three seconds ago (not).
  {
    // The braces release this lock before save_session, which has to read the same map to find the
    // closed window.
    auto m = host.track->wins.lock();
    (*m)["w-a"] = {"w-a", "Ünïcode", 1, 2, 300, 400, true, std::nullopt, now - std::chrono::seconds(1)};
    (*m)["w-c"] = {"w-c", "old", 0, 0, 300, 300, false, std::nullopt, now - std::chrono::seconds(3)};
  }
  *host.track->main_hidden.lock() = true;

  windows::save_session(host, dir.path / "windows.json");
  const std::string expected = R"({
  "main": {
    "label": "main",
    "title": "Kelvra",
    "x": -10,
    "y": 20,
    "w": 1100,
    "h": 740,
    "maximized": false,
    "workspace": null
  },
  "main_hidden": true,
  "windows": [
    {
      "label": "w-a",
      "title": "Ünïcode",
      "x": 1,
      "y": 2,
      "w": 300,
      "h": 400,
      "maximized": true,
      "workspace": null
    },
    {
      "label": "w-b",
      "title": "Invoices — Kelvra",
      "x": 100,
      "y": 200,
      "w": 800,
      "h": 600,
      "maximized": false,
      "workspace": "ws2"
    }
  ]
})";
  // An exact comparison, so key order, two-space indent, unescaped non-ASCII titles and the
  // absence of a final newline are all part of the format.
  EXPECT_EQ(slurp(dir.path / "windows.json"), expected);
}

// The flag is set to true but saved as false, because with no side window in the file a hidden
// main would leave nothing to show.
TEST(SessionFile, MainHiddenNeedsAWrittenSideWindowAndEmptyTrackerWritesNullMain) {
  TempDir dir;
  FakeHost host;
  *host.track->main_hidden.lock() = true;
  windows::save_session(host, dir.path / "windows.json");
  EXPECT_EQ(slurp(dir.path / "windows.json"), "{\n  \"main\": null,\n  \"main_hidden\": false,\n  \"windows\": []\n}");
  // No path: nothing written, nothing thrown.
  windows::save_session(host, std::nullopt);
}

TEST(SessionFile, RequiredFieldsTypesAndRangesAreChecked) {
  // A valid entry, so in the last case only the text after the closing brace can cause the
  // rejection.
  const std::string win = saved("w-a", 1, 2, 300, 200);
  // Each row differs from a valid file in one respect. For example, x of 2147483648 is one above
  // the largest 32-bit signed value, and a width of -1 does not fit an unsigned field.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"{\"main_hidden\":false,\"windows\":[]}", true},  // main missing reads as null
      {"{\"main\":null,\"windows\":[]}", false},         // main_hidden is required
      {"{\"main\":null,\"main_hidden\":false}", false},  // windows is required
      {"{\"main\":null,\"main_hidden\":false,\"windows\":[],\"extra\":1}", true},
      {"{\"main\":null,\"main_hidden\":false,\"main_hidden\":true,\"windows\":[]}", false},
      {"{\"main\":null,\"main_hidden\":\"yes\",\"windows\":[]}", false},
      {"{\"main_hidden\":false,\"windows\":[{\"label\":\"w-a\",\"title\":\"\",\"x\":0,\"y\":0,\"w\":1,\"h\":1,"
       "\"maximized\":false}]}",
          true},  // workspace may be missing
      {"{\"main_hidden\":false,\"windows\":[{\"label\":\"w-a\",\"title\":\"\",\"x\":2147483648,\"y\":0,\"w\":1,"
       "\"h\":1,\"maximized\":false}]}",
          false},
      {"{\"main_hidden\":false,\"windows\":[{\"label\":\"w-a\",\"title\":\"\",\"x\":0,\"y\":0,\"w\":-1,\"h\":1,"
       "\"maximized\":false}]}",
          false},
      {"{\"main_hidden\":false,\"windows\":[{\"label\":\"w-a\",\"x\":0,\"y\":0,\"w\":1,\"h\":1,\"maximized\":false}]}",
          false},  // title missing
      {"{\"main_hidden\":false,\"windows\":[" + win + "]} trailing", false},
  };
  for (const auto& c : cases) {
    bool ok = true;
    // Rejection is signalled by an exception; the parsed value itself is not examined here.
    try {
      windows::parse_session(c.text);
    } catch (const std::exception&) {
      ok = false;
    }
    EXPECT_EQ(ok, c.ok) << c.text;
  }
}

// Mixes accepted and rejected labels in one file, so a bad entry must be skipped without losing
// the good ones after it.
TEST(SessionRestore, OpensOnlyUsableSideWindowsOnceEach) {
  TempDir dir;
  kelvra::AppState state(dir.path);
  second_workspace(state);
  FakeHost host;
  host.app_state = &state;
  host.add("main");
  // 2 + 39 = 41 characters, one too many: the label with 38 letters, 40 in all, is accepted below.
  std::string forty_one = "w-" + std::string(39, 'a');
  put(dir.path / "windows.json",
      "{\"main\":null,\"main_hidden\":false,\"windows\":[" + saved("w-", 0, 0, 0, 0) + "," + saved("main", 0, 0, 0, 0) +
          "," + saved("w_x", 0, 0, 0, 0) + "," + saved("w-é", 0, 0, 0, 0) + "," + saved("x-a", 0, 0, 0, 0) + "," +
          saved(forty_one, 0, 0, 0, 0) + "," + saved("w-" + std::string(38, 'b'), 0, 0, 0, 0, false, "  ") + "," +
          saved("w-dup", 0, 0, 0, 0, false, "first") + "," + saved("w-dup", 0, 0, 0, 0, false, "second") + "," +
          "{\"label\":\"w-ws\",\"title\":\"\",\"x\":0,\"y\":0,\"w\":0,\"h\":0,\"maximized\":false,\"workspace\":\"ws2\"},"
          "{\"label\":\"w-gone\",\"title\":\"G\",\"x\":0,\"y\":0,\"w\":0,\"h\":0,\"maximized\":false,\"workspace\":\"ws7\"}"
          "]}");
  windows::restore_session(host, dir.path / "windows.json");
  std::vector<std::string> made;
  for (const auto& s : host.created) made.push_back(s.label + "=" + s.title);
  // Order follows the file. Blank and empty titles become "Kelvra", and of the two "w-dup" entries
  // the first wins.
  EXPECT_EQ(made, (std::vector<std::string>{
                      "w-=T", "w-" + std::string(38, 'b') + "=Kelvra", "w-dup=first", "w-ws=Kelvra", "w-gone=G"}));
  for (const auto& s : host.created) {
    EXPECT_TRUE(s.hidden);
    EXPECT_EQ(s.min_w, 720);
    EXPECT_EQ(s.min_h, 480);
    EXPECT_EQ(s.page, "index.html");
    // create() stored these windows as hidden, so being visible now proves that a later show
    // request reached each one.
    EXPECT_TRUE(host.wins[s.label].visible) << s.label << " is shown after its geometry";
  }
  EXPECT_EQ(state.window_ws("w-ws"), "ws2");
  EXPECT_EQ(state.window_ws("w-gone"), std::nullopt);  // a failed binding still opens the window
  EXPECT_EQ(state.window_ws("w-dup"), std::nullopt);
  // Restoring also leaves the main window, which was already open, recorded in the tracker.
  EXPECT_EQ(host.track->wins.lock()->count("main"), 1u);
}

// Both rounds store main_hidden as true. With "w-a" a side window opens and main is hidden; "bad"
// is not a usable label, so main stays visible and the flag ends up false.
TEST(SessionRestore, HidesMainOnlyBehindRestoredSideWindows) {
  for (bool with_side : {true, false}) {
    TempDir dir;
    FakeHost host;
    host.add("main");
    std::string side = with_side ? saved("w-a", 0, 0, 0, 0) : saved("bad", 0, 0, 0, 0);
    put(dir.path / "windows.json", "{\"main\":null,\"main_hidden\":true,\"windows\":[" + side + "]}");
    windows::restore_session(host, dir.path / "windows.json");
    EXPECT_EQ(host.wins["main"].visible, !with_side);
    EXPECT_EQ(*host.track->main_hidden.lock(), with_side);
  }
}

TEST(SessionRestore, MissingOrBrokenFileGivesTheDefaultSession) {
  TempDir dir;
  // The null entry means no file at all and has to come first, since the folder is shared and
  // later rounds leave a file behind. The last text is valid JSON but lacks main_hidden.
  for (const char* text : {(const char*)nullptr, "", "{", "{\"main\":null,\"windows\":[]}"}) {
    FakeHost host;
    host.add("main");
    if (text) put(dir.path / "windows.json", text);
    windows::restore_session(host, dir.path / "windows.json");
    EXPECT_TRUE(host.created.empty());
    EXPECT_TRUE(host.wins["main"].visible);
    // Other requests may be logged, but main must not be resized when there is no saved geometry.
    for (const auto& l : host.log) EXPECT_EQ(l.find("size"), std::string::npos) << l;
  }
}

TEST(SessionGeometry, AppliesOnlyUsableSizesOnAListedMonitor) {
  // The second monitor begins at x 1920, where the first ends. A saved x of 1900 is tested at 1900
  // + 60 = 1960 and so counts as on the second, while 5000 + 60 is beyond both.
  std::vector<windows::Monitor> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  // The log is the full list of expected requests in order: size comes before move, and an empty
  // list means the window is left untouched.
  struct Case {
    windows::SavedWin saved;
    std::vector<std::string> log;
  } cases[] = {
      {{"main", "", 100, 50, 800, 600, false, {}}, {"size 800x600 main", "move 100,50 main"}},
      {{"main", "", 1900, 10, 800, 600, false, {}}, {"size 800x600 main", "move 1900,10 main"}},  // point lands on #2
      {{"main", "", 199, 0, 199, 600, true, {}}, {"maximize main"}},  // too small: only maximised
      {{"main", "", 5000, 5000, 800, 600, false, {}}, {}},            // monitor gone: stays put
      {{"main", "", -60, 0, 800, 600, false, {}}, {"size 800x600 main", "move -60,0 main"}},  // x+60 = 0 is inside
      {{"main", "", 2147483647, 2147483647, 800, 600, false, {}}, {}},                        // no overflow
  };
  for (const auto& c : cases) {
    FakeHost host;
    host.add("main");
    // The monitors are passed in directly, so the single default monitor of the host plays no
    // part.
    windows::apply_geometry(host, "main", c.saved, monitors);
    EXPECT_EQ(host.log, c.log) << c.saved.x << "," << c.saved.y;
  }
}
