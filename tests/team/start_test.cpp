// Starting a team: the first shared version, or the one already there, and the working branch.
#include "team/base_marks.hpp"
#include "team/fixture.hpp"

namespace team_test {
namespace {

struct Start : ::testing::Test {
  fake_relay::StandIn relay;
  Member anna, ben;
  std::string space;
  Start() {
    const std::string key = relay.add_space("Books", "anna");
    space = relay.space_of(key);
    anna.link(relay, key, "anna", false);
    ben.link(relay, relay.add_member(space, "ben"), "ben", false);
    anna.app.add_table("Orders", {"id", "item", "qty"}, {{"1", "pen", "1"}, {"2", "ink", "5"}});
  }
};

TEST_F(Start, OwnerMakesTheFirstVersionAndAMemberTakesIt) {
  Json st = anna.app.ok("team_start");
  EXPECT_EQ(st["on"], true);
  EXPECT_EQ(st["me"], "anna");
  auto head = relay.branch_head(space, "main");
  ASSERT_TRUE(head);
  EXPECT_EQ(relay.commit(*head)->message, "The team's first version");
  EXPECT_EQ(anna.with([](db::DbInner& d) { return db::team_base(d)->id; }), *head);
  auto cfg = anna.with([](db::DbInner& d) { return db::gh_load_config(d); });
  EXPECT_EQ(cfg.branch, "anna");
  EXPECT_EQ(cfg.review_mode, "team");

  Json joined = ben.app.ok("team_start");
  EXPECT_EQ(joined["me"], "ben");
  EXPECT_EQ(ben.csv("Orders"), "id,item,qty\n1,pen,1\n2,ink,5\n");
  EXPECT_EQ(ben.with([](db::DbInner& d) { return db::team_base(d)->id; }), *head);
  // Once on, a start changes nothing and asks nothing of the place.
  relay.clear_log();
  EXPECT_EQ(ben.app.ok("team_start")["me"], "ben");
  EXPECT_TRUE(relay.requests().empty());
  // And the cycle between them works from there.
  anna.set("Orders", 2, 2, "7");
  EXPECT_EQ(anna.sync("send")["sent"], "everyone");
  EXPECT_EQ(ben.sync()["arrived"].size(), 1u);
  EXPECT_EQ(ben.csv("Orders"), "id,item,qty\n1,pen,1\n2,ink,7\n");
}

TEST_F(Start, AMemberWithDataKeepsItWithoutABase) {
  anna.app.ok("team_start");
  ben.app.add_table("Mine", {"a"}, {{"1"}});
  ben.app.ok("team_start");
  EXPECT_EQ(ben.csv("Orders"), "(none)");
  EXPECT_FALSE(ben.with([](db::DbInner& d) { return db::team_base(d); }));
  // Without a base the next check merges the shared version in.
  ben.sync();
  EXPECT_EQ(ben.csv("Orders"), "id,item,qty\n1,pen,1\n2,ink,5\n");
  EXPECT_EQ(ben.csv("Mine"), "a\n1\n");
}

}  // namespace
}  // namespace team_test
