// Tour outcomes: which are accepted, finished staying final, plugin tours and the check-ins.
#include "account/tours.hpp"

#include "account/sign_in.hpp"
#include "fixture.hpp"

namespace authtest {
namespace {

using kelvra::Json;

// Gives the refusal's text, or "(no error)" when nothing was thrown, so an input wrongly accepted
// shows up as a plain text mismatch. An exception of another type is not caught and fails the
// test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const kelvra::UserError& e) {
    return e.what();
  }
  return "(no error)";
}

// The number after "stopped:" runs from 1 to 99 without a leading zero: "stopped:10" passes,
// "stopped:05" does not. Whitespace around the outcome is dropped, but inside it, or with a
// capital, it is refused.
TEST(TourOutcome, Check) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"skipped", "skipped"},
      {"  finished \n", "finished"},
      {"stopped:1", "stopped:1"},
      {"stopped:99", "stopped:99"},
      {"stopped:10", "stopped:10"},
      {"stopped:0", nullptr},
      {"stopped:05", nullptr},
      {"stopped:100", nullptr},
      {"stopped:", nullptr},
      {"Finished", nullptr},
      {"stopped: 4", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    if (c.out) {
      EXPECT_EQ(auth::checked_outcome(c.in), c.out) << c.in;
    } else {
      std::string trimmed = auth::trim(c.in);
      EXPECT_EQ(error_of([&] { auth::checked_outcome(c.in); }), "Not a tour outcome: " + trimmed) << c.in;
    }
  }
}

TEST_F(AuthTest, FinishedIsFinal) {
  EXPECT_EQ(auth::tour_get(*host), "");
  EXPECT_EQ(auth::tour_set(*host, "stopped:4"), "stopped:4");
  EXPECT_EQ(auth::tour_set(*host, "skipped"), "skipped");
  EXPECT_EQ(auth::tour_set(*host, " finished "), "finished");
  // The answer is the outcome that is kept, not the one asked for, and no error is raised.
  EXPECT_EQ(auth::tour_set(*host, "skipped"), "finished");
  // Read back from the file, so the outcome must have reached the disk and not just memory.
  EXPECT_EQ(kelvra::AppStore::from_text(slurp(host->store_path())).tour, "finished");
  EXPECT_EQ(auth::tour_get(*host), "finished");
  EXPECT_EQ(svc.seen().size(), 0u);  // signed out: no check-in
}

TEST_F(AuthTest, PluginToursKeepEveryAppInNameOrder) {
  // Name and outcome are both wrong here; the sentence shows that the name is judged first.
  EXPECT_EQ(error_of([&] { auth::plugin_tour_set(*host, "Sales", "bogus"); }), "Not a plugin: Sales");
  EXPECT_EQ(error_of([&] { auth::plugin_tour_set(*host, std::string(25, 'a'), "skipped"); }),
      "Not a plugin: " + std::string(25, 'a'));
  EXPECT_EQ(error_of([&] { auth::plugin_tour_set(*host, "  ", "skipped"); }), "Not a plugin: ");
  EXPECT_EQ(error_of([&] { auth::plugin_tour_set(*host, "sales", "done"); }), "Not a tour outcome: done");
  auth::plugin_tour_set(*host, "sales", "finished");
  auth::plugin_tour_set(*host, " crm_2 ", "stopped:3");
  // Being final holds for each plugin by itself: "sales" stays finished while "crm_2", stored
  // without its spaces, keeps its own outcome.
  auto all = auth::plugin_tour_set(*host, "sales", "skipped");
  EXPECT_EQ(all, (std::map<std::string, std::string>{{"crm_2", "stopped:3"}, {"sales", "finished"}}));
  EXPECT_EQ(auth::plugin_tours_get(*host), all);
  EXPECT_EQ(kelvra::AppStore::from_text(slurp(host->store_path())).plugin_tours, all);
}

TEST_F(AuthTest, SignedInToursAreReportedInTheBackground) {
  svc.add_account("me@example.org", "pw-1234567");
  auth::login(*host, "me@example.org", "pw-1234567", true);
  settle();
  // Counted after the sign-in has settled, so that only the two changes below add to it.
  size_t before = svc.count("/validate");
  auth::tour_set(*host, "skipped");
  auth::plugin_tour_set(*host, "sales", "stopped:2");
  settle();
  EXPECT_EQ(svc.count("/validate"), before + 2);
  // The two check-ins run side by side, so either may arrive last.
  bool reported = false;
  // One body must hold both new values: a check-in sends the whole tour state, not just the change
  // that caused it.
  for (const auto& s : svc.seen())
    reported |=
        s.path == "/validate" && s.body["tour"] == "skipped" && s.body["plugin_tours"] == Json{{"sales", "stopped:2"}};
  EXPECT_TRUE(reported);
  // A check-in that gets no answer costs the command nothing.
  svc.stop();
  EXPECT_EQ(auth::tour_set(*host, "finished"), "finished");
}

TEST_F(AuthTest, PoisonedStoreInTours) {
  try {
    // The exception leaves while the guard is held; unwinding releases it and marks the store
    // poisoned.
    auto st = host->store().lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  // Reading the tour answers empty here, where the calls below raise.
  EXPECT_EQ(auth::tour_get(*host), "");
  EXPECT_EQ(error_of([&] { auth::tour_set(*host, "skipped"); }), "poisoned lock: another task failed inside");
  EXPECT_EQ(error_of([&] { auth::plugin_tours_get(*host); }), "poisoned lock: another task failed inside");
  // The session check still gets its body, with empty tours. Comparing the text also pins the
  // order of the keys.
  auto body = auth::check_in("t", *host);
  EXPECT_EQ(kelvra::dump(body),
      std::string(R"({"token":"t","version":")") + KELVRA_VERSION + R"(","tour":"","plugin_tours":{}})");
}

}  // namespace
}  // namespace authtest
