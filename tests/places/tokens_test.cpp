// Saved access tokens: adding, naming, defaults, deleting, resolving, and where their secrets are (and are not) kept.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "places/place_config.hpp"
#include "places/tokens.hpp"
#include "store/token_secrets.hpp"
#include "support/test_app.hpp"

namespace {

using kelvra::Json;
using testing_support::TestApp;

// Follows access tokens from adding to deletion and checks that their secrets stay in the key
// ring. Commands run through the dispatcher against a replaceable key ring that a test can make
// unreachable; the rules for choosing a token are called directly on an AppStore built by hand. A
// restart makes the app load its files and the key ring again, which is when older secrets are
// moved. This helper reads app.json as raw bytes, so a leaked secret is found wherever it sits.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Tokens, AddingNamesKindsAndTheDefault) {
  TestApp app;
  EXPECT_EQ(app.err("token_add", {{"name", "x"}, {"secret", "  \t "}}), "Paste a token to add.");
  auto list = app.ok("token_add", {{"name", "  "}, {"secret", " rly_abcdef "}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "Token");
  EXPECT_EQ(list[0]["kind"], "relay");
  EXPECT_EQ(list[0]["last4"], "cdef");
  EXPECT_FALSE(list[0]["is_default"]) << "a relay key never becomes the default on adding";
  EXPECT_EQ(list[0]["id"], "tok2") << "workspace ws1 took number 1 of the shared counter";

  // "GitHub" in capitals is no known kind, so the secret's prefix decides, and ghp_ gives github.
  list = app.ok("token_add", {{"name", " Work "}, {"secret", "ghp_1234567"}, {"kind", "GitHub"}});
  EXPECT_EQ(list[1]["name"], "Work");
  EXPECT_EQ(list[1]["kind"], "github") << "a kind in capitals follows the secret";
  EXPECT_TRUE(list[1]["is_default"]);
  // Once trimmed, this kind is valid and wins over the rly_ prefix. The default is already taken
  // by the Work token, so it stays there.
  list = app.ok("token_add", {{"name", "Second"}, {"secret", "rly_9"}, {"kind", " github "}});
  EXPECT_EQ(list[2]["kind"], "github");
  EXPECT_FALSE(list[2]["is_default"]);
  EXPECT_EQ(list[2]["last4"], "ly_9") << "five characters show their last four";

  auto ws = app.ok("workspace_create", {{"name", "Next"}});
  (void)ws;
  list = app.ok("token_add", {{"name", "n"}, {"secret", "abcd"}});
  // Three tokens took numbers 2 to 4 and the new workspace took 5, which leaves 6.
  EXPECT_EQ(list[3]["id"], "tok6") << "no number is used twice by tokens and workspaces";
  // Four characters would be the whole secret, so dots are shown instead.
  EXPECT_EQ(list[3]["last4"], "••••");
}

TEST(Tokens, Last4CountsCharacters) {
  EXPECT_EQ(db::last4(""), "•");
  EXPECT_EQ(db::last4("ab"), "••");
  EXPECT_EQ(db::last4("abcd"), "••••");
  EXPECT_EQ(db::last4("abcde"), "bcde");
  // Three letters, three two-byte characters and a digit make ten bytes. Cutting by bytes would
  // show only three characters.
  EXPECT_EQ(db::last4("xyzäöü1"), "äöü1") << "seven characters in ten bytes";
}

TEST(Tokens, DeleteRenameDefault) {
  TestApp app;
  app.ok("token_add", {{"name", "gh"}, {"secret", "ghp_one"}});     // tok2, default
  app.ok("token_add", {{"name", "relay"}, {"secret", "rly_two"}});  // tok3
  // A blank name is ignored and the old one kept, without an error.
  EXPECT_EQ(app.ok("token_rename", {{"id", "tok3"}, {"name", "  "}})[1]["name"], "relay");
  EXPECT_EQ(app.ok("token_rename", {{"id", "tok3"}, {"name", " Nas "}})[1]["name"], "Nas");
  // An unknown id leaves the default where it was.
  EXPECT_EQ(app.ok("token_set_default", {{"id", "tok9"}})[0]["is_default"], true);
  auto list = app.ok("token_delete", {{"id", "tok2"}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0]["is_default"]) << "the first token left becomes the default, whatever its kind";
  // Deleting a token removes its secret from the key ring as well, not just its entry in the list.
  EXPECT_FALSE(app.secrets->get(kelvra::kSecretService, kelvra::token_user(app.account(), "tok2")));
  EXPECT_EQ(app.ok("token_delete", {{"id", "tok3"}}), Json::array());
  auto s = kelvra::AppStore::load(app.account() / "app.json");
  // Read from the file on disk: with the last token gone, the stored default must not point at a
  // deleted id.
  EXPECT_FALSE(s.default_token_id);
}

TEST(Tokens, ResolvingForAPlace) {
  kelvra::AppStore s;
  // tok4 has no kind, so that resolving has to tell from its rly_ prefix that it is a relay key.
  s.tokens = {
      {"tok2", "gh", "github", {}, "ghp_a"}, {"tok3", "nas", "relay", {}, "rly_b"}, {"tok4", "", "", {}, "rly_c"}};
  s.default_token_id = "tok2";
  // An unknown id falls back to the default, as does a token of the wrong kind on the next line.
  EXPECT_EQ(db::resolve_token_for(s, std::string("tok9"), "github")->id, "tok2");
  EXPECT_EQ(db::resolve_token_for(s, std::string("tok3"), "github")->id, "tok2") << "a relay key is no GitHub token";
  EXPECT_FALSE(db::resolve_token_for(s, std::nullopt, "relay")) << "two relay keys: none";
  // Removing tok4 leaves one relay key, and with no choice to make it is picked.
  s.tokens.pop_back();
  EXPECT_EQ(db::resolve_token_for(s, std::nullopt, "relay")->id, "tok3");

  // A relay place uses the key it names and no other.
  db::PlaceConfig relay;
  relay.kind = "relay";
  EXPECT_FALSE(db::token_for_place(s, relay)) << "the only relay key is not handed to a place that names none";
  relay.token_id = "tok2";
  EXPECT_FALSE(db::token_for_place(s, relay)) << "a GitHub token is never sent to a server";
  relay.token_id = "tok3";
  EXPECT_EQ(db::token_for_place(s, relay)->secret, "rly_b");
  db::PlaceConfig gh;  // empty kind: GitHub
  // A GitHub place that names no token may use the default, unlike a relay place.
  EXPECT_EQ(db::token_for_place(s, gh)->id, "tok2");
}

TEST(Tokens, NoKeyRingRefusesAndLeavesTheCounter) {
  TestApp app;
  app.secrets->set_unreachable(true);
  std::string why = app.err("token_add", {{"name", "x"}, {"secret", "ghp_secret_value"}});
  EXPECT_NE(why.find("key ring"), std::string::npos) << why;
  // The refusal must not repeat the secret the user pasted.
  EXPECT_EQ(why.find("ghp_secret_value"), std::string::npos);
  app.secrets->set_unreachable(false);
  // The failed attempt used up no number, so the first token that is saved still gets 2.
  EXPECT_EQ(app.ok("token_add", {{"name", "x"}, {"secret", "ghp_secret_value"}})[0]["id"], "tok2");
}

TEST(Tokens, SecretsLiveOnlyInTheKeyRingUnderTheAccount) {
  TestApp app;
  auto list = app.ok("token_add", {{"name", "gh"}, {"secret", "ghp_topsecret"}});
  EXPECT_EQ(list.dump().find("topsecret"), std::string::npos);
  // The account folder is part of the key ring entry's name, so equal token ids in two accounts do
  // not collide.
  EXPECT_EQ(app.secrets->get(kelvra::kSecretService, "token:" + app.account().string() + "#tok2"), "ghp_topsecret");
  EXPECT_FALSE(app.secrets->get(kelvra::kSecretService, "tok2")) << "a bare id is shared by every account";
  app.ok("gh_set_config", {{"repo", "acme/books"}, {"branch", ""}});
  // The place stores only the token's id; its name and whether it has a secret are looked up for
  // the view.
  app.ok("gh_set_token", {{"tokenId", "tok2"}});
  auto view = app.ok("gh_get_config");
  EXPECT_EQ(view["token_name"], "gh");
  EXPECT_TRUE(view["has_token"]);
  EXPECT_EQ(view.dump().find("topsecret"), std::string::npos);
  app.restart();
  EXPECT_EQ(read(app.account() / "app.json").find("topsecret"), std::string::npos);
  EXPECT_TRUE(app.ok("gh_get_config")["has_token"]) << "the secret is read back from the key ring";
  auto cfg = app.state->main_db()->lock()->get_kv("gh_config");
  EXPECT_EQ(cfg->find("topsecret"), std::string::npos);
}

TEST(Tokens, OlderEntriesMoveAtLoad) {
  TestApp app;
  app.ok("token_add", {{"name", "gh"}, {"secret", "ghp_old"}});
  std::string user = kelvra::token_user(app.account(), "tok2");
  // Undoes the present layout and puts the secret under the bare id, so that the restart has
  // something to move.
  app.secrets->remove(kelvra::kSecretService, user);
  app.secrets->set(kelvra::kSecretService, "tok2", "ghp_old");  // as an older version kept it
  app.restart();
  EXPECT_EQ(app.secrets->get(kelvra::kSecretService, user), "ghp_old");
  EXPECT_FALSE(app.secrets->get(kelvra::kSecretService, "tok2"));
  EXPECT_EQ(app.ok("token_list")[0]["last4"], "_old");
}

TEST(Tokens, ALegacyTokenStaysPutUntilTheKeyRingTakesIt) {
  TestApp app;
  // Planted directly in the table, since saving through the configuration code would leave the
  // token out.
  app.exec(R"(INSERT INTO __kv VALUES ('gh_config', '{"owner":"o","token":"ghp_legacy"}'))");
  app.secrets->set_unreachable(true);
  app.restart();
  // The key ring comes back only after the restart, so the attempt made while loading has failed
  // and must have left the token in place.
  app.secrets->set_unreachable(false);
  EXPECT_EQ(read(app.account() / "app.json").find("ghp_legacy"), std::string::npos) << "app.json takes no secret";
  EXPECT_NE(app.state->main_db()->lock()->get_kv("gh_config")->find("ghp_legacy"), std::string::npos)
      << "nothing is lost while the key ring is away";
  EXPECT_EQ(app.ok("token_list"), Json::array());
  // This load reaches the key ring, so the token is imported and then taken out of the
  // configuration text.
  app.restart();
  auto list = app.ok("token_list");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "Imported token");
  EXPECT_EQ(app.state->main_db()->lock()->get_kv("gh_config")->find("ghp_legacy"), std::string::npos);
}

}  // namespace
