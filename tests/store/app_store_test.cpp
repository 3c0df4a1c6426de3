// app.json: the default text, unusable files kept aside, key order, secrets moved and failed saves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/secrets/secret_store.hpp"
#include "store/app_store.hpp"
#include "store/token_secrets.hpp"

using namespace kelvra;
namespace fs = std::filesystem;

namespace {

// Tests how AppStore reads and writes app.json: the exact default text, refusal of malformed
// content, secrets moving out to the key ring, and saves that fail. Most tests put a file into a
// temporary folder, call load with an in-memory secret store, then compare the returned store, the
// file left on disk and the key ring. load does more than read: it can set a bad file aside or
// rewrite the file without its secrets, so the folder is checked after it as well. The failed-save
// tests need a good save first, since they compare the surviving file with it.
struct TempDir {
  fs::path p;
  TempDir() {
    // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
    // not a string literal.
    char t[] = "/tmp/kelvra-store-XXXXXX";
    p = mkdtemp(t);
  }
  ~TempDir() {
    std::error_code ec;
    // A test may leave the folder read-only, and remove_all couldn't empty it then. The error_code
    // overloads keep the destructor from throwing.
    fs::permissions(p, fs::perms::owner_all, ec);
    fs::remove_all(p, ec);
  }
};

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// load reads it.
void put(const fs::path& f, const std::string& s) { std::ofstream(f, std::ios::binary) << s; }
std::string get(const fs::path& f) {
  std::ifstream in(f, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compared byte for byte, so key order, indentation and the missing final newline all count. The
// failed-save tests reuse it as the content the old file must still have.
const char* kDefaultText = R"({
  "identity": {
    "name": "",
    "account_id": null,
    "email": null,
    "subscribed": false
  },
  "workspaces": [],
  "current": "",
  "seq": 0,
  "tokens": [],
  "default_token_id": null,
  "auth": {
    "token": "",
    "email": "",
    "last_ok": 0
  },
  "mail": {
    "from_name": "",
    "from_email": "",
    "smtp_host": "",
    "smtp_port": 0,
    "smtp_security": "",
    "smtp_user": "",
    "imap_host": "",
    "imap_port": 0,
    "imap_security": "",
    "imap_user": "",
    "imap_same_password": true,
    "sent_folder": "",
    "check_every": 0
  },
  "inbox": {
    "uid": 0,
    "validity": 0
  },
  "mirror_dir": null,
  "mirror_onboarded": false,
  "tour": "",
  "plugin_tours": {}
})";

}  // namespace

TEST(AppStore, DefaultStoreIsWrittenExactly) { EXPECT_EQ(AppStore{}.text(), kDefaultText); }

TEST(AppStore, UnusableFilesGiveTheDefaultAndAreKept) {
  // The entries cover broken or trailing syntax, a root that isn't an object, a byte-order mark, a
  // repeated key, wrong types, missing fields, numbers out of range and invalid UTF-8. For
  // example, 70000 is above 65535, the highest port number, and 18446744073709551615 doesn't fit a
  // signed 64-bit integer.
  const char* bad[] = {
      "",
      "{\"current\":\"ws1\"",
      "{} {}",
      "\"text\"",
      "42",
      "\xEF\xBB\xBF{}",
      R"({"current":"a","current":"b"})",
      R"({"seq":-1})",
      R"({"seq":1.5})",
      R"({"seq":"3"})",
      R"({"seq":null})",
      R"({"tokens":[{"id":"tok1"}]})",
      R"({"workspaces":[{"id":"ws1","name":"A"}]})",
      R"({"inbox":{"uid":3}})",
      R"({"auth":{"last_ok":18446744073709551615}})",
      R"({"identity":{"name":null}})",
      R"({"mail":{"smtp_port":70000}})",
      R"({"plugin_tours":{"a":1}})",
      "{\"current\":\"\xff\"}",
  };
  for (const char* text : bad) {
    // A new folder for each text, so a kept copy found below can't come from an earlier entry.
    TempDir d;
    MemorySecretStore sec;
    put(d.p / "app.json", text);
    AppStore s = AppStore::load(d.p / "app.json", sec);
    EXPECT_EQ(s.text(), kDefaultText) << text;
    bool kept = false;
    // The copy's name goes on after the prefix, so it is searched for by prefix, and its bytes
    // must equal the refused text.
    for (auto& e : fs::directory_iterator(d.p))
      if (e.path().filename().string().rfind("app.json.bad-", 0) == 0) kept = get(e.path()) == text;
    EXPECT_TRUE(kept) << "bad copy missing for " << text;
  }
}

TEST(AppStore, NullIsRefusedWhereTheTypeHasNone) {
  // Each text is paired with the key that the error must name, which is the innermost one holding
  // the null. The last entry shows that a null under mail is refused even for an unknown key.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"seq":null})", "seq"},
      {R"({"mail":null})", "mail"},
      {R"({"inbox":null})", "inbox"},
      {R"({"identity":{"subscribed":null}})", "subscribed"},
      {R"({"auth":{"email":null}})", "email"},
      {R"({"tokens":[{"id":"t","name":"n","kind":null}]})", "kind"},
      {R"({"mail":{"sent_folder":null}})", "sent_folder"},
      {R"({"mail":{"not_yet_known":null}})", "not_yet_known"},
  };
  for (const auto& [text, key] : refused) {
    try {
      AppStore::from_text(text);
      ADD_FAILURE() << text << " was read";
    } catch (const JsonError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("invalid type: null for `") + key + "`") << text;
    }
  }
  // These fields are optional, so null reads as no value. The token's "secret" key ends up in
  // pending_secret.
  AppStore s = AppStore::from_text(
      R"({"identity":{"account_id":null,"email":null},"default_token_id":null,"mirror_dir":null,"tokens":[{"id":"t","name":"n","secret":null}]})");
  EXPECT_FALSE(s.identity.email);
  EXPECT_FALSE(s.tokens.at(0).pending_secret);
  try {
    AppStore::from_text(R"({"tokens":[{"id":"t"}]})");
    ADD_FAILURE() << "a token without a name was read";
  } catch (const JsonError& e) {
    EXPECT_STREQ(e.what(), "missing field `name`");
  }
}

TEST(AppStore, MissingFileGivesDefaultWithoutBadCopy) {
  TempDir d;
  MemorySecretStore sec;
  AppStore s = AppStore::load(d.p / "app.json", sec);
  EXPECT_EQ(s.text(), kDefaultText);
  // Loading alone creates nothing, neither an app.json nor a copy set aside.
  EXPECT_TRUE(fs::is_empty(d.p));
}

TEST(AppStore, UnknownKeysDroppedKnownOnesInOrderMapSorted) {
  TempDir d;
  MemorySecretStore sec;
  // In plugin_tours the key b comes twice and the later value wins, whereas a repeated top-level
  // key makes the whole file unusable.
  put(d.p / "app.json", R"({"zzz":[1,{"x":2}],"plugin_tours":{"b":"done","a":"skipped","b":"again"},
    "identity":{"name":"Zoë","extra":true},"tokens":[{"id":"tok2","name":"gh","odd":1}],
    "workspaces":[{"id":"ws1","name":"Default","file":"workspaces/ws1.duckdb"}],"current":"ws1","seq":2})");
  AppStore s = AppStore::load(d.p / "app.json", sec);
  EXPECT_EQ(s.identity.name, "Zoë");
  ASSERT_EQ(s.tokens.size(), 1u);
  EXPECT_EQ(s.tokens[0].kind, "");
  EXPECT_EQ(s.plugin_tours.at("b"), "again");
  ASSERT_TRUE(s.save(d.p / "app.json"));
  std::string t = get(d.p / "app.json");
  EXPECT_EQ(t.find("zzz"), std::string::npos);
  EXPECT_EQ(t.find("extra"), std::string::npos);
  EXPECT_NE(t.find("\"name\": \"Zoë\""), std::string::npos);
  // The input lists b before a; the saved text has them sorted.
  EXPECT_LT(t.find("\"a\": \"skipped\""), t.find("\"b\": \"again\""));
  EXPECT_NE(t.find("\"kind\": \"\""), std::string::npos);
  EXPECT_FALSE(fs::exists(d.p / "app.json.tmp"));
  // Reads back to the same text.
  EXPECT_EQ(AppStore::from_text(t).text(), t);
}

TEST(AppStore, SecretsMoveToTheKeyRing) {
  TempDir d;
  MemorySecretStore sec;
  put(d.p / "app.json", R"({"tokens":[{"id":"tok1","name":"gh","kind":"github","secret":"ghp_abc"}],
    "auth":{"token":"sess-1","email":"a@b.c","last_ok":5}})");
  AppStore s = AppStore::load(d.p / "app.json", sec);
  // A token's key-ring user is built from the folder and the token id, while the session token is
  // kept under one fixed name.
  EXPECT_EQ(sec.get(kSecretService, kelvra::token_user(d.p, "tok1")), "ghp_abc");
  EXPECT_EQ(sec.get(kSecretService, "session-token"), "sess-1");
  // No save is called here: load itself has rewritten the file without the two secrets.
  std::string t = get(d.p / "app.json");
  EXPECT_EQ(t.find("ghp_abc"), std::string::npos);
  EXPECT_EQ(t.find("sess-1"), std::string::npos);
  EXPECT_EQ(s.auth.email, "a@b.c");
  EXPECT_FALSE(s.carried_session_token);
}

TEST(AppStore, WithoutKeyRingTokenSecretStaysAndSessionTokenLeavesTheFile) {
  TempDir d;
  MemorySecretStore sec;
  sec.set_unreachable(true);
  put(d.p / "app.json", R"({"tokens":[{"id":"tok1","name":"gh","kind":"github","secret":"ghp_abc"}],
    "auth":{"token":"sess-1","email":"","last_ok":0}})");
  AppStore s = AppStore::load(d.p / "app.json", sec);
  std::string t = get(d.p / "app.json");
  EXPECT_NE(t.find("ghp_abc"), std::string::npos);  // not lost
  EXPECT_EQ(t.find("sess-1"), std::string::npos);   // never left in clear
  // The key ring couldn't take the session token, so the store carries it in memory after it has
  // left the file.
  EXPECT_EQ(s.carried_session_token, "sess-1");
  // Next time the key ring is there, the token secret moves.
  sec.set_unreachable(false);
  // The returned store isn't needed; what counts is the effect on the key ring and the file.
  AppStore::load(d.p / "app.json", sec);
  EXPECT_EQ(sec.get(kSecretService, kelvra::token_user(d.p, "tok1")), "ghp_abc");
  EXPECT_EQ(get(d.p / "app.json").find("ghp_abc"), std::string::npos);
}

TEST(AppStore, SaveIntoReadOnlyFolderKeepsOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir d;
  AppStore s;
  ASSERT_TRUE(s.save(d.p / "app.json"));
  s.current = "ws9";
  // Read and execute still let the folder be listed and entered, but no file can be created in it.
  fs::permissions(d.p, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(s.save(d.p / "app.json"));
  fs::permissions(d.p, fs::perms::owner_all);
  EXPECT_EQ(get(d.p / "app.json"), kDefaultText);
}

TEST(AppStore, SaveFailureLeavesOldFileWhenTmpCannotBeMade) {
  TempDir d;
  AppStore s;
  ASSERT_TRUE(s.save(d.p / "app.json"));
  fs::create_directory(d.p / "app.json.tmp");  // the temporary path is taken by a folder
  s.current = "ws9";
  EXPECT_FALSE(s.save(d.p / "app.json"));
  // The default text has an empty current, so a match proves that ws9 never reached the file.
  EXPECT_EQ(get(d.p / "app.json"), kDefaultText);
}
