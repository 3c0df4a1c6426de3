// The team panel's status and settings, settling clashes, and the back-up hook's sentences.
#include "places/push_places.hpp"
#include "team/base_marks.hpp"
#include "team/cycle.hpp"
#include "team/fixture.hpp"
#include "team/team.hpp"
#include "team/team_state.hpp"

namespace team_test {
namespace {

// Fixture with one table in which the key "a" stands on three rows (qty 1, 3, 4), so a clash needs
// its nth as well as its key to name a row. The clashes helper saves a fresh state with the team
// on and "ben" as the login, so each call replaces the settings and clashes stored before it.
struct Status : TeamFixture {
  std::string orders;
  Status() { orders = app.add_table("Orders", {"id", "qty"}, {{"a", "1"}, {"b", "2"}, {"a", "3"}, {"a", "4"}}); }
  void clashes(const std::vector<db::PendingClash>& list) {
    with([&](db::DbInner& d) {
      db::TeamState s;
      s.on = true;
      s.me = "ben";
      s.clashes = list;
      db::save_team_state(d, s);
    });
  }
};

// Called without arguments, team_settings changes nothing and answers just as team_status does. An
// interval above the range is pulled down to its limit, 241 to 240, while 0 is kept.
TEST_F(Status, SettingsAreKeptInRange) {
  Json s = app.ok("team_settings");
  EXPECT_EQ(s, app.ok("team_status"));
  EXPECT_EQ(s["kind"], "github");
  EXPECT_EQ(s["on"], false);
  EXPECT_TRUE(s["held"].is_null());
  EXPECT_EQ(app.ok("team_settings", {{"every", 241}})["every"], 240);
  EXPECT_EQ(app.ok("team_settings", {{"every", 0}, {"autoSend", false}})["every"], 0);
  // The argument is spelled autoSend but the answer's key is auto_send. Asking team_status
  // afterwards shows the value was stored and not merely echoed.
  EXPECT_EQ(app.ok("team_status")["auto_send"], false);
  // Marks of the last day show only for a team workspace.
  with([&](db::DbInner& d) { db::put_marks(d, orders, {{0, "", ""}}, "anna", db::team::now_secs(), "table"); });
  EXPECT_TRUE(app.ok("team_status")["fresh"].empty());
  // Saving an empty clash list also turns the team on, which is what makes the mark written above
  // appear.
  clashes({});
  EXPECT_EQ(app.ok("team_status")["fresh"].size(), 1u);
}

TEST_F(Status, SettlingTakesTheirsIntoTheRightRow) {
  // Each call answers with the clashes still left, and the next index counts in that shorter list.
  // Settling index 1 (b) leaves a and Gone; settling index 0 (a) moves Gone to index 0.
  clashes({{"Orders", "a", 2, "qty", "3", "3x", "30", "anna", 1}, {"Orders", "b", 1, "qty", "2", "2x", "20", "anna", 1},
      {"Gone", "a", 1, "qty", "", "", "9", "anna", 1}});
  // Keeping mine writes nothing.
  Json left = app.ok("team_settle", {{"index", 1}, {"takeTheirs", false}});
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]["key"], "a");
  // The second row keyed "a" takes the value, as the user's own edit.
  left = app.ok("team_settle", {{"index", 0}, {"takeTheirs", true}});
  // With key "a" and nth 2 the third line changes from 3 to 30, while the other "a" rows keep 1
  // and 4.
  EXPECT_EQ(csv(orders), "id,qty\na,1\nb,2\na,30\na,4\n");
  EXPECT_EQ(query("SELECT actor FROM __audit ORDER BY seq DESC LIMIT 1"), "ben");
  // A table that is gone: the clash leaves, nothing is written.
  left = app.ok("team_settle", {{"index", 0}, {"takeTheirs", true}});
  EXPECT_TRUE(left.empty());
  // Past the end: unchanged.
  EXPECT_TRUE(app.ok("team_settle", {{"index", 5}, {"takeTheirs", true}}).empty());
}

TEST_F(Status, SettlingByWhatThePageShowed) {
  clashes({{"Orders", "a", 1, "qty", "", "", "10", "anna", 1}, {"Orders", "b", 1, "qty", "", "", "20", "anna", 1}});
  // The index points at "a" but the key and column name "b", and the names win. A page showing an
  // outdated list therefore can't settle the wrong clash.
  Json left = app.ok("team_settle", {{"index", 0}, {"takeTheirs", true}, {"key", "b"}, {"column", "qty"}});
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["key"], "a");
  EXPECT_EQ(csv(orders), "id,qty\na,1\nb,20\na,3\na,4\n");
  // Naming a clash that is not there settles nothing.
  EXPECT_EQ(app.ok("team_settle", {{"index", 0}, {"takeTheirs", true}, {"key", "zz"}}).size(), 1u);
}

TEST(BackUpHook, SentencesForEachOutcome) {
  // The clashes are left blank because only their number reaches the sentence; it also picks
  // between "1 clash" and "3 clashes".
  auto of = [](const std::string& sent, size_t clashes, std::vector<std::string> reasons = {}) {
    db::team::TeamSync s;
    s.sent = sent;
    s.clashes.resize(clashes);
    s.reasons = std::move(reasons);
    s.commit = "c9";
    return db::team::result_of_cycle("relay", 5, &s, "");
  };
  // The outcome counts as ok when nothing is left for the user to do: nothing new, waiting for
  // somebody else, or sent to everyone, where the detail is the commit. Held, confirm and
  // look-only are not ok, nor is an empty outcome. Without a sync result the error text becomes
  // the detail.
  const std::tuple<db::PlaceResult, bool, const char*> cases[] = {
      {of("held", 1), false, "Settle the 1 clash first — then it goes to everyone."},
      {of("held", 3), false, "Settle the 3 clashes first — then it goes to everyone."},
      {of("nothing", 0), true, "Nothing new — everyone has what you have."},
      {of("waiting", 0, {"a", "b"}), true, "Sent for somebody to look at: a; b"},
      {of("confirm", 0, {"30 rows removed"}), false, "Waiting for you to say yes: 30 rows removed"},
      {of("everyone", 0), true, "c9"},
      {of("look-only", 0), false, "You can look at this workspace but not change it."},
      {of("", 0), false, ""},
      {db::team::result_of_cycle("github", 5, nullptr, "No way."), false, "No way."},
  };
  for (const auto& [r, ok, detail] : cases) {
    EXPECT_EQ(r.ok, ok) << detail;
    EXPECT_EQ(r.detail, detail);
    EXPECT_EQ(r.at, 5);
  }
}

}  // namespace
}  // namespace team_test
