// What back-ups and pulls ask of team mode: recognising a team's place, adopting it, switching in quietly.
#include "places/push_places.hpp"
#include "team/base_marks.hpp"
#include "team/fixture.hpp"
#include "team/team.hpp"

namespace team_test {
namespace {

TEST(TeamHooks, ManifestSaysTeamOnlyForTrue) {
  const std::pair<const char*, bool> cases[] = {{R"({"team":true})", true}, {R"({"team":"true"})", false},
      {R"({"team":false})", false}, {"{}", false}, {"not json", false}, {"[true]", false}};
  for (const auto& [m, want] : cases) EXPECT_EQ(db::team::manifest_says_team(m), want) << m;
}

TEST(TeamHooks, APlaceHoldingATeamIsAdopted) {
  fake_relay::StandIn relay;
  Member anna, ben;
  const std::string key = relay.add_space("Books", "anna");
  anna.link(relay, key, "anna", false);
  ben.link(relay, relay.add_member(relay.space_of(key), "ben"), "ben", false);
  EXPECT_FALSE(db::team::place_is_teams(*anna.app.state));
  anna.app.add_table("Orders", {"id"}, {{"1"}});
  anna.app.ok("team_start");
  EXPECT_TRUE(db::team::place_is_teams(*ben.app.state));
  ben.with([](db::DbInner& d) {
    auto c = db::gh_load_config(d);
    c.base = "old";
    c.review_mode = "solo";
    db::gh_save_config(d, c);
    db::save_team_base(d, "c0", snap({}));
  });
  // The place's base is "old" now, which holds nothing.
  EXPECT_FALSE(db::team::place_is_teams(*ben.app.state));
  ben.with([](db::DbInner& d) {
    auto c = db::gh_load_config(d);
    c.base = "";
    db::gh_save_config(d, c);
  });
  db::team::adopt(*ben.app.state);
  auto st = ben.with([](db::DbInner& d) { return db::team_state(d); });
  EXPECT_TRUE(st.on);
  EXPECT_EQ(st.me, "ben");
  auto cfg = ben.with([](db::DbInner& d) { return db::gh_load_config(d); });
  EXPECT_EQ(cfg.base, "main");
  EXPECT_EQ(cfg.branch, "ben");
  EXPECT_EQ(cfg.review_mode, "solo");
  EXPECT_FALSE(ben.with([](db::DbInner& d) { return db::team_base(d); }));
  // The back-up of a team workspace is a team cycle: it takes the shared version in.
  auto results = db::team::team_back_up("Kelvra update", *ben.app.state);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].ok) << results[0].detail;
  EXPECT_EQ(ben.csv("Orders"), "id\n1\n");
}

}  // namespace
}  // namespace team_test
