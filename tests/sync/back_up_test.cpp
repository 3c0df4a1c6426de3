// Pushing and backing up: both places in one batch, the refusals, the default message, a window that moves away.
#include <thread>

#include "fixture.hpp"
#include "sync/back_up.hpp"

namespace sync_test {
namespace {

using BackUp = SyncFixture;

// The GitHub config carries no token_id, while relay_place() saves the relay key and attaches it
// to the mirror. One place therefore fails and the other succeeds in the same call, and the
// failure must not stop the mirror.
TEST_F(BackUp, TokenlessGitHubBesideAWorkingRelayMirror) {
  orders();
  db::PlaceConfig c = github("books");
  c.mirror = std::make_unique<db::PlaceConfig>(relay_place());
  set_config(c);
  Json out = app.ok("sync_back_up", {{"message", nullptr}});
  ASSERT_EQ(out.size(), 2u) << out;
  EXPECT_EQ(out[0]["place"], "github");
  EXPECT_EQ(out[0]["ok"], false);
  EXPECT_EQ(out[0]["detail"], "Pick or add a GitHub token first.");
  EXPECT_EQ(out[1]["place"], "relay");
  EXPECT_EQ(out[1]["ok"], true) << out[1];
  auto commit = relay.commit(out[1]["detail"].get<std::string>());
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->message, "Kelvra update") << "a null message is the default one";
  EXPECT_TRUE(gh.requests().empty()) << "the unready place reached nothing";

  // The log keeps the failed row beside the good one, but last_ok takes only the place that
  // succeeded.
  auto l = log();
  ASSERT_EQ(l.history.size(), 1u) << "one batch";
  ASSERT_EQ(l.history[0].size(), 2u);
  EXPECT_EQ(l.history[0][0].place, "github");
  EXPECT_FALSE(l.last_ok.count("github"));
  EXPECT_TRUE(l.last_ok.count("relay"));
}

// github() leaves the owner empty, so the "ann" found in the config after the push can only come
// from connecting.
TEST_F(BackUp, PushAnswersTheVersionAndKeepsWhatTheClientLearned) {
  gh.add_repo("ann", "books");
  token("ghp_test_token");
  orders();
  set_config(github("books"));
  std::string id = app.ok("gh_push").get<std::string>();
  EXPECT_EQ(gh.head("ann", "books", "main"), id);
  EXPECT_EQ(gh.commit(id)->message, "Kelvra update");
  EXPECT_EQ(config().owner, "ann") << "the signed-in login became the owner";
  EXPECT_TRUE(log().history.empty()) << "a push is not a back-up";

  std::string again = app.ok("gh_push", {{"message", ""}}).get<std::string>();
  EXPECT_EQ(gh.commit(again)->message, "") << "an empty message is kept as given";
}

TEST_F(BackUp, Refusals) {
  token("ghp_test_token");
  set_config(github("books"));
  EXPECT_EQ(app.err("gh_push"), "Nothing to push — open a table first.");
  EXPECT_EQ(app.err("sync_back_up"), "Nothing to back up — there are no tables in this workspace yet.");
  // There are still no tables here, yet the answers now name the place: a repository of blanks
  // counts as none, and that is checked before the tables are.
  set_config(github(" "));
  EXPECT_EQ(app.err("sync_back_up"), "Choose where to keep this workspace first.");
  EXPECT_EQ(app.err("gh_push"), "Connect first (repo + a token).");

  // A second workspace on the first one's repository and branch.
  app.ok("workspace_rename", {{"id", "ws1"}, {"name", "Shop"}});
  // The two configs are spelled differently on purpose. An empty branch stands for main and "
  // books " is trimmed, so both come to books on main and must clash.
  set_config(github("books", ""));
  app.ok("workspace_create", {{"name", "Second"}});
  orders();
  set_config(github(" books ", "main"));
  const std::string taken =
      "“Shop” already backs up to books on main. Backing this workspace up there too would overwrite it — give this "
      "workspace a different repository or branch.";
  EXPECT_EQ(app.err("gh_push"), taken);
  EXPECT_EQ(app.err("sync_back_up"), taken);
  EXPECT_TRUE(gh.requests().empty()) << "refused before anything was sent";
}

TEST_F(BackUp, AWindowThatMovesAwayKeepsBothWorkspacesAsTheyWere) {
  gh.add_repo("ann", "books");
  token("ghp_test_token");
  app.ok("workspace_create", {{"name", "Other"}});  // in the main window
  // Creating "Other" moved the main window there, so the side window is put on ws1 by hand before
  // it gets a table and a place.
  app.state->set_window_ws("w-side", "ws1");
  orders("w-side");
  set_config(github("books"), "w-side");

  // The delay has to be set before the thread starts, or the commit could be answered before the
  // window moves.
  gh.hang("/repos/ann/books/git/commits", 2000);
  Json out;
  std::jthread call([&] { out = app.ok("sync_back_up", {}, "w-side"); });
  // Seeing the commit's POST proves that the back-up started in ws1 and is now waiting for its
  // answer. Moving the window before that could make the whole back-up run in "Other".
  while (gh.requests_to("/repos/ann/books/git/commits", "POST").empty())
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  app.state->set_window_ws("w-side", ws_id("Other"));
  // The thread writes to out, so it must have ended before out is read.
  call.join();

  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["ok"], true) << out[0];
  EXPECT_TRUE(log("w-side").history.empty()) << "the window's new workspace";
  EXPECT_EQ(config("w-side").repo, "");
  // log() and config() read whatever workspace the window shows, so the window goes back to ws1 to
  // check that side.
  app.state->set_window_ws("w-side", "ws1");
  EXPECT_TRUE(log("w-side").history.empty()) << "the workspace backed up";
  EXPECT_EQ(config("w-side").owner, "") << "what the client learned went nowhere";
}

TEST(ApplyLearned, OnlyTheSamePlaceTakesOwnerAndRepo) {
  db::PlaceConfig learned;
  learned.kind = "relay";
  learned.url = "http://10.0.0.5:8080";
  learned.owner = "o";
  learned.repo = "space-9";
  struct Case {
    std::string kind, url;
    bool mirror, with_mirror, copied;
  };
  // In order: the same URL with blanks around it, another host, another kind, a matching mirror,
  // and a mirror asked for where there is none.
  for (const Case& k : std::vector<Case>{{"relay", "  http://10.0.0.5:8080 ", false, false, true},
           {"relay", "http://10.0.0.6:8080", false, false, false},
           {"github", "http://10.0.0.5:8080", false, false, false}, {"relay", "http://10.0.0.5:8080", true, true, true},
           {"relay", "http://10.0.0.5:8080", true, false, false}}) {
    db::PlaceConfig c;
    // In the mirror cases the main place is a GitHub one without a URL, so only the mirror can
    // match.
    c.kind = k.mirror ? "github" : k.kind;
    c.url = k.mirror ? "" : k.url;
    if (k.with_mirror) {
      c.mirror = std::make_unique<db::PlaceConfig>();
      c.mirror->kind = k.kind;
      c.mirror->url = k.url;
    }
    db::apply_learned(c, learned, k.mirror);
    // With no mirror to write to, the check falls on the main place, which must not receive the
    // learned values in its stead.
    const db::PlaceConfig& target = k.mirror && c.mirror ? *c.mirror : c;
    EXPECT_EQ(target.repo == "space-9", k.copied) << k.kind << " " << k.url << " mirror " << k.mirror;
    // The first case keeps its blanks: the URL is trimmed for comparing, not rewritten.
    EXPECT_EQ(c.url, k.mirror ? "" : k.url) << "nothing else changes";
  }
}

}  // namespace
}  // namespace sync_test
