// The account commands as the page calls them, on a real application state.
#include "dispatch/dispatcher.hpp"
#include "fixture.hpp"
#include "store/app_state.hpp"

namespace authtest {
namespace {

using kelvra::Json;

// Checks the account commands where the dispatcher meets them: first the static table entry of
// each name, then calls by name with JSON arguments on an AppState under the fixture's root.
// Answers arrive as text, JSON on success and a bare message on failure, so the expectations
// compare whole strings. The calls share one state, so what tour_set stores is what tour_get and
// the saved file show afterwards.
TEST(AuthCommands, EveryCommandIsDeclared) {
  for (const char* name : {"auth_login", "auth_logout", "auth_pages", "auth_resend_verify", "auth_signup",
           "auth_status", "feedback_send", "feedback_thread", "feedback_unread", "oauth_login", "plugin_tour_set",
           "plugin_tours_get", "tour_get", "tour_set"}) {
    auto it = dispatch::table().find(name);
    ASSERT_NE(it, dispatch::table().end()) << name;
    std::string n = name;
    // The label is expected to be false for just these three names. auth::signup and
    // auth::resend_verify also take no host.
    bool window = n != "auth_signup" && n != "auth_resend_verify" && n != "auth_pages";
    EXPECT_EQ(it->second.label, window) << name;
    EXPECT_EQ(it->second.kind, dispatch::Kind::Sync) << name;
  }
}

TEST_F(AuthTest, CommandsOnTheApplicationState) {
  kelvra::AppState state(root / "data");
  dispatch::Dispatcher d(state, nullptr);
  auto call = [&](const char* name, const Json& args) { return d.call(name, args, "main"); };

  auto st = call("auth_status", Json::object());
  ASSERT_TRUE(st.ok) << st.text;
  EXPECT_EQ(st.text, R"({"state":"signedout","email":"","reason":""})");

  // The leading space is trimmed before the outcome is stored. The answer is a JSON string, hence
  // the inner quotes.
  EXPECT_EQ(call("tour_set", {{"outcome", " finished"}}).text, R"("finished")");
  EXPECT_EQ(call("tour_get", Json::object()).text, R"("finished")");
  EXPECT_EQ(call("plugin_tour_set", {{"plugin", "sales"}, {"outcome", "skipped"}}).text, R"({"sales":"skipped"})");
  EXPECT_EQ(call("plugin_tours_get", Json::object()).text, R"({"sales":"skipped"})");
  // Reading the file back shows that the outcome reached the disk and not just the memory of this
  // state.
  auto saved = kelvra::AppStore::from_text(slurp(state.store_path()));
  EXPECT_EQ(saved.tour, "finished");
  auto bad = call("tour_set", {{"outcome", "stopped:0"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.text, "Not a tour outcome: stopped:0");

  EXPECT_EQ(call("feedback_unread", Json::object()).text, "0");
  EXPECT_EQ(call("feedback_send", {{"text", "hi"}, {"build", "b"}}).text, "Sign in to send feedback.");
  EXPECT_EQ(call("auth_signup", {{"email", "n@example.org"}, {"password", "long enough"}}).text, "null");
  EXPECT_EQ(call("auth_resend_verify", {{"email", "n@example.org"}}).text, "null");
  EXPECT_EQ(call("oauth_login", {{"provider", "Google"}, {"remember", true}}).text, "Unknown sign-in provider.");
  EXPECT_EQ(Json::parse(call("auth_pages", Json::object()).text)["terms"], svc.base() + "/terms");
  EXPECT_EQ(call("auth_logout", Json::object()).text, R"({"state":"signedout","email":"","reason":""})");
  // The call leaves out "remember", and the error has to name the missing argument.
  auto missing = call("auth_login", {{"email", "n@example.org"}, {"password", "x"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.text.find("remember"), std::string::npos);
}

}  // namespace
}  // namespace authtest
