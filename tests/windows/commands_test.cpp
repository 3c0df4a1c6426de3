// The window commands on a stand-in shell: opening, listing, focus, close, title, quit; and the tracker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dispatch/dispatcher.hpp"
#include "fake_host.hpp"
#include "windows/tracker.hpp"

namespace fs = std::filesystem;
using kelvra::Json;

namespace {

// Shared by the WindowOpen and WindowCommands suites. The process id in the folder name keeps test
// processes running at the same time apart, and each test starts with a new state, shell and
// dispatcher.
struct Fixture : ::testing::Test {
  fs::path dir = fs::temp_directory_path() / ("kelvra-wincmd-" + std::to_string(::getpid()));
  std::unique_ptr<kelvra::AppState> state;
  FakeApp app;
  std::unique_ptr<dispatch::Dispatcher> d;
  void SetUp() override {
    // The folder has to exist before AppState is built on it. The shell then gets the state and
    // its main window before the dispatcher is made from both.
    fs::create_directories(dir);
    state = std::make_unique<kelvra::AppState>(dir);
    second_workspace(*state);
    app.app_state = state.get();
    app.add("main");
    d = std::make_unique<dispatch::Dispatcher>(*state, &app);
  }
  void TearDown() override {
    // The dispatcher was built on state and app, so it goes first, before the folder under the
    // state is removed.
    d.reset();
    fs::remove_all(dir);
  }
  // The last argument is the label of the window that makes the call. Commands take their caller
  // from it, not from the JSON arguments.
  dispatch::Outcome call(const std::string& name, Json args, const std::string& window = "main") {
    return d->call(name, args, window);
  }
};

}  // namespace

using WindowOpen = Fixture;

TEST_F(WindowOpen, RefusesLabelsOutsideTheRuleBeforeAnythingElse) {
  // This label is 2 + 39 = 41 characters long and is refused, while the one with 38 further down
  // comes to 40 and is accepted, so 40 is the limit. A bare "w-" passes too.
  const std::string long_label = "w-" + std::string(39, 'x');
  for (const std::string& bad : {std::string("main"), std::string("w_a"), std::string("w-é"), std::string("x-abc"),
           long_label, std::string("w"), std::string("w-a b")}) {
    auto o = call("window_open", {{"label", bad}, {"title", "T"}});
    EXPECT_FALSE(o.ok) << bad;
    EXPECT_EQ(o.text, "That isn't a window name Kelvra can use.") << bad;
  }
  // A refused label leaves no window and no workspace binding behind.
  EXPECT_TRUE(app.created.empty());
  EXPECT_TRUE(state->window_map.lock()->empty());
  EXPECT_TRUE(call("window_open", {{"label", "w-"}, {"title", "T"}}).ok);
  EXPECT_TRUE(call("window_open", {{"label", "w-" + std::string(38, 'y')}, {"title", "T"}}).ok);
}

TEST_F(WindowOpen, AnExistingWindowHiddenOrNotIsAlreadyOpen) {
  FakeWin hidden;
  hidden.visible = false;
  app.add("w-h", hidden);
  auto o = call("window_open", {{"label", "w-h"}, {"title", "T"}, {"workspace", "ws2"}});
  ASSERT_FALSE(o.ok);
  EXPECT_EQ(o.text, "That window is already open.");
  // The call named ws2, but a refusal must not bind the existing window to it.
  EXPECT_FALSE(state->window_ws("w-h"));
}

TEST_F(WindowOpen, TakesGeometryFromTheCallerInLogicalPixels) {
  FakeWin caller;
  // Size and position are in physical pixels. At scale 2 the size 2000 x 1400 becomes 1000 x 700
  // logical pixels, which the new window takes over.
  caller.size = windows::Size{2000, 1400};
  caller.pos = windows::Point{300, 100};
  caller.scale = 2.0;
  app.add("w-caller", caller);
  state->set_window_ws("w-caller", "ws2");
  // A null workspace counts as not given, so the choice falls to the caller's binding.
  auto o =
      call("window_open", {{"label", "w-new"}, {"title", "Invoices — Kelvra"}, {"workspace", nullptr}}, "w-caller");
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_EQ(o.text, "null");
  ASSERT_EQ(app.created.size(), 1u);
  const auto& s = app.created[0];
  EXPECT_EQ(s.title, "Invoices — Kelvra");
  EXPECT_EQ(s.page, "index.html");
  EXPECT_EQ(*s.w, 1000);
  EXPECT_EQ(*s.h, 700);
  // The caller's corner is 300 / 2 = 150 across and 100 / 2 = 50 down. The new window is set off
  // by 40 each way, giving 190 and 90, so it doesn't cover the caller exactly.
  EXPECT_EQ(*s.x, 190);
  EXPECT_EQ(*s.y, 90);
  EXPECT_FALSE(s.hidden);
  EXPECT_EQ(state->window_ws("w-new"), "ws2");  // the caller's workspace, not main's
  // Opening also enters the window in the tracker.
  EXPECT_EQ(app.track->wins.lock()->count("w-new"), 1u);
}

TEST_F(WindowOpen, UnknownCallerGeometryFallsBackAndGivenWorkspaceWins) {
  FakeWin caller;
  // With no size, position or scale to go by, the new window gets the fixed 1100 x 740 and no
  // position at all.
  caller.size.reset();
  caller.pos.reset();
  caller.scale.reset();
  app.add("w-c", caller);
  ASSERT_TRUE(call("window_open", {{"label", "w-n"}, {"title", ""}, {"workspace", "ws2"}}, "w-c").ok);
  const auto& s = app.created.at(0);
  EXPECT_EQ(*s.w, 1100);
  EXPECT_EQ(*s.h, 740);
  EXPECT_FALSE(s.x);
  EXPECT_EQ(state->window_ws("w-n"), "ws2");
  // Neither a workspace nor a bound caller: the main window's.
  ASSERT_TRUE(call("window_open", {{"label", "w-m"}, {"title", ""}}, "w-c").ok);
  EXPECT_EQ(state->window_ws("w-m"), "ws1");
  // An unknown workspace is refused before a window is made, so w-z must not exist afterwards.
  EXPECT_EQ(call("window_open", {{"label", "w-z"}, {"title", ""}, {"workspace", "ws404"}}).text,
      "That workspace isn't here any more.");
  EXPECT_FALSE(app.exists("w-z"));
}

TEST_F(WindowOpen, FailedCreationUndoesTheBinding) {
  app.fail_create = "no display";
  auto o = call("window_open", {{"label", "w-x"}, {"title", "T"}, {"workspace", "ws2"}});
  EXPECT_EQ(o.text, "The window didn't open: no display");
  EXPECT_FALSE(state->window_ws("w-x"));
  EXPECT_EQ(state->slots.lock()->count("ws2"), 0u);  // the slot opened for it is released
}

using WindowCommands = Fixture;

// Main comes first even when hidden. The others sort by byte value, so "w-A" stands before "w-a".
// Screens are numbered from 1, and a window whose monitor matches none of the listed ones gets
// null.
TEST_F(WindowCommands, ListPutsMainFirstThenByteOrderWithScreens) {
  app.wins["main"].visible = false;
  app.wins["main"].monitor = windows::Monitor{0, 0, 1920, 1080};
  for (const char* l : {"w-b", "w-A", "w-a"}) app.add(l).monitor = windows::Monitor{0, 0, 1920, 1080};
  app.wins["w-a"].monitor = windows::Monitor{5, 5, 10, 10};  // matches no listed monitor
  app.wins["w-b"].focused = true;
  auto o = call("window_list", Json::object());
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_EQ(o.text,
      "[{\"label\":\"main\",\"visible\":false,\"focused\":false,\"screen\":1,\"screens\":1},"
      "{\"label\":\"w-A\",\"visible\":true,\"focused\":false,\"screen\":1,\"screens\":1},"
      "{\"label\":\"w-a\",\"visible\":true,\"focused\":false,\"screen\":null,\"screens\":1},"
      "{\"label\":\"w-b\",\"visible\":true,\"focused\":true,\"screen\":1,\"screens\":1}]");
  // When the shell can't tell its monitors, the count is 0 and the screen is null, and the command
  // still answers.
  app.mons.reset();
  EXPECT_NE(call("window_list", Json::object()).text.find("\"screen\":null,\"screens\":0"), std::string::npos);
}

TEST_F(WindowCommands, FocusShowsClearsMainHiddenOnlyForMainAndKnowsClosedWindows) {
  app.add("w-a");
  *app.track->main_hidden.lock() = true;
  // Focusing another window must leave the main_hidden flag set; only focusing main clears it.
  ASSERT_TRUE(call("window_focus", {{"label", "w-a"}}).ok);
  EXPECT_TRUE(*app.track->main_hidden.lock());
  // Main is both hidden and minimised here, so focusing it has to show it and restore it as well.
  app.wins["main"].visible = false;
  app.wins["main"].minimized = true;
  ASSERT_TRUE(call("window_focus", {{"label", "main"}}).ok);
  EXPECT_FALSE(*app.track->main_hidden.lock());
  EXPECT_TRUE(app.wins["main"].visible);
  EXPECT_FALSE(app.wins["main"].minimized);
  EXPECT_EQ(call("window_focus", {{"label", "w-gone"}}).text, "That window has closed.");
}

TEST_F(WindowCommands, CloseAndTitleActOnTheCallingWindowOnly) {
  app.add("w-a");
  // The arguments carry no label: the window acted on is the one calling. The title is passed on
  // with its spaces.
  ASSERT_TRUE(call("window_set_title", {{"title", " Invoices "}}, "w-a").ok);
  EXPECT_EQ(app.wins["w-a"].title, " Invoices ");
  ASSERT_TRUE(call("window_close", Json::object(), "w-a").ok);
  EXPECT_EQ(app.log.back(), "close w-a");
  EXPECT_EQ(call("window_close", Json::object(), "w-gone").text, "no window");  // the shell's own text
}

TEST_F(WindowCommands, AppQuitAsksForExitZero) {
  auto o = call("app_quit", Json::object());
  EXPECT_TRUE(o.ok);
  // A command with nothing to return answers with the JSON text null.
  EXPECT_EQ(o.text, "null");
  EXPECT_EQ(app.exited, 0);
}

TEST_F(WindowCommands, PendingFileIsTakenOnceAsGiven) {
  *state->pending_file.lock() = fs::path("data/sales.csv");
  // The pending file belongs to the app, not to one window. Whichever window asks first gets it,
  // with the relative path unchanged, and the next caller gets null.
  EXPECT_EQ(call("take_pending_file", Json::object(), "w-a").text, "\"data/sales.csv\"");
  EXPECT_EQ(call("take_pending_file", Json::object()).text, "null");
}

TEST(Tracker, RecordKeepsGeometryOfMinimisedAndMaximisedWindows) {
  FakeHost host;
  FakeWin w;
  w.title = "one";
  w.pos = windows::Point{10, 20};
  w.size = windows::Size{800, 600};
  host.add("main", w);
  windows::record(host, "main");
  // While a window is minimised, record leaves the earlier entry as it is, so even the new title
  // is not taken up yet.
  host.wins["main"].minimized = true;
  host.wins["main"].title = "two";
  windows::record(host, "main");
  EXPECT_EQ(host.track->wins.lock()->at("main").title, "one");
  host.wins["main"].minimized = false;
  // A maximised window does update its title and flag, but keeps the position and size from
  // before, so 10 and 800 survive the 0 and 1920 set here.
  host.wins["main"].maximized = true;
  host.wins["main"].pos = windows::Point{0, 0};
  host.wins["main"].size = windows::Size{1920, 1080};
  windows::record(host, "main");
  // The lock is held in m for as long as r points into the map. It is taken after the last record,
  // which writes to the same map.
  auto m = host.track->wins.lock();
  const auto& r = m->at("main");
  EXPECT_EQ(r.title, "two");
  EXPECT_TRUE(r.maximized);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.w, 800u);
}

TEST(Tracker, ClosedKeepsTheFirstStampAndFrontWindowFallsBackToMain) {
  auto now = windows::Clock::now();
  FakeHost host;
  // The clock reads the local variable by reference, so moving now forward moves the tracker's
  // time without waiting.
  host.track = std::make_unique<windows::Tracker>([&] { return now; });
  FakeWin hidden;
  hidden.visible = false;
  host.add("main", hidden);
  host.add("w-a", hidden);
  windows::record(host, "w-a");
  windows::mark_closed(host, "w-a");
  auto first = now;
  now += std::chrono::seconds(5);
  // Marked a second time five seconds later, the window keeps its first stamp. Marking a label the
  // tracker doesn't know adds no entry.
  windows::mark_closed(host, "w-a");
  windows::mark_closed(host, "w-unknown");
  EXPECT_EQ(*host.track->wins.lock()->at("w-a").closed, first);
  EXPECT_EQ(host.track->wins.lock()->count("w-unknown"), 0u);

  // Neither window is visible or focused, so main is the fallback. After that a visible window
  // wins over the fallback, and a focused one wins over a visible one.
  EXPECT_EQ(windows::front_window(host), "main");
  host.wins["w-a"].visible = true;
  EXPECT_EQ(windows::front_window(host), "w-a");
  host.wins["main"].focused = true;
  EXPECT_EQ(windows::front_window(host), "main");
  // The window asked about is left out. Beside main there is w-a, which is visible; beside w-a
  // there is only main, which has the focus but is hidden.
  EXPECT_TRUE(windows::others_showing(host, "main"));
  EXPECT_FALSE(windows::others_showing(host, "w-a"));
}
