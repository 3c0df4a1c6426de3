// Inbox looks past the kept mark on a real dovecot, the waiting count, forgetting the mark, revealing a saved file.
#include <fstream>

#include "mail/imap_session.hpp"
#include "mail/inbox_look.hpp"
#include "mail_fixture.hpp"
#include "platform/opener/opener.hpp"

namespace mailtest {
namespace {

// Drives the inbox commands against a real dovecot: looking for new mail past a stored mark,
// counting what waits, and revealing saved attachments. The fixture gives each test a new mail
// user, a temporary cache folder and an opener that records paths instead of launching anything.
// Messages are appended in number order to an empty INBOX, so message n has UID n and the tests
// can compare UIDs with plain ranges. The mark pairs a UID with the mailbox's validity, and a look
// moves it forward.
std::string numbered(int n, bool with_file = false) {
  std::string m = "From: Sender " + std::to_string(n) + " <s" + std::to_string(n) +
                  "@example.test>\r\nSubject: message " + std::to_string(n) + "\r\nMessage-ID: <m" + std::to_string(n) +
                  "@example.test>\r\n";
  if (!with_file) return m + "\r\nbody " + std::to_string(n) + "\r\n";
  return m +
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\n"
         "see file\r\n--B\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"note.txt\"\r\n\r\n"
         "kept\r\n--B--\r\n";
}

struct Inbox : WithDovecot {
  testing_support::TempDir cache{"kelvra-cache"};
  std::vector<std::string> revealed;
  void SetUp() override {
    WithDovecot::SetUp();
    // The skip in WithDovecot::SetUp returns from that function alone, so a missing server must be
    // caught again here.
    if (!dc) return;
    inbox::set_cache_folder_for_testing(cache.path);
    platform::set_opener_for_testing([this](const std::string& u) {
      revealed.push_back(u);
      return true;
    });
    // A fresh INBOX for every test: an account of its own, so UIDs start at 1.
    user = dc->fresh_user();
    // With no imap_user in the account, from_email serves as the log-in name, which is how the new
    // user gets picked.
    Json a = imap_account();
    a["from_email"] = user;
    set(a);
  }
  std::string user;
  void TearDown() override {
    inbox::set_cache_folder_for_testing(std::nullopt);
    // The opener holds a pointer to this fixture and must not outlive it.
    platform::set_opener_for_testing({});
    WithDovecot::TearDown();
  }
  // Both ends are included, and the empty flag list leaves the messages unseen.
  void deliver(int from, int to, bool with_file = false) {
    auto s = inbox::open(account());
    for (int i = from; i <= to; ++i) s->append("INBOX", "()", numbered(i, with_file));
    s->logout();
  }
  std::vector<uint32_t> uids(const Json& look) {
    std::vector<uint32_t> out;
    for (const auto& m : look["messages"]) out.push_back(m["uid"]);
    return out;
  }
  inbox::Mark mark() { return app.state->store.lock()->inbox; }
  size_t unseen() {
    auto s = inbox::open(account());
    s->select("INBOX");
    size_t n = s->uid_search("UNSEEN").size();
    s->logout();
    return n;
  }
};

// Newest first, as looks list them: range(3, 1) gives 3, 2, 1. The u > 0 test ends the loop when
// lo is 0, where the unsigned counter would otherwise wrap round.
std::vector<uint32_t> range(uint32_t hi, uint32_t lo) {
  std::vector<uint32_t> v;
  for (uint32_t u = hi; u >= lo && u > 0; --u) v.push_back(u);
  return v;
}

TEST_F(Inbox, FirstLooksTakeTheLastTen) {
  Json empty = app.ok("inbox_look");
  EXPECT_EQ(
      empty, (Json{{"messages", Json::array()}, {"first_look", true}, {"more_waiting", false}, {"mailbox", "INBOX"}}));
  EXPECT_EQ(mark().uid, 0u);
  deliver(1, 3);
  Json l = app.ok("inbox_look");
  EXPECT_EQ(uids(l), range(3, 1));
  EXPECT_EQ(l["first_look"], true);
  EXPECT_EQ(l["messages"][0]["subject"], "message 3");
  EXPECT_EQ(mark().uid, 3u);
  EXPECT_NE(mark().validity, 0u);
  app.ok("inbox_forget_mark");
  // Forgetting the mark makes the next look a first one again: of 25 messages it takes 16 to 25,
  // not the 22 that came after the old mark.
  deliver(4, 25);
  l = app.ok("inbox_look");
  EXPECT_EQ(uids(l), range(25, 16));
  EXPECT_EQ(mark().uid, 25u);
}

TEST_F(Inbox, LaterLooksKeepTheNewestFiftyAndMovePastAll) {
  deliver(1, 25);
  app.ok("inbox_look");
  EXPECT_EQ(app.ok("inbox_waiting"), 0);
  Json none = app.ok("inbox_look");
  EXPECT_EQ(none["messages"], Json::array());
  EXPECT_EQ(none["first_look"], false);
  EXPECT_EQ(mark().uid, 25u);
  // Sixty arrive past mark 25. The look returns 36 to 85 and still moves the mark to 85, so 26 to
  // 35 are passed over and nothing is left waiting.
  deliver(26, 85);
  EXPECT_EQ(app.ok("inbox_waiting"), 60);
  const size_t unseen_before = unseen();
  Json l = app.ok("inbox_look");
  EXPECT_EQ(uids(l), range(85, 36));
  EXPECT_EQ(l["more_waiting"], true);
  EXPECT_EQ(mark().uid, 85u);
  EXPECT_EQ(unseen(), unseen_before - 50);  // the ten not shown were never fetched
  EXPECT_EQ(app.ok("inbox_waiting"), 0);
}

TEST_F(Inbox, ANewUidValidityStartsAfresh) {
  deliver(1, 2);
  app.ok("inbox_look");
  // UIDs mean nothing under another validity, so the old mark no longer applies: the count is 0
  // and the next look is a first look.
  ASSERT_EQ(dc->doveadm("mailbox update -u " + user + " --uid-validity 4242 INBOX"), 0);
  EXPECT_EQ(app.ok("inbox_waiting"), 0);
  Json l = app.ok("inbox_look");
  EXPECT_EQ(l["first_look"], true);
  EXPECT_EQ(mark().validity, 4242u);
  set(Json::object());  // no incoming server: nothing to count
  EXPECT_EQ(app.ok("inbox_waiting"), 0);
}

TEST_F(Inbox, SavedFilesAreRevealedOnlyFromTheMailFolder) {
  EXPECT_EQ(app.err("inbox_reveal", {{"path", "/etc/passwd"}}), "Nothing has been saved from the mailbox yet.");
  deliver(1, 1, true);
  Json l = app.ok("inbox_look");
  const std::string path = l["messages"][0]["attachments"][0]["path"];
  EXPECT_EQ(path, (cache.path / "mail" / "1" / "note.txt").string());
  EXPECT_EQ(app.ok("inbox_reveal", {{"path", path}}), nullptr);
  ASSERT_EQ(revealed.size(), 1u);
  // The dots lead to a file that doesn't exist, and that is reported before the question of where
  // it lies.
  EXPECT_EQ(app.err("inbox_reveal", {{"path", (cache.path / "mail" / "1" / ".." / ".." / "x").string()}}),
      "That file isn't there any more.");
  std::ofstream(cache.path / "outside.txt") << "x";
  EXPECT_EQ(app.err("inbox_reveal", {{"path", (cache.path / "mail" / ".." / "outside.txt").string()}}),
      "That isn't a file from the mailbox.");
  // The link lies in the mail folder but its target doesn't, so the path has to be resolved before
  // it is judged.
  std::filesystem::create_symlink(cache.path / "outside.txt", cache.path / "mail" / "1" / "link.txt");
  EXPECT_EQ(app.err("inbox_reveal", {{"path", (cache.path / "mail" / "1" / "link.txt").string()}}),
      "That isn't a file from the mailbox.");
  EXPECT_EQ(app.err("inbox_reveal", {{"path", (cache.path / "mail" / "1" / "gone.txt").string()}}),
      "That file isn't there any more.");
  // Still the one from the accepted path: no refusal reached the opener.
  EXPECT_EQ(revealed.size(), 1u);
}

}  // namespace
}  // namespace mailtest
