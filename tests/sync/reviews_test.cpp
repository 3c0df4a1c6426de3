// Reviews end to end on both kinds of place: sending and updating, automatic merges, the guards on risky changes.
#include "fixture.hpp"

namespace sync_test {
namespace {

using Reviews = SyncFixture;

// A workspace whose shared branch "main" holds Orders and Notes, working on "work".
void shared_main(Reviews& t, db::PlaceConfig place) {
  // The push must come while the place is still on main, because it creates the shared side that
  // later reviews are compared with.
  t.orders();
  t.app.add_table("Notes", {"n"}, {{"a"}});
  t.set_config(place);
  t.app.ok("gh_push");
  // Read back rather than reused, so that the owner learned by the push is kept when the branch
  // changes.
  place = t.config();
  place.branch = "work";
  place.base = "main";
  // Reviews wait by default here; a test that wants automatic merges turns this off again.
  place.no_auto_merge = true;
  t.set_config(place);
  // Added after the push, so "work" has something that "main" lacks.
  t.app.add_table("Extra", {"x"}, {{"1"}});
}

TEST_F(Reviews, SendingTwiceUpdatesTheSameReviewOnBothKinds) {
  gh.add_repo("ann", "books");
  token("ghp_test_token");
  for (int kind = 0; kind < 2; ++kind) {
    // The second round needs its own workspace, since the first one already has tables and a
    // GitHub place.
    if (kind == 1) app.ok("workspace_create", {{"name", "On the server"}});
    shared_main(*this, kind == 0 ? github("books") : relay_place());
    EXPECT_EQ(app.ok("gh_send_for_review").get<std::string>(),
        "📤 Sent for review — PR #1 — waiting for someone to accept it.")
        << kind;
    // A new table makes the second send differ from the first. The branch is still "work", so it
    // must land in the open review and not start another.
    app.add_table("More", {"x"}, {{"2"}});
    EXPECT_EQ(app.ok("gh_send_for_review", {{"message", ""}}).get<std::string>(),
        "📤 Updated review PR #1 — waiting for someone to accept it.")
        << kind;
    Json listed = app.ok("gh_load_reviews");
    ASSERT_EQ(listed.size(), 1u) << kind;
    EXPECT_EQ(listed[0]["head"], "work");
    EXPECT_EQ(listed[0]["base"], "main");
    EXPECT_EQ(config().branch, "work") << "the client's branch is put back before saving";
  }
}

TEST_F(Reviews, ChangeSetsAndAutomaticMerges) {
  gh.add_repo("ann", "books");
  token("ghp_test_token");
  shared_main(*this, github("books"));
  auto c = config();
  c.per_change_branches = true;
  c.no_auto_merge = false;
  set_config(c);
  // A name with no letters or digits leaves nothing to build a branch name from.
  EXPECT_EQ(app.err("gh_send_for_review", {{"branchName", "!!!"}}),
      "Name this change-set first (it becomes the branch name).");
  // The name is put in lower case before it is compared, so "Main" is the shared branch itself.
  EXPECT_EQ(app.err("gh_send_for_review", {{"branchName", "Main"}}),
      "The review branch must differ from the shared branch “main”.");
  // "Fix: Q3 totals!" becomes the branch fix_q3_totals. The change only adds the table Extra,
  // which is low risk, so it goes in without waiting.
  EXPECT_EQ(app.ok("gh_send_for_review", {{"branchName", "Fix: Q3 totals!"}}).get<std::string>(),
      "🟢 Low-risk — auto-merged PR #1.");
  auto fix = gh.head("ann", "books", "fix_q3_totals");
  ASSERT_TRUE(fix);
  auto merged = gh.commit(*gh.head("ann", "books", "main"));
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->tree, gh.commit(*fix)->tree) << "the merge put the change on the shared branch";
  // Two parents make it a real merge commit, not a copy of the change.
  EXPECT_EQ(merged->parents.size(), 2u);

  // Dropping a table is risky: the review waits.
  app.ok("delete_dataset", {{"id", "ds2"}});
  std::string sent = app.ok("gh_send_for_review", {{"branchName", "drop notes"}}).get<std::string>();
  EXPECT_EQ(sent, "📤 Sent for review — PR #2 (🟠 needs a buddy: table “Notes” removed)");

  // Solo: the sender confirms.
  EXPECT_EQ(app.err("gh_merge_pr", {{"number", 2}}), "NEEDS_CONFIRMATION: table “Notes” removed");
  EXPECT_EQ(app.err("gh_merge_pr", {{"number", 2}, {"confirmed", false}}), "NEEDS_CONFIRMATION: table “Notes” removed");
  EXPECT_EQ(app.ok("gh_merge_pr", {{"number", 2}, {"confirmed", true}}).get<std::string>(), "Merged PR #2 ✓");
}

TEST_F(Reviews, TeamReviewNeedsSomeoneElse) {
  gh.add_repo("ann", "books");
  token("ghp_test_token");
  gh.set_login("ana");
  shared_main(*this, github("books"));
  app.ok("delete_dataset", {{"id", "ds2"}});
  app.ok("gh_send_for_review");
  app.ok("gh_set_review_mode", {{"mode", "team"}});
  // The same person as the sender, in other letter case. The approval itself is accepted, but it
  // must not count as someone else's, and confirmed does not get round that in team mode.
  gh.set_login("Ana");
  EXPECT_EQ(app.ok("gh_approve_pr", {{"number", 1}}).get<std::string>(), "Approved PR #1 ✓");
  const std::string refused = app.err("gh_merge_pr", {{"number", 1}, {"confirmed", true}});
  EXPECT_EQ(refused,
      "This needs a second pair of eyes before it can go in — table “Notes” removed. Ask a teammate to "
      "open it and approve it. If you're working on your own, switch “Who checks guarded changes” to "
      "“Just me”.");
  // An approval from another login is what the guard waits for, so the next merge needs no
  // confirmation.
  gh.set_login("bo");
  app.ok("gh_approve_pr", {{"number", 1}});
  EXPECT_EQ(app.ok("gh_merge_pr", {{"number", 1}}).get<std::string>(), "Merged PR #1 ✓");
  EXPECT_EQ(app.ok("gh_request_changes", {{"number", 1}, {"reason", "x"}}).get<std::string>(),
      "Sent back to the author with your notes — request #1 is still open.");
  EXPECT_EQ(app.ok("gh_close_pr", {{"number", 1}, {"reason", ""}}).get<std::string>(),
      "Closed request #1. Their own copy is untouched.");
}

TEST_F(Reviews, AReviewSideWithoutDataIsRisky) {
  gh.add_repo("ann", "books");
  token("ghp_test_token");
  orders();
  set_config(github("books"));
  app.ok("gh_push");
  // This branch holds no kelvra.json, so the review has a shared side with Orders and a head side
  // with no data at all.
  gh.commit_files("ann", "books", "empty-side", {{"README.md", "nothing of ours"}});
  gh.add_pull("ann", "books", fake_github::Pull(7, "Empty", "empty-side", "main", "", "bo"));
  EXPECT_EQ(app.err("gh_review_pr", {{"number", 7}}), "No Kelvra data on the review side.");
  // The table view still works where the whole review is refused: both rows from orders() count as
  // removed, and a sample of 0 is raised to 1.
  Json t = app.ok("gh_review_table", {{"number", 7}, {"table", "Orders"}, {"sample", 0}});
  EXPECT_EQ(t["removed_total"], 2) << t;
  EXPECT_EQ(t["sample"], 1);
  EXPECT_EQ(app.err("gh_merge_pr", {{"number", 7}}), "NEEDS_CONFIRMATION: No Kelvra data on the review side.")
      << "merging it would empty the shared branch";
  EXPECT_TRUE(gh.requests_to("/repos/ann/books/pulls/7/merge").empty());
}

TEST_F(Reviews, NoAccessKeyNoRequest) {
  // The place is complete except for a token, so each refusal is about the key and comes before
  // any request.
  set_config(github("books"));
  EXPECT_EQ(app.err("gh_review_pr", {{"number", 1}}), "Pick or add an access key first.");
  EXPECT_EQ(app.err("gh_review_table", {{"number", 1}, {"table", "Orders"}}), "Pick or add an access key first.");
  EXPECT_EQ(app.err("gh_load_reviews"), "Pick or add a GitHub token first.");
  EXPECT_TRUE(gh.requests().empty());
}

}  // namespace
}  // namespace sync_test
