// Reviews as pull requests and team access: which reviews count, waiting for mergeable, invitations and their refusals.
#include "gh_fixture.hpp"

namespace gh_test {
namespace {

using Reviews = GhFixture;

// An empty login leaves the "user" key out altogether instead of sending a blank name, so the
// tests can offer a review that belongs to nobody.
J review(const std::string& login, const std::string& state) {
  return login.empty() ? J{{"state", state}} : J{{"user", {{"login", login}}}, {"state", state}};
}

// Reviews are taken oldest first and a later decision replaces the same person's earlier one. A
// comment is no decision, so approved then commented still approves, while approved then changes
// requested does not. Names come out in the order reviewers first appear, each once: cy, bo, cy
// gives cy, bo. A review without a user, or a dismissed one, approves nothing.
TEST_F(Reviews, EachReviewersLatestDecides) {
  server.add_repo("acme", "books");
  struct Case {
    std::vector<J> reviews;
    std::vector<std::string> approving;
  };
  std::vector<Case> cases = {
      {{review("bo", "APPROVED"), review("bo", "COMMENTED")}, {"bo"}},
      {{review("bo", "APPROVED"), review("bo", "CHANGES_REQUESTED")}, {}},
      {{review("bo", "CHANGES_REQUESTED"), review("bo", "APPROVED")}, {"bo"}},
      {{review("cy", "APPROVED"), review("bo", "APPROVED"), review("cy", "APPROVED")}, {"cy", "bo"}},
      {{review("", "APPROVED"), review("dee", "DISMISSED")}, {}},
  };
  for (const auto& c : cases) {
    server.fail("GET", "/repos/acme/books/pulls/3/reviews?per_page=100", {200, J(c.reviews).dump()}, 1);
    EXPECT_EQ(client("acme", "books").approvals(3), c.approving) << J(c.reviews);
  }
}

TEST_F(Reviews, MergeWaitsForGitHubToDecide) {
  server.add_repo("acme", "books");
  server.add_pull("acme", "books", {1, "t", "team/ann", "main", "", "ann"});
  // A null mergeable is GitHub's way of saying it is still working out whether the pull merges, so
  // the client has to ask again instead of treating it as a no.
  server.set_mergeable(1, nullptr);
  auto g = client("acme", "books");
  g.merge_review(1);
  // The answer stays null throughout, so the client reads the pull six times and waits 1200 ms for
  // each read, 7.2 seconds in all. It then sends the merge anyway and leaves the decision to
  // GitHub.
  EXPECT_EQ(server.requests_to("/repos/acme/books/pulls/1", "GET").size(), 6u);
  EXPECT_EQ(wait_count(), 6u);
  for (auto w : waits) EXPECT_EQ(w, std::chrono::milliseconds(1200));
  auto put = server.requests_to("/repos/acme/books/pulls/1/merge", "PUT");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].body, R"({"merge_method":"merge"})");

  server.add_pull("acme", "books", {2, "t", "team/bo", "main", "", "bo"});
  // False is a decision, unlike null: the merge is refused with a sentence and no PUT goes out.
  server.set_mergeable(2, false);
  EXPECT_EQ(error_of([&] { g.merge_review(2); }),
      "This review has conflicting edits — the guided merge for that isn't built yet.");
  EXPECT_TRUE(server.requests_to("/repos/acme/books/pulls/2/merge").empty());
}

TEST_F(Reviews, OpeningListingAndClosing) {
  server.add_repo("acme", "books");
  auto g = client("acme", "books");
  EXPECT_EQ(error_of([&] { g.open_review("main", "main", "t", ""); }),
      "Nothing to review — your branch matches “main” (no new changes to send).");
  // The commit gives team/ann something that main lacks, so a pull can be opened from it.
  server.commit_files("acme", "books", "team/ann", {{"kelvra/tables/a.csv", "x\n"}});
  auto pr = g.open_review("team/ann", "main", "My changes", "");
  EXPECT_EQ(J::parse(server.requests_to("/repos/acme/books/pulls", "POST").back().body),
      (J{{"title", "My changes"}, {"head", "team/ann"}, {"base", "main"}, {"body", ""}}));
  auto list = g.list_reviews();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(db::gh::pr_info(list[0]), (Json{{"number", pr["number"]}, {"title", "My changes"}, {"head", "team/ann"},
                                          {"base", "main"}, {"user", "ann"}}));
  // A pull with nothing usable still gives every key: a negative number becomes 0, missing texts
  // become blank, and a missing user becomes "?".
  EXPECT_EQ(db::gh::pr_info(Json{{"number", -3}}),
      (Json{{"number", 0}, {"title", ""}, {"head", ""}, {"base", ""}, {"user", "?"}}));

  // Clearing the log makes the review request the first one, so requests()[0] below is the change
  // request and not an earlier call.
  server.clear_log();
  // A note of spaces alone counts as no note, and a stock sentence takes its place so that the
  // review still has a body.
  g.request_changes(pr["number"], "   ");
  EXPECT_EQ(J::parse(server.requests()[0].body), (J{{"event", "REQUEST_CHANGES"}, {"body", "Changes requested."}}));
  server.fail("POST", "/repos/acme/books/issues/", {500, "{}"});
  // The reason is trimmed and posted as a comment on the pull's issue. That comment is scripted to
  // fail with 500, yet the pull must still leave the list.
  g.close_review(pr["number"], " not needed ");
  EXPECT_EQ(J::parse(server.requests_to("/repos/acme/books/issues/").back().body), (J{{"body", "not needed"}}));
  EXPECT_TRUE(g.list_reviews().empty()) << "a failed comment does not stop the close";
  server.clear_log();
  g.close_review(pr["number"], "");
  EXPECT_EQ(server.requests().size(), 1u) << "no comment without a reason";
}

// The pull list carries each pull's decisions as events, so a change sent back
// reads as sent back, with its note, as on the relay.
TEST_F(Reviews, ListedPullsCarryTheirDecisions) {
  server.add_repo("acme", "books");
  fake_github::Pull p{4, "t", "team/ann", "main", "", "ann"};
  J asked = review("bo", "CHANGES_REQUESTED");
  asked["body"] = "Wrong rows";
  // The comment from cy gives no event, while both of bo's decisions do, in order. This differs
  // from approvals(), where only the latest would count. An event has a "reason" only where its
  // review had a body, so the approval has none.
  p.reviews = {review("cy", "COMMENTED"), review("bo", "APPROVED"), asked};
  server.add_pull("acme", "books", p);
  auto g = client("acme", "books");
  auto list = g.list_reviews();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["events"], (J{{{"kind", "approved"}, {"actor", "bo"}},
                                   {{"kind", "changes_requested"}, {"actor", "bo"}, {"reason", "Wrong rows"}}}));
  // Decisions that can't be read leave the pull as listed.
  server.fail("GET", "/repos/acme/books/pulls/4/reviews", {500, "{}"}, 1);
  // The same pull is listed again while its reviews answer 500. The listing must succeed with the
  // "events" key absent, not fail as a whole.
  list = g.list_reviews();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].contains("events"));
}

TEST_F(Reviews, TeamAccess) {
  server.add_repo("acme", "books");
  auto g = client("acme", "books");
  // Spaces and every leading @ are stripped before the name goes into the address, so " @@ann " is
  // sent as ann. True means an invitation went out.
  EXPECT_TRUE(g.invite(" @@ann ", true, false));
  auto put = server.requests_to("/repos/acme/books/collaborators/", "PUT");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].target, "/repos/acme/books/collaborators/ann");
  EXPECT_EQ(put[0].body, "{}");
  // Only the last flag differs in kind from the call for ann, and it turns the empty body into a
  // request for the pull permission, which is read access.
  g.invite("bo", true, true);
  EXPECT_EQ(server.requests_to("/repos/acme/books/collaborators/bo", "PUT")[0].body, R"({"permission":"pull"})");

  server.fail("PUT", "/repos/acme/books/collaborators/cy", {204, ""}, 1);
  EXPECT_FALSE(g.invite("cy", false, false)) << "already in";
  // A plain 403 means the user lacks the right to invite and gets a sentence saying so. The next
  // case has the same status with x-ratelimit-remaining at 0, which is a limit and not a matter of
  // rights, so it must get the general sentence with the status.
  server.fail("PUT", "/repos/acme/books/collaborators/cy", {403, "{}"}, 1);
  EXPECT_EQ(error_of([&] { g.invite("cy", false, false); }),
      "Only whoever manages this workspace on GitHub can invite people to it.");
  server.fail("PUT", "/repos/acme/books/collaborators/cy", {403, "{}", {{"x-ratelimit-remaining", "0"}}}, 1);
  EXPECT_EQ(error_of([&] { g.invite("cy", false, false); }), "Couldn't send the invite (403).");

  // The same distinction on reading: a plain 403 gives an empty optional, whereas a 403 with
  // Retry-After is a passing failure and must throw, or callers would take it for a lack of
  // access.
  server.fail("GET", "/repos/acme/books/collaborators", {403, "{}"}, 1);
  EXPECT_FALSE(g.collaborators()) << "may not see them: none";
  server.fail("GET", "/repos/acme/books/collaborators", {403, "{}", {{"Retry-After", "30"}}}, 1);
  EXPECT_EQ(error_of([&] { g.collaborators(); }), "Couldn't read who's in on GitHub (403).");
  server.fail("GET", "/repos/acme/books/collaborators",
      {200, R"([{"login":"ann","permissions":{"push":true}},{"nologin":1},{"login":"bo"}])"}, 1);
  // Three entries come in and two go out, since the one without a login is dropped. Missing
  // permissions read as false, so bo may neither push nor administer.
  auto who = g.collaborators();
  ASSERT_TRUE(who);
  ASSERT_EQ(who->size(), 2u);
  EXPECT_TRUE((*who)[0].push);
  EXPECT_FALSE((*who)[1].push || (*who)[1].admin);

  server.fail("GET", "/user/repository_invitations",
      {200, R"([{"id":7,"repository":{"name":"books-data","owner":{"login":"acme"}},"inviter":{"login":"bo"},
                        "created_at":"2026-01-01","permissions":"read"},
                       {"id":-1,"repository":{"name":"x","owner":{"login":"y"}}},
                       {"id":8,"repository":{"name":"z","owner":{"login":"y"}},"permissions":"write"}])"},
      1);
  // The entry with id -1 is dropped. Of the two kept, "read" sets look_only and "write" does not,
  // and a missing inviter leaves the sender blank.
  auto mine = g.my_invitations();
  ASSERT_EQ(mine.size(), 2u);
  EXPECT_EQ(Json(mine[0]), (Json{{"id", 7}, {"owner", "acme"}, {"repo", "books-data"}, {"from", "bo"},
                               {"sent", "2026-01-01"}, {"look_only", true}}));
  EXPECT_FALSE(mine[1].look_only);
  EXPECT_EQ(mine[1].from, "");

  server.fail("PATCH", "/user/repository_invitations/9", {404, "{}"}, 1);
  EXPECT_EQ(error_of([&] { g.accept_invitation(9); }),
      "That invitation isn't there any more — it may have been cancelled, or already taken up.");
  server.fail("DELETE", "/repos/acme/books/invitations/5", {404, "{}"}, 1);
  g.cancel_invitation(5);
  g.cancel_invitation(5);
  g.remove_collaborator("bo");
}

}  // namespace
}  // namespace gh_test
