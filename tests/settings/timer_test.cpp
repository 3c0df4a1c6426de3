// The one running timer: started, kept against other rows, cleared, and the
// records its argument reader refuses.
#include <gtest/gtest.h>

#include "support/test_app.hpp"

using kelvra::Json;

namespace {

// Builds the argument in the order the stored text uses. A null `label` leaves the field out
// instead of sending a JSON null, and the two differ: a missing label is stored as "", a null one
// is refused.
Json timer(const std::string& table, const std::string& key, const std::string& at, const char* label = nullptr) {
  Json t = {{"table", table}, {"key", key}, {"started_at", at}};
  if (label) t["label"] = label;
  return t;
}

struct Timers : ::testing::Test {
  testing_support::TestApp app;
  // Reads the stored text directly, past timer_get. It is nullopt when nothing was ever written
  // and "{}" after a clear, two states that timer_get reports alike as null.
  std::optional<std::string> stored() { return app.state->db_here()->lock()->get_kv("timer"); }
};

TEST_F(Timers, StartKeepsTheRunningOneAgainstEveryOtherRow) {
  EXPECT_EQ(app.ok("timer_get"), nullptr);
  // Null from timer_start means there was no conflict. When another row is running, that row's
  // record is returned instead and nothing is stored.
  EXPECT_EQ(app.ok("timer_start", {{"timer", timer("Jobs", "J-1", "09:00")}}), nullptr);
  const std::string first = R"({"table":"Jobs","key":"J-1","started_at":"09:00","label":""})";
  EXPECT_EQ(kelvra::dump(app.ok("timer_get")), first);
  EXPECT_EQ(stored(), first);

  // The same row: nothing changes, its own start stays.
  EXPECT_EQ(app.ok("timer_start", {{"timer", timer("Jobs", "J-1", "10:00", "later")}}), nullptr);
  // Neither the later start time nor the new label may replace what the first start stored.
  EXPECT_EQ(stored(), first);

  // Any other row, byte for byte, gets the running one back.
  for (const auto& t : {timer("Tasks", "J-1", "11:00"), timer("Jobs", "J-2", "11:00"), timer("jobs", "J-1", "11:00"),
           timer("Jobs", "j-1", "11:00"), timer("Jobs", " J-1", "11:00"), timer("Jobs ", "J-1", "11:00")}) {
    EXPECT_EQ(kelvra::dump(app.ok("timer_start", {{"timer", t}})), first) << kelvra::dump(t);
    EXPECT_EQ(stored(), first);
  }

  EXPECT_EQ(app.ok("timer_clear"), nullptr);
  // Clearing overwrites the record with an empty object, and timer_get reads that as no timer.
  EXPECT_EQ(stored(), "{}");
  EXPECT_EQ(app.ok("timer_get"), nullptr);
  EXPECT_EQ(app.ok("timer_start", {{"timer", timer("Tasks", "T-9", "12:00", "Call")}}), nullptr);
  EXPECT_EQ(app.ok("timer_get")["label"], "Call");
}

TEST_F(Timers, ABlankKeyIsStoredButNeverRuns) {
  // A key of spaces is accepted and stored as given, but it doesn't count as running. That is why
  // the start for J-2 below isn't turned away.
  EXPECT_EQ(app.ok("timer_start", {{"timer", timer("Jobs", "   ", "09:00")}}), nullptr);
  EXPECT_EQ(stored(), R"({"table":"Jobs","key":"   ","started_at":"09:00","label":""})");
  EXPECT_EQ(app.ok("timer_get"), nullptr);
  EXPECT_EQ(app.ok("timer_start", {{"timer", timer("Jobs", "J-2", "10:00")}}), nullptr);
  EXPECT_EQ(app.ok("timer_get")["key"], "J-2");
}

TEST_F(Timers, ClearWithNothingRunning) {
  EXPECT_EQ(app.ok("timer_clear"), nullptr);
  EXPECT_EQ(stored(), "{}");
  EXPECT_EQ(app.ok("timer_get"), nullptr);
}

TEST_F(Timers, StoredTextThatDoesNotReadMeansNoTimer) {
  // In turn: not JSON, started_at missing, a number as key, and a null label.
  for (const char* text : {"nope", R"({"table":"Jobs","key":"J-1"})", R"({"table":"Jobs","key":5,"started_at":"x"})",
           R"({"table":"Jobs","key":"J-1","started_at":"x","label":null})"}) {
    app.state->db_here()->lock()->set_kv("timer", text);
    EXPECT_EQ(app.ok("timer_get"), nullptr) << text;
  }
  // The last bad text is still stored at this point, so a start must treat unreadable text as
  // nothing running.
  EXPECT_EQ(app.ok("timer_start", {{"timer", timer("Jobs", "J-3", "x")}}), nullptr) << "the next start overwrites it";
  EXPECT_EQ(app.ok("timer_get")["key"], "J-3");
}

TEST_F(Timers, ArgumentsTheReaderRefuses) {
  Json no_start = {{"table", "Jobs"}, {"key", "J-1"}};
  Json null_label = timer("Jobs", "J-1", "09:00");
  // Set by hand because the helper can only leave the label out.
  null_label["label"] = nullptr;
  Json number_key = {{"table", "Jobs"}, {"key", 7}, {"started_at", "09:00"}};
  struct Case {
    Json t;
    const char* why;
  } cases[] = {{no_start, "missing field `started_at`"}, {null_label, "invalid type: null, expected a string"},
      {number_key, "invalid type: integer `7`, expected a string"}};
  for (const auto& c : cases) {
    auto e = app.err("timer_start", {{"timer", c.t}});
    EXPECT_NE(e.find(c.why), std::string::npos) << e;
  }
  // Nullopt and not "{}": a refused argument must leave the store untouched.
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(Timers, EachWorkspaceRunsItsOwn) {
  app.ok("timer_start", {{"timer", timer("Jobs", "J-1", "09:00")}});
  app.ok("workspace_create", {{"name", "Second"}});
  // Creating a workspace moved the main window to it, so the side window is pointed at ws1 to
  // reach the timer started there.
  app.state->set_window_ws("w-side", "ws1");
  EXPECT_EQ(app.ok("timer_get"), nullptr);
  EXPECT_EQ(app.ok("timer_get", {}, "w-side")["key"], "J-1");
  EXPECT_EQ(app.ok("timer_clear", {}, "w-side"), nullptr);
  EXPECT_EQ(app.ok("timer_get", {}, "w-side"), nullptr);
}

}  // namespace
