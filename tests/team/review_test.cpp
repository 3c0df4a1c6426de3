// Changes sent for review on a relay space: looking at one, bringing it in, the sender's own change, taking it back.
#include "fakes/relay/relay_stand_in.hpp"
#include "places/place_config.hpp"
#include "team/fixture.hpp"
#include "team/review.hpp"

namespace team_test {
namespace {

// Follows a change that ben sends on a relay space and that has to wait until somebody looks at
// it. The fixture links anna and ben to one space, sets both to team review and shares a table of
// 100 rows, so they start level. All tests but one get their review from ben_sends_removal and
// pass the number it returns to the command under test. On the relay, main is the shared version
// and ben is his working branch. A member sees the other's work only after a sync, a send or a
// bring-in of their own, so the order of those calls matters.
size_t lines(Member& m, const std::string& table) {
  const std::string t = m.csv(table);
  // The header line is counted too: 100 rows give 101, and the 70 left after the removal give 71.
  return static_cast<size_t>(std::count(t.begin(), t.end(), '\n'));
}

struct Reviews : ::testing::Test {
  // Declared first so that it outlives both members, which talk to it.
  fake_relay::StandIn relay;
  Member anna, ben;
  std::string space;

  Reviews() {
    const std::string key = relay.add_space("Books", "anna");
    space = relay.space_of(key);
    anna.link(relay, key, "anna");
    ben.link(relay, relay.add_member(space, "ben"), "ben");
    for (Member* m : {&anna, &ben})
      m->with([](db::DbInner& d) {
        auto c = db::gh_load_config(d);
        // In this mode ben can't bring in his own change; the solo test switches his copy over.
        c.review_mode = "team";
        db::gh_save_config(d, c);
      });
    std::vector<std::vector<std::string>> rows;
    // Text keys and counts, so no column's type changes when rows come and go.
    for (int i = 1; i <= 100; ++i) rows.push_back({"r" + std::to_string(i), "item " + std::to_string(i), "one"});
    anna.app.add_table("Orders", {"id", "item", "qty"}, rows);
    // anna's send must come before ben's sync, or ben would have no Orders to remove rows from.
    EXPECT_EQ(anna.sync("send")["sent"], "everyone");
    ben.sync();
  }

  // ben removes rows 1–30 and sends: risky, so it waits for review.
  uint64_t ben_sends_removal() {
    // Row ids in the new table run from 1 in the order added, so these are the rows keyed r1 to
    // r30.
    std::vector<int64_t> rids;
    for (int64_t r = 1; r <= 30; ++r) rids.push_back(r);
    ben.app.ok("delete_rows", {{"id", ben.id_of("Orders")}, {"rids", rids}});
    Json r = ben.sync("send");
    EXPECT_EQ(r["sent"], "waiting");
    EXPECT_EQ(r["reasons"][0], "Orders: 30 rows removed");
    return r["review"].get<uint64_t>();
  }
  size_t open_reviews() { return anna.app.ok("team_overview")["reviews"].size(); }
};

TEST_F(Reviews, SentBackWaitsOnItsAuthorWithTheNoteUntilSentAgain) {
  const uint64_t n = ben_sends_removal();
  // Despite its gh_ name the command works on a relay review, and both members then see its reason
  // as the note.
  anna.app.ok("gh_request_changes", {{"number", n}, {"reason", "Wrong rows"}});
  for (Member* m : {&anna, &ben}) {
    Json o = m->app.ok("team_overview");
    ASSERT_EQ(o["reviews"].size(), 1u);
    EXPECT_EQ(o["reviews"][0]["sent_back_by"], "anna");
    EXPECT_EQ(o["reviews"][0]["sent_back"], "Wrong rows");
  }
  // Sending again answers the note: a new request, looked at afresh.
  Json again = ben.sync("send");
  ASSERT_EQ(again["sent"], "waiting");
  // A review that was sent back isn't reused. One that is merely still open keeps its number when
  // ben sends again, as the next test shows.
  EXPECT_NE(again["review"], n);
  Json o = anna.app.ok("team_overview");
  ASSERT_EQ(o["reviews"].size(), 1u);
  EXPECT_EQ(o["reviews"][0]["number"], again["review"]);
  EXPECT_EQ(o["reviews"][0]["sent_back_by"], "");
}

// A back-up sent again for review is titled by what changed since the one before it
// on the working branch, which is what its stored message says in every history.
TEST_F(Reviews, ABackUpSentAgainIsTitledByWhatChangedSinceTheOneBefore) {
  const uint64_t n = ben_sends_removal();
  // Rows keep their ids after a removal, so 40 and 41 are still r40 and r41. These 2 changed rows
  // and the 30 removed ones make the 32 in the shared version's message.
  ben.set("Orders", 40, 1, "item forty");
  ben.set("Orders", 41, 1, "item forty-one");
  Json again = ben.sync("send");
  ASSERT_EQ(again["sent"], "waiting");
  EXPECT_EQ(again["review"], n);
  const auto head = relay.branch_head(space, "ben");
  ASSERT_TRUE(head);
  const auto latest = relay.commit(*head);
  // Both are checked before use because the parent's message is read below.
  ASSERT_TRUE(latest && latest->parent);
  EXPECT_EQ(latest->message, "2 rows in Orders");
  // The parent is the first send, whose message the second one leaves as it was.
  EXPECT_EQ(relay.commit(*latest->parent)->message, "30 rows in Orders");
  // The review still names the whole change.
  EXPECT_EQ(anna.app.ok("team_overview")["reviews"][0]["title"], "30 rows in Orders");
  // Brought in, the shared version says what it adds to the shared head, both sends together.
  anna.app.ok("team_bring_in", {{"number", n}});
  const auto shared = relay.branch_head(space, "main");
  ASSERT_TRUE(shared);
  EXPECT_EQ(relay.commit(*shared)->message, "32 rows in Orders · from ben");
}

TEST_F(Reviews, LookedAtThenBroughtInByATeammate) {
  const uint64_t n = ben_sends_removal();
  EXPECT_EQ(ben.sync("send")["review"], n) << "a second send updates the same review";
  EXPECT_EQ(open_reviews(), 1u);

  // Both members run in one process and share REVIEWS_SEEN, so this look fills the cache that
  // ben's call reads from.
  Json d = anna.app.ok("team_review", {{"number", n}});
  EXPECT_EQ(d["who"], "ben");
  EXPECT_EQ(d["mine"], false);
  EXPECT_EQ(d["risky"], true);
  ASSERT_EQ(d["tables"].size(), 1u);
  EXPECT_EQ(d["tables"][0]["name"], "Orders");
  EXPECT_EQ(d["tables"][0]["diff"]["removed_count"], 30);
  // Opened again: from the cache, `mine` for whoever asks.
  relay.clear_log();
  Json again = ben.app.ok("team_review", {{"number", n}});
  EXPECT_EQ(again["mine"], true);
  EXPECT_EQ(again["tables"], d["tables"]);
  EXPECT_TRUE(relay.requests_to("/v1/files").empty() && relay.requests_to("/v2/files").empty());
  EXPECT_EQ(ben.app.err("team_bring_in", {{"number", n}}),
      "Somebody other than you has to bring this in — that's what the second pair of eyes is for.");

  Json s = anna.app.ok("team_bring_in", {{"number", n}});
  EXPECT_EQ(s["on"], true);
  EXPECT_EQ(lines(anna, "Orders"), 71u);
  auto head = relay.branch_head(space, "main");
  ASSERT_TRUE(head);
  const std::string msg = relay.commit(*head)->message;
  EXPECT_NE(msg.find(" · from ben"), std::string::npos) << msg;
  EXPECT_EQ(open_reviews(), 0u) << "a relay review is closed once brought in";
  {
    // The cache is shared, so it is read under its own lock. The block ends before ben syncs, so
    // the lock isn't held across a command. Entries are keyed by the change's head, and a review
    // brought in loses its entry.
    std::lock_guard<std::mutex> g(db::team::REVIEWS_SEEN.m);
    EXPECT_FALSE(db::team::REVIEWS_SEEN.seen->count(d["head"].get<std::string>()));
  }
  ben.sync();
  // The shared version now equals ben's copy; any difference left by the bring-in would show here
  // as another send.
  EXPECT_EQ(ben.sync("send")["sent"], "nothing");
}

TEST_F(Reviews, OwnChangeAloneOrSoloNeedsConfirming) {
  const uint64_t n = ben_sends_removal();
  // Only ben's copy goes to solo. In team mode the same call is refused outright, with no way to
  // confirm.
  ben.with([](db::DbInner& d) {
    auto c = db::gh_load_config(d);
    c.review_mode = "solo";
    db::gh_save_config(d, c);
  });
  // The first call only asks: the review stays open, and the same number works once confirmed is
  // given.
  EXPECT_EQ(ben.app.err("team_bring_in", {{"number", n}}),
      "NEEDS_CONFIRMATION: This is your own change. Bring it in without anybody else looking?");
  Json s = ben.app.ok("team_bring_in", {{"number", n}, {"confirmed", true}});
  EXPECT_EQ(s["on"], true);
  anna.sync();
  EXPECT_EQ(lines(anna, "Orders"), 71u);
}

TEST_F(Reviews, TakenBackBySender) {
  const uint64_t n = ben_sends_removal();
  EXPECT_EQ(anna.app.err("team_take_back", {{"number", n}}),
      "Only whoever sent a change can take it back. Send it back with a note instead.");
  Json s = ben.app.ok("team_take_back", {{"number", n}});
  EXPECT_EQ(s["sent"], "nothing");
  EXPECT_TRUE(s["clashes"].empty());
  // The 30 rows are back in ben's own copy: 100 rows and the header.
  EXPECT_EQ(lines(ben, "Orders"), 101u);
  // Without a close request this gives a null Json, so the next check fails plainly instead of
  // back() reading an empty list.
  Json rv = relay.requests_to("/v1/reviews/" + std::to_string(n) + "/close").empty()
                ? Json()
                : Json::parse(relay.requests_to("/v1/reviews/" + std::to_string(n) + "/close").back().body);
  EXPECT_EQ(rv["reason"], "Taken back by ben.");
  EXPECT_EQ(open_reviews(), 0u);
  EXPECT_EQ(ben.sync("send")["sent"], "nothing");
}

TEST_F(Reviews, BringingInAfterTheTeamMovedMerges) {
  const uint64_t n = ben_sends_removal();
  // anna changes a row ben kept, and adds a table, before bringing ben's change in.
  anna.set("Orders", 50, 2, "9");
  anna.app.add_table("Notes", {"id", "text"}, {{"1", "hello"}});
  // This moves the shared version past the one ben started from, so the bring-in has to merge
  // instead of simply taking his copy. r50 is outside the rows he removed.
  EXPECT_EQ(anna.sync("send")["sent"], "everyone");
  anna.app.ok("team_bring_in", {{"number", n}});
  const std::string orders = anna.csv("Orders");
  EXPECT_EQ(std::count(orders.begin(), orders.end(), '\n'), 71u);
  EXPECT_NE(orders.find("\nr50,item 50,9\n"), std::string::npos);
  EXPECT_EQ(anna.csv("Notes"), "id,text\n1,hello\n") << "a table the team added stays";
  ben.sync();
  EXPECT_EQ(ben.csv("Notes"), "id,text\n1,hello\n");
  EXPECT_EQ(ben.sync("send")["sent"], "nothing");
}

TEST_F(Reviews, BroughtInRowsAndOrderStandWhereTheChangeHasThem) {
  // ben adds a row after r2 and moves r5 first; meanwhile anna changes r9.
  ben.app.ok("insert_row", {{"id", ben.id_of("Orders")}, {"afterRid", 2}});
  // The table had 100 rows, so the inserted one gets id 101. Only its first cell is filled, hence
  // "new,," below.
  ben.set("Orders", 101, 0, "new");
  ben.app.ok("move_rows", {{"req", {{"id", ben.id_of("Orders")}, {"rids", {5}}, {"before", 1}}}});
  // With no_auto_merge set, even a change this small waits for review.
  ben.with([](db::DbInner& d) {
    auto c = db::gh_load_config(d);
    c.no_auto_merge = true;
    db::gh_save_config(d, c);
  });
  Json sent = ben.sync("send");
  ASSERT_EQ(sent["sent"], "waiting");
  anna.set("Orders", 9, 2, "nine");
  anna.sync("send");
  anna.app.ok("team_bring_in", {{"number", sent["review"]}});
  const std::string orders = anna.csv("Orders");
  // r5 now leads and the new row follows r2, so the text up to r4 holds every row that was moved
  // or added.
  EXPECT_EQ(orders.substr(0, orders.find("r4,")),
      "id,item,qty\nr5,item 5,one\nr1,item 1,one\nr2,item 2,one\nnew,,\nr3,item 3,one\n");
  EXPECT_NE(orders.find("\nr9,item 9,nine\n"), std::string::npos);
  ben.sync();
  // The texts are compared whole, so the order of the rows has to agree as well as their values.
  EXPECT_EQ(ben.csv("Orders"), orders);
  EXPECT_EQ(ben.sync("send")["sent"], "nothing");
}

TEST_F(Reviews, AChangeMissingATableFileIsRefused) {
  const uint64_t n = ben_sends_removal();
  // The change's version on the server loses its table file.
  relay.drop_file(space, "ben", "kelvra/tables/orders.csv");
  // A missing file is refused rather than read as ben having deleted Orders.
  EXPECT_EQ(
      anna.app.err("team_bring_in", {{"number", n}}), "That change is missing “Orders” — ask ben to send it again.");
}

TEST_F(Reviews, SettingsTheChangeLeftAloneKeepTheTeamsValue) {
  const uint64_t n = ben_sends_removal();
  // ben's change was sent before this, so it carries the settings without the name. He never
  // touched them, so his older copy mustn't undo anna's.
  anna.app.ok("business_set", {{"business", {{"name", "Anna's shop"}}}});
  EXPECT_EQ(anna.sync("send")["sent"], "everyone");
  anna.app.ok("team_bring_in", {{"number", n}});
  EXPECT_EQ(anna.app.ok("business_get")["name"], "Anna's shop");
  EXPECT_EQ(lines(anna, "Orders"), 71u);
  ben.sync();
  EXPECT_EQ(ben.app.ok("business_get")["name"], "Anna's shop");
}

TEST_F(Reviews, BothChangingOneCellStopsTheBringIn) {
  // Not sent yet: the helper's send carries this edit along with the removal, in one review.
  ben.set("Orders", 40, 2, "ben");
  const uint64_t n = ben_sends_removal();
  anna.set("Orders", 40, 2, "anna");
  anna.sync("send");
  // Both changed the cell from "one", to "ben" and to "anna", so neither value can be picked for
  // them. The message names the cell by table, key and column.
  EXPECT_EQ(anna.app.err("team_bring_in", {{"number", n}}),
      "Since ben sent this, somebody changed the same cells: Orders › r40 › qty. Ask ben to back up again — "
      "they'll choose, then send it afresh.");
}

}  // namespace
}  // namespace team_test
