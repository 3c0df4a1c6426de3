// Feedback against the stand-in service: signed out, a round trip, odd answers and no answer.
#include "account/feedback.hpp"

#include "account/sign_in.hpp"
#include "fixture.hpp"

namespace authtest {
namespace {

using kelvra::Json;

// Runs sending, reading and counting feedback against the fixture's service: signed out, after a
// real login, and with malformed or failed answers. Sending and reading report trouble as a
// UserError, which error_of turns into text to compare; another exception type passes through and
// fails the test. The unread count falls back to 0 instead of raising an error.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const kelvra::UserError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST_F(AuthTest, FeedbackNeedsASignIn) {
  // The text is empty as well, so this also fixes the order: the sign-in check comes before the
  // check for an empty message.
  EXPECT_EQ(error_of([&] { auth::feedback_send(*host, "", "b1"); }), "Sign in to send feedback.");
  EXPECT_EQ(error_of([&] { auth::feedback_thread(*host); }), "Sign in to view your messages.");
  EXPECT_EQ(auth::feedback_unread(*host), 0);
  EXPECT_EQ(svc.seen().size(), 0u);
}

TEST_F(AuthTest, FeedbackRoundTrip) {
  svc.add_account("me@example.org", "pw-1234567");
  auth::login(*host, "me@example.org", "pw-1234567", true);
  settle();
  // Taken after settle(), because the login's background check-in would otherwise raise the count
  // between the two readings.
  size_t before = svc.seen().size();
  EXPECT_EQ(error_of([&] { auth::feedback_send(*host, "  \n ", "b1"); }), "Write a message first.");
  EXPECT_EQ(svc.seen().size(), before);

  auth::feedback_send(*host, "  The import is slow  ", "2024.1");
  // An empty build still leaves the separator in place, so the meta line becomes " · linux".
  auth::feedback_send(*host, "again", "");
  EXPECT_EQ(auth::feedback_unread(*host), 0);
  svc.reply("me@example.org", "Thanks, looking into it.");
  svc.reply("me@example.org", "Fixed in the next build.");
  EXPECT_EQ(auth::feedback_unread(*host), 2);

  auto msgs = auth::feedback_thread(*host);
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(msgs[0].body, "The import is slow");
  EXPECT_EQ(msgs[0].meta, "2024.1 · linux");
  EXPECT_EQ(msgs[1].meta, " · linux");
  EXPECT_EQ(msgs[2].sender, "team");
  EXPECT_GT(msgs[3].ts, msgs[2].ts);
  EXPECT_EQ(auth::feedback_unread(*host), 0);  // reading the thread read the replies
  Json j = msgs[0];
  // rfind with position 0 tests for a prefix. The comparison stops at "ts": because the time
  // differs from run to run.
  EXPECT_EQ(
      kelvra::dump(j).rfind(R"({"sender":"user","body":"The import is slow","meta":"2024.1 · linux","ts":)", 0), 0u);
}

TEST_F(AuthTest, FeedbackReadsAnswersLeniently) {
  svc.add_account("me@example.org", "pw-1234567");
  auth::login(*host, "me@example.org", "pw-1234567", true);
  settle();
  // Six odd entries must give six messages, even the one that is no object. A field of the wrong
  // type reads as "" or 0: "12", 1.5 and 18446744073709551615, which is too large for a signed
  // 64-bit number, all give 0, while -7 is kept.
  for (Json m : {Json{{"sender", 5}, {"body", "b"}, {"created_at", "12"}}, Json{{"created_at", 1.5}}, Json::object(),
           Json{{"created_at", -7}}, Json("not an object"), Json{{"created_at", 18446744073709551615ull}}})
    svc.add_raw_message("me@example.org", m);
  auto msgs = auth::feedback_thread(*host);
  ASSERT_EQ(msgs.size(), 6u);
  EXPECT_EQ(msgs[0].sender, "");
  EXPECT_EQ(msgs[0].body, "b");
  EXPECT_EQ(msgs[0].ts, 0);
  EXPECT_EQ(msgs[1].ts, 0);
  EXPECT_EQ(msgs[2].ts, 0);
  EXPECT_EQ(msgs[3].ts, -7);
  EXPECT_EQ(msgs[4].body, "");
  EXPECT_EQ(msgs[5].ts, 0);

  svc.canned("/feedback/list", {200, "{}"});
  EXPECT_TRUE(auth::feedback_thread(*host).empty());
  // A canned answer serves one request. The service's own error text wins over the fixed one,
  // which appears when the body is empty.
  svc.canned("/feedback/list", {502, R"({"error":"Messages are resting."})"});
  EXPECT_EQ(error_of([&] { auth::feedback_thread(*host); }), "Messages are resting.");
  svc.canned("/feedback/list", {500, ""});
  EXPECT_EQ(error_of([&] { auth::feedback_thread(*host); }), "Couldn't load your messages.");
  svc.canned("/feedback", {500, ""});
  EXPECT_EQ(error_of([&] { auth::feedback_send(*host, "hi", "b"); }), "Couldn't send your message.");
  svc.canned("/feedback/unread", {200, R"({"unread":"3"})"});
  EXPECT_EQ(auth::feedback_unread(*host), 0);
  // The count is well formed here, but the status 500 is enough to ignore it.
  svc.canned("/feedback/unread", {500, R"({"unread":3})"});
  EXPECT_EQ(auth::feedback_unread(*host), 0);
  svc.stop();
  EXPECT_EQ(
      error_of([&] { auth::feedback_send(*host, "hi", "b"); }), "Couldn't reach the server. Check your connection.");
  EXPECT_EQ(error_of([&] { auth::feedback_thread(*host); }), "Couldn't reach the server. Check your connection.");
  EXPECT_EQ(auth::feedback_unread(*host), 0);
}

}  // namespace
}  // namespace authtest
