// Account folders: their names and markers, older layouts moved in, sign-in adopting signed-out work.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "db/folders.hpp"
#include "store/accounts.hpp"
#include "store/token_secrets.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using kelvra::AppState;
using kelvra::Json;
using testing_support::TempDir;
using testing_support::TestApp;

namespace {

std::string read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> tables(TestApp& app) {
  std::vector<std::string> out;
  for (const auto& t : app.ok("list_datasets")) out.push_back(t["name"]);
  return out;
}

}  // namespace

TEST(Accounts, FolderNames) {
  TempDir dir;
  fs::path accounts = dir / "accounts";
  // A folder of the computed name held by another account's marker.
  db::write_account_marker(accounts / "taken@x.org", "someone-else");
  db::write_account_marker(accounts / "taken@x.org 2", "someone-else-too");
  fs::create_directories(accounts / "unmarked@x.org");
  struct Case {
    std::string key, name;
  } cases[] = {
      {"ann@example.com", "ann@example.com"}, {"con", "account_con"}, {"lpt1.x", "account_lpt1.x"}, {"com10", "com10"},
      {"...", "account"}, {"a b/c", "a_b_c"}, {std::string(70, 'k'), std::string(64, 'k')},
      {"jos\xc3\xa9\xe2\x82\xac", "jos\xc3\xa9_"},  // é kept, € replaced
      {"_signedout", "_signedout 2"}, {"taken@x.org", "taken@x.org 3"},
      {"unmarked@x.org", "unmarked@x.org"},  // no marker: adopted
  };
  for (const auto& c : cases) EXPECT_EQ(db::account_folder_name(accounts, c.key), c.name) << c.key;
  EXPECT_EQ(db::account_key("  Ann@Example.COM \t"), "ann@example.com");
  EXPECT_EQ(db::legacy_account_folder_name("ab"), "6162");

  // Found by marker whatever the folder's name; blank gives the signed-out folder, made by nobody.
  fs::path ann = AppState::account_dir(dir.path, " ANN@example.com");
  EXPECT_EQ(ann, accounts / "ann@example.com");
  fs::rename(ann, accounts / "renamed by hand");
  EXPECT_EQ(AppState::account_dir(dir.path, "ann@example.com"), accounts / "renamed by hand");
  EXPECT_EQ(AppState::account_dir(dir.path, "  "), accounts / "_signedout");
  EXPECT_FALSE(fs::exists(accounts / "_signedout"));
  EXPECT_EQ(read(accounts / "renamed by hand" / ".kelvra-account"),
      "ann@example.com\n\nThis file tells Kelvra which account this folder belongs to.\n"
      "The folder's NAME is only for you. Rename it if you like and Kelvra will still\n"
      "find it by this file. Deleting this file is what would lose it.\n");
}

TEST(Accounts, LegacyHexFolders) {
  TempDir dir;
  fs::path accounts = dir / "accounts";
  // Alone: renamed to the readable name and marked.
  write(accounts / "6162" / "app.json", "{}");
  EXPECT_EQ(AppState::account_dir(dir.path, "ab"), accounts / "ab");
  EXPECT_TRUE(fs::exists(accounts / "ab" / "app.json"));
  EXPECT_EQ(db::marker_in(accounts / "ab", ".kelvra-account"), "ab");
  // Beside a readable folder without app.json (and no marker for the key yet): the legacy one is used.
  fs::create_directories(accounts / "cd");
  write(accounts / "6364" / "app.json", "{}");
  EXPECT_EQ(AppState::account_dir(dir.path, "cd"), accounts / "6364");
}

TEST(Accounts, OlderLayoutMovesIntoTheAccountFolder) {
  TestApp app([](const fs::path& root) {
    write(root / "app.json", R"({"auth": {"email": "Bo@Example.com "}, "workspaces": [], "current": ""})");
    write(root / "workspaces" / "keep.txt", "kept");
  });
  fs::path acc = app.root() / "accounts" / "bo@example.com";
  EXPECT_EQ(app.account(), acc);
  EXPECT_TRUE(fs::exists(acc / "workspaces" / "keep.txt"));
  EXPECT_FALSE(fs::exists(app.root() / "app.json"));
  EXPECT_EQ(read(app.root() / "current.json"), "{\n  \"email\": \"Bo@Example.com \"\n}");

  // No auth: into the signed-out folder; an older single database becomes Default.
  TestApp plain([](const fs::path& root) {
    write(root / "app.json", "{}");
    duck::Database d((root / "kelvra.duckdb").string());
  });
  EXPECT_EQ(plain.account(), plain.root() / "accounts" / "_signedout");
  EXPECT_EQ(plain.state->store.lock()->workspaces.at(0).file, "kelvra.duckdb");

  // With an accounts folder present nothing moves, and current.json that is not a string is signed out.
  for (std::string cur : {R"({"email": null})", R"({"email": 5})", "not json"}) {
    TestApp both([&](const fs::path& root) {
      write(root / "app.json", R"({"auth": {"email": "x@y.z"}})");
      fs::create_directories(root / "accounts");
      write(root / "current.json", cur);
    });
    EXPECT_TRUE(fs::exists(both.root() / "app.json")) << cur;
    EXPECT_EQ(both.account(), both.root() / "accounts" / "_signedout") << cur;
  }
}

TEST(Accounts, SignInAdoptsSignedOutWorkAndKeepsEveryWrite) {
  TestApp app;
  app.add_table("Before", {"A"}, {{"1"}});
  app.state->set_window_ws("w-a", "ws1");
  app.state->switch_account("New@Example.com");
  fs::path acc = app.root() / "accounts" / "new@example.com";
  EXPECT_EQ(app.account(), acc);
  EXPECT_FALSE(fs::exists(app.root() / "accounts" / "_signedout"));
  EXPECT_EQ(app.state->window_ws("w-a"), std::nullopt);
  EXPECT_EQ(tables(app), std::vector<std::string>{"Before"});
  app.add_table("After", {"A"}, {{"2"}});
  app.restart();
  EXPECT_EQ(app.account(), acc);
  EXPECT_EQ(tables(app), (std::vector<std::string>{"Before", "After"}));

  // An account that already has its app.json leaves the signed-out folder alone.
  app.state->switch_account("");
  EXPECT_EQ(app.account(), app.root() / "accounts" / "_signedout");
  app.add_table("Signed out", {"A"}, {});
  app.state->switch_account("new@example.com");
  EXPECT_TRUE(fs::exists(app.root() / "accounts" / "_signedout" / "app.json"));
  EXPECT_EQ(tables(app), (std::vector<std::string>{"Before", "After"}));
  // Switching to the loaded account only rewrites current.json.
  app.state->switch_account("NEW@example.com");
  EXPECT_EQ(read(app.root() / "current.json"), "{\n  \"email\": \"NEW@example.com\"\n}");
}

TEST(Accounts, AWorkspaceThatDoesNotOpenAtStartIsReportedNotFatal) {
  TestApp app([](const fs::path& root) {
    write(root / "accounts" / "_signedout" / "workspaces" / "ws1.duckdb", "this is not a database");
  });
  std::string why = app.err("list_datasets");
  EXPECT_NE(why.find("couldn't open the workspace “Default”"), std::string::npos) << why;
  // Reported once; the broken file is left as it was.
  EXPECT_EQ(app.ok("list_datasets"), Json::array());
  EXPECT_EQ(read(app.account() / "workspaces" / "ws1.duckdb"), "this is not a database");
}

TEST(Accounts, LegacyTokenMovesIntoTheTokenListOnce) {
  TestApp app;
  app.exec(R"(INSERT INTO __kv VALUES ('gh_config', '{"owner":"o","token":"ghp_secret"}'))");
  app.restart();
  auto s = kelvra::AppStore::load(app.account() / "app.json");
  ASSERT_EQ(s.tokens.size(), 1u);
  EXPECT_EQ(s.tokens[0].name, "Imported token");
  EXPECT_EQ(s.tokens[0].kind, "github");
  EXPECT_EQ(s.default_token_id, s.tokens[0].id);
  EXPECT_EQ(app.secrets->get(kelvra::kSecretService, kelvra::token_user(app.account(), s.tokens[0].id)), "ghp_secret");
  auto cfg = app.state->main_db()->lock()->get_kv("gh_config");
  EXPECT_EQ(Json::parse(*cfg).dump(), R"({"owner":"o","token_id":")" + s.tokens[0].id + R"("})");
  // The same secret found again adds no second entry.
  app.exec(R"(INSERT OR REPLACE INTO __kv VALUES ('gh_config', '{"token":"ghp_secret","token_id":"keep"}'))");
  app.restart();
  s = kelvra::AppStore::load(app.account() / "app.json");
  EXPECT_EQ(s.tokens.size(), 1u);
  EXPECT_EQ(Json::parse(*app.state->main_db()->lock()->get_kv("gh_config"))["token_id"], "keep");
}
