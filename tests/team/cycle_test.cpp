// The team cycle between two computers on one relay space: taking in, sending, holding, retrying and refusing.
#include "fakes/relay/relay_stand_in.hpp"
#include "places/place_config.hpp"
#include "team/base_marks.hpp"
#include "team/fixture.hpp"
#include "team/team_state.hpp"

namespace team_test {
namespace {

// Each test starts with both computers holding the same three rows of Orders and the same team
// base. The relay is declared before the members, so it is destroyed after them.
struct Cycle : ::testing::Test {
  fake_relay::StandIn relay;
  Member anna, ben;
  std::string space;

  Cycle() {
    const std::string key = relay.add_space("Books", "anna");
    space = relay.space_of(key);
    anna.link(relay, key, "anna");
    // Ben gets a key of his own for the same space, so the relay can tell the two members apart.
    ben.link(relay, relay.add_member(relay.space_of(key), "ben"), "ben");
    anna.app.add_table("Orders", {"id", "item", "qty"}, {{"1", "pen", "1"}, {"2", "ink", "5"}, {"3", "pad", "10"}});
    EXPECT_EQ(anna.sync("send")["sent"], "everyone");
    // A sync without a mode only takes in. This one gives ben the table and makes anna's first
    // version his base, from which later differences are counted.
    Json first = ben.sync();
    EXPECT_EQ(first["arrived"][0]["new_table"], true);
  }
};

TEST_F(Cycle, ATeammatesChangeComesInMarked) {
  // Row id 2, column 2 counted from 0: the qty of ink goes from 5 to 7, and that old 5 is what the
  // mark must remember.
  anna.set("Orders", 2, 2, "7");
  Json sent = anna.sync("send");
  EXPECT_EQ(sent["sent"], "everyone");
  EXPECT_FALSE(sent["commit"].get<std::string>().empty());
  Json got = ben.sync();
  // Comparing the whole text pins every field and its place, so an extra or missing one fails as
  // well.
  EXPECT_EQ(got["arrived"].dump(), R"([{"table":"Orders","dsid":")" + ben.id_of("Orders") +
                                       R"(","who":"anna","changed":1,"added":0,"removed":0,"new_table":false}])");
  EXPECT_EQ(got["sent"], "");
  EXPECT_TRUE(got["tables"].is_array());
  EXPECT_EQ(ben.csv("Orders"), "id,item,qty\n1,pen,1\n2,ink,7\n3,pad,10\n");
  Json marks = ben.app.ok("team_marks", {{"id", ben.id_of("Orders")}});
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]["col"], "qty");
  EXPECT_EQ(marks[0]["who"], "anna");
  EXPECT_EQ(marks[0]["was"], "5");
  // The newest audit entry carries the name of the teammate who made the change, not that of ben,
  // whose computer took it in.
  EXPECT_EQ(ben.one("SELECT actor || ' · ' || action || ' · ' || detail FROM __audit ORDER BY seq DESC LIMIT 1"),
      "anna · Came in from the team · 1 row changed");
  // Nothing new since: a send says so and forgets what was held.
  EXPECT_EQ(ben.sync("send")["sent"], "nothing");
  // Filling the marked cell drops its mark.
  ben.app.ok("fill_cells",
      {{"req", {{"id", ben.id_of("Orders")}, {"rids", {2}}, {"cols", Json::array({Json::array({2, "9"})})}}}});
  EXPECT_TRUE(ben.app.ok("team_marks", {{"id", ben.id_of("Orders")}}).empty());
}

// A shared version whose list names a table its push lacks is refused whole:
// ben keeps every row, and his own edit is still his to undo.
TEST_F(Cycle, AVersionMissingATableFileIsRefused) {
  // An edit ben has not sent, there to show that the refused sync changes neither his table nor
  // his undo.
  ben.set("Orders", 1, 2, "2");
  anna.set("Orders", 2, 2, "7");
  anna.sync("send");
  // Dropped after anna's send, so the manifest on main still lists Orders while its text is gone.
  relay.drop_file(space, "main", "kelvra/tables/orders.csv");
  const Json before = ben.app.ok("team_status");
  EXPECT_EQ(ben.app.err("team_sync", Json::object()), "That change is missing “Orders” — ask anna to send it again.");
  EXPECT_EQ(ben.csv("Orders"), "id,item,qty\n1,pen,2\n2,ink,5\n3,pad,10\n");
  EXPECT_EQ(ben.app.ok("can_undo", {{"id", ben.id_of("Orders")}})[0], true);
  EXPECT_EQ(ben.app.ok("team_status"), before) << "nothing of the team state moved";
  EXPECT_EQ(ben.one("SELECT count(*) FROM __audit WHERE action = 'Came in from the team'"), "1")
      << "only the first version";
}

TEST_F(Cycle, BothChangingOneCellHoldsTheSend) {
  // The common base has 10 in this cell. Anna makes it 10b and ben 11, so both sides differ from
  // the base and from each other, which is what makes a clash.
  anna.set("Orders", 3, 2, "10b");
  anna.sync("send");
  ben.set("Orders", 3, 2, "11");
  Json r = ben.sync("send");
  EXPECT_EQ(r["sent"], "held");
  ASSERT_EQ(r["clashes"].size(), 1u);
  EXPECT_EQ(r["clashes"][0]["key"], "3");
  EXPECT_EQ(r["clashes"][0]["mine"], "11");
  EXPECT_EQ(r["clashes"][0]["theirs"], "10b");
  EXPECT_EQ(r["clashes"][0]["who"], "anna");
  // While the send is held the cell keeps ben's own value; anna's is reported in the clash but not
  // written over it.
  EXPECT_EQ(ben.csv("Orders"), "id,item,qty\n1,pen,1\n2,ink,5\n3,pad,11\n");
}

TEST_F(Cycle, ARowInsertedInTheMiddleLandsThere) {
  anna.app.ok("insert_row", {{"id", anna.id_of("Orders")}, {"afterRid", 1}});
  // The inserted row gets row id 4, the next free one, though it stands second. Its cells are then
  // addressed by that id, not by position.
  anna.set("Orders", 4, 0, "4");
  anna.set("Orders", 4, 1, "cap");
  anna.set("Orders", 4, 2, "2");
  anna.sync("send");
  ben.sync();
  EXPECT_EQ(ben.csv("Orders"), "id,item,qty\n1,pen,1\n4,cap,2\n2,ink,5\n3,pad,10\n");
  // Taking in the row and its place must leave ben level with the base; a difference in order
  // alone would otherwise be sent back.
  EXPECT_EQ(ben.sync("send")["sent"], "nothing");
}

TEST_F(Cycle, TheTeamsOrderIsTakenWhenOnlyTheyReordered) {
  anna.app.ok("move_rows", {{"req", {{"id", anna.id_of("Orders")}, {"rids", {3}}, {"before", 1}}}});
  // Ben changes a value but no order, so the new order can be taken without a clash and his 6
  // stays on the row that moved.
  ben.set("Orders", 2, 2, "6");
  EXPECT_EQ(anna.sync("send")["sent"], "everyone");
  ben.sync();
  EXPECT_EQ(ben.csv("Orders"), "id,item,qty\n3,pad,10\n1,pen,1\n2,ink,6\n");
  EXPECT_EQ(ben.sync("send")["sent"], "everyone") << "his own cell still goes";
  anna.sync();
  EXPECT_EQ(anna.csv("Orders"), "id,item,qty\n3,pad,10\n1,pen,1\n2,ink,6\n");
  // Neither side has anything left to send, so the new order does not travel back and forth.
  EXPECT_EQ(ben.sync("send")["sent"], "nothing");
  EXPECT_EQ(anna.sync("send")["sent"], "nothing");
}

TEST_F(Cycle, ASendOfSomeTablesCarriesEveryTableOfTheBase) {
  anna.app.add_table("Notes", {"id", "text"}, {{"1", "hello"}});
  anna.sync("send");
  ben.sync();
  ben.with([](db::DbInner& d) {
    auto c = db::gh_load_config(d);
    // Limits what ben sends to Orders. Notes is in the team base already, and the version he
    // pushes must still carry it.
    c.only_tables = {"Orders"};
    db::gh_save_config(d, c);
  });
  ben.set("Orders", 1, 2, "4");
  EXPECT_EQ(ben.sync("send")["sent"], "everyone");
  anna.sync();
  EXPECT_EQ(anna.csv("Notes"), "id,text\n1,hello\n") << "teammates keep the tables the send didn't name";
  EXPECT_EQ(anna.csv("Orders"), "id,item,qty\n1,pen,4\n2,ink,5\n3,pad,10\n");
}

TEST_F(Cycle, MovedThreeTimesEndsQuietlyAndAuditFilesStay) {
  ben.set("Orders", 1, 2, "2");
  // All three attempts are answered with 412, as if main had moved each time. The sync then gives
  // up without an error, and the empty "sent" tells that nothing went out.
  relay.fail("/v2/commit", 412, "{}", 3);
  Json r = ben.sync("send");
  EXPECT_EQ(r["sent"], "");
  EXPECT_EQ(r["commit"], "");
  // anna sends in between; ben's next send takes hers in and goes to everyone.
  anna.set("Orders", 3, 1, "pads");
  EXPECT_EQ(anna.sync("send")["sent"], "everyone");
  r = ben.sync("send");
  EXPECT_EQ(r["arrived"].size(), 1u);
  EXPECT_EQ(r["sent"], "everyone");
  auto head = relay.commit(r["commit"].get<std::string>());
  ASSERT_TRUE(head);
  size_t audits = 0;
  // Counts the audit files in the pushed version apart from the recovery ones. Both members have
  // sent by now, and neither send may lose the files already there.
  for (const auto& [path, hash] : head->files)
    if (path.rfind(".kelvra-audit/", 0) == 0 && path.find("/recovery/") == std::string::npos) ++audits;
  EXPECT_EQ(audits, 2u);
  EXPECT_EQ(anna.sync()["arrived"].size(), 1u);
  EXPECT_EQ(anna.csv("Orders"), "id,item,qty\n1,pen,2\n2,ink,5\n3,pads,10\n");
}

TEST_F(Cycle, WhatCameInStaysTheBaseWhenTheSendFails) {
  anna.set("Orders", 2, 2, "7");
  const std::string hers = anna.sync("send")["commit"];
  ben.set("Orders", 1, 2, "2");
  // The one failing answer hits the push, after anna's version was taken in, so the send as a
  // whole ends in an error.
  relay.fail("/v2/commit", 500, "{}", 1);
  EXPECT_FALSE(ben.app.err("team_sync", {{"mode", "send"}}).empty());
  auto base = ben.with([](db::DbInner& d) { return db::team_base(d); });
  ASSERT_TRUE(base);
  EXPECT_EQ(base->id, hers);
  // The base is anna's version exactly: ink is 7, while pen is still 1 because ben's own 2 was
  // never sent. Orders is the only table, so the first file is its text.
  EXPECT_EQ(base->snap.files.begin()->second, "id,item,qty\n1,pen,1\n2,ink,7\n3,pad,10\n");
  // Taken in once: the next send has only ben's own change left.
  Json r = ben.sync("send");
  EXPECT_TRUE(r["arrived"].empty());
  EXPECT_EQ(r["sent"], "everyone");
  base = ben.with([](db::DbInner& d) { return db::team_base(d); });
  EXPECT_EQ(base->id, r["commit"]);
  EXPECT_EQ(base->snap.files.begin()->second, "id,item,qty\n1,pen,2\n2,ink,7\n3,pad,10\n");
}

// The new base's texts are written while the push is on its way, with no lock held:
// an edit made then stays, is no part of that base, and goes with the next send.
TEST_F(Cycle, AnEditDuringTheSendGoesWithTheNext) {
  ben.set("Orders", 1, 2, "2");
  // Runs ben's edit while his push is being answered, when the version on its way has already been
  // put together.
  relay.once("/v2/commit", [&] { ben.set("Orders", 3, 2, "11"); });
  Json r = ben.sync("send");
  EXPECT_EQ(r["sent"], "everyone");
  EXPECT_EQ(ben.csv("Orders"), "id,item,qty\n1,pen,2\n2,ink,5\n3,pad,11\n");
  auto base = ben.with([](db::DbInner& d) { return db::team_base(d); });
  ASSERT_TRUE(base);
  EXPECT_EQ(base->id, r["commit"]);
  // Row 3 is still 10 in the base though ben's table has 11. If the base held 11, the next send
  // would see no difference and the edit would never reach anna.
  EXPECT_EQ(base->snap.files.begin()->second, "id,item,qty\n1,pen,2\n2,ink,5\n3,pad,10\n");
  EXPECT_EQ(ben.sync("send")["sent"], "everyone");
  anna.sync();
  EXPECT_EQ(anna.csv("Orders"), "id,item,qty\n1,pen,2\n2,ink,5\n3,pad,11\n");
}

TEST_F(Cycle, SwitchingWorkspaceWhileTheTeamsVersionDownloads) {
  anna.set("Orders", 2, 2, "7");
  anna.sync("send");
  const std::string before = ben.csv("Orders");
  // The team's version downloads with no lock held; ben switches then.
  relay.once("/v2/pieces", [&] { ben.app.ok("workspace_create", {{"name", "Other"}}); });
  EXPECT_EQ(ben.app.err("team_sync", {{"mode", "send"}}),
      "You switched workspace, so the team's changes will come in when you're back in this one.");
  // The helpers read whichever workspace is open, so ben has to go back to his first one before
  // its table can be checked.
  ben.app.ok("workspace_switch", {{"id", ben.app.ok("workspace_list")[0]["id"]}});
  EXPECT_EQ(ben.csv("Orders"), before);
  // The interrupted sync did not count the version as taken in, so a later one still brings anna's
  // 7.
  ben.sync();
  EXPECT_EQ(ben.csv("Orders"), "id,item,qty\n1,pen,1\n2,ink,7\n3,pad,10\n");
}

TEST_F(Cycle, RefusalsAndTeamOff) {
  ben.set("Orders", 1, 2, "2");
  relay.set_api(2);
  EXPECT_EQ(ben.app.err("team_sync", {{"mode", "send"}}),
      "Your server needs updating for team work — run its install command again.");
  // Back to a version the team cycle accepts, so that the silence below comes from team mode being
  // off and nothing else.
  relay.set_api(3);
  ben.with([](db::DbInner& d) {
    auto s = db::team_state(d);
    s.on = false;
    db::save_team_state(d, s);
  });
  // Empties the log, so any request seen afterwards was made by the sync that follows. Ben's edit
  // is still unsent, yet even a send must not contact the relay.
  relay.clear_log();
  Json off = ben.sync("send");
  EXPECT_EQ(off["on"], false);
  EXPECT_TRUE(off["tables"].is_null());
  EXPECT_TRUE(relay.requests().empty());
}

}  // namespace
}  // namespace team_test
