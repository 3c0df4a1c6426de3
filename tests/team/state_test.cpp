// The stored team state, the team login and the team's branch names.
#include "fakes/relay/relay_stand_in.hpp"
#include "places/place_config.hpp"
#include "team/fixture.hpp"
#include "team/hooks.hpp"
#include "team/places.hpp"
#include "team/team_state.hpp"

namespace team_test {
namespace {

using StateTest = TeamFixture;

// Each text goes raw into the "team" key and comes back through team_state, so the cases test the
// reader without help from the writer. Reading is all or nothing: "every":-1 beside "on":true
// loses the good "on" as well and yields on false, every 5. An unknown key such as "extra" does no
// harm, and 0 is a valid value for every, not a request for the default.
TEST_F(StateTest, StoredValuesReadAsTheDefaultWhenAnythingIsWrong) {
  struct Case {
    const char* stored;
    bool on;
    const char* me;
    uint32_t every;
  };
  const Case cases[] = {
      {"{}", false, "", 5},
      {R"({"on":true,"me":"ben","every":0,"extra":[1]})", true, "ben", 0},
      {"not json", false, "", 5},
      // A clash without its teammate makes the whole value unreadable.
      {R"({"on":true,"me":"ben","clashes":[{"table":"Orders","key":"1","nth":1,"column":"qty","base":"","mine":"","theirs":"","at":1}]})",
          false, "", 5},
      {R"({"on":true,"every":-1})", false, "", 5},
  };
  for (const auto& c : cases) {
    with([&](db::DbInner& d) { d.set_kv("team", c.stored); });
    auto s = with([](db::DbInner& d) { return db::team_state(d); });
    EXPECT_EQ(s.on, c.on) << c.stored;
    EXPECT_EQ(s.me, c.me) << c.stored;
    EXPECT_EQ(s.every, c.every) << c.stored;
    if (std::string(c.stored) == "{}") {
      EXPECT_TRUE(s.auto_send);
      EXPECT_EQ(s.last_checked, 0);
      EXPECT_EQ(s.waiting, 0u);
      EXPECT_TRUE(s.clashes.empty());
      EXPECT_TRUE(s.names.empty());
      EXPECT_FALSE(s.held.has_value());
    }
  }
}

// The stored text is compared whole, so a renamed, moved or dropped key fails here. The names go
// in as zed, anna and are stored as anna, zed.
TEST_F(StateTest, WritesKeysInOrderAndHeldAsNullOrList) {
  db::TeamState s;
  s.on = true;
  s.me = "ben";
  s.names = {{"zed", "Z"}, {"anna", "Anna"}};
  // The values fill the clash by position: table, key, nth, column, base, mine, theirs, who, at.
  // Reordering the struct's fields could swap two texts and still compile.
  s.clashes.push_back({"Orders", "3", 1, "qty", "10", "11", "12", "anna", 99});
  with([&](db::DbInner& d) { db::save_team_state(d, s); });
  EXPECT_EQ(query("SELECT v FROM __kv WHERE k = 'team'"),
      R"({"on":true,"me":"ben","every":5,"auto_send":true,"last_checked":0,"waiting":0,)"
      R"("clashes":[{"table":"Orders","key":"3","nth":1,"column":"qty","base":"10","mine":"11","theirs":"12",)"
      R"("who":"anna","at":99}],"names":{"anna":"Anna","zed":"Z"},"held":null})");
  // An empty list is not the same as no list: nothing held is stored as null, an empty list as [],
  // and reading back must keep them apart.
  s.held = std::vector<std::string>{};
  with([&](db::DbInner& d) { db::save_team_state(d, s); });
  EXPECT_NE(query("SELECT v FROM __kv WHERE k = 'team'").find(R"("held":[])"), std::string::npos);
  auto back = with([](db::DbInner& d) { return db::team_state(d); });
  ASSERT_EQ(back.clashes.size(), 1u);
  EXPECT_EQ(back.clashes[0].theirs, "12");
  EXPECT_TRUE(back.held && back.held->empty());
}

// Having a name stored is not enough: with "on" false, ben yields no login. The name is trimmed
// first, so three spaces count as no name.
TEST_F(StateTest, TeamLoginOnlyWhileOnAndNotBlank) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"on":true,"me":"  ben  "})", "ben"},
      {R"({"on":false,"me":"ben"})", std::nullopt},
      {R"({"on":true,"me":"   "})", std::nullopt},
  };
  for (const auto& [stored, want] : cases) {
    with([&](db::DbInner& d) { d.set_kv("team", stored); });
    EXPECT_EQ(with([](db::DbInner& d) { return db::team_me(d); }), want) << stored;
  }
}

// The login is lower-cased, "_" and "." become "-", and hyphens at the ends go, so "__x__" gives
// "x". An empty login falls back to "me". The comparison with the shared branch comes after this
// clean-up: "Main" becomes "main", equals the shared name and gets "-copy", which keeps personal
// work off the shared branch.
TEST(TeamBranches, WorkingBranchAndSharedBranch) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Anna_Lee", "main", "anna-lee"},
      {"a.b", "main", "a-b"},
      {"", "main", "me"},
      {"Main", "main", "main-copy"},
      {"me", "me", "me-copy"},
      {"__x__", "dev", "x"},
  };
  for (const auto& [login, shared, want] : cases) EXPECT_EQ(db::team::branch_for(login, shared), want) << login;
  db::PlaceConfig c;
  c.base = "  dev ";
  EXPECT_EQ(db::team::shared_of(c), "dev");
  c.base = "";
  EXPECT_EQ(db::team::shared_of(c), "main");
}

TEST(TeamAlone, RelayPeopleDecide) {
  fake_relay::StandIn relay;
  std::string key = relay.add_space("Books");
  db::PlaceConfig c;
  c.kind = "relay";
  c.url = relay.base();
  c.repo = relay.space_of(key);
  c.token = key;
  // The space holds only the owner's computer.
  EXPECT_TRUE(db::team::alone(c, "Owner desk"));
  EXPECT_TRUE(db::team::alone(c, "OWNER DESK"));
  EXPECT_FALSE(db::team::alone(c, "ben"));
  // With a key the relay doesn't know, the answer is false and not an error, even for the owner's
  // own name.
  c.token = "wrong";
  EXPECT_FALSE(db::team::alone(c, "Owner desk"));
}

}  // namespace
}  // namespace team_test
