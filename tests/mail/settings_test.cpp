// Mail settings: the record's reading and defaults, the kept passwords, the usual ports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/secrets/secret_store.hpp"
#include "support/test_app.hpp"

namespace {

using kelvra::Json;

// The thirteen fields in the order the reply must list them. The first test compares by position
// and length, so a new field has to be added here at its own place, not at the end.
const char* const kKeys[] = {"from_name", "from_email", "smtp_host", "smtp_port", "smtp_security", "smtp_user",
    "imap_host", "imap_port", "imap_security", "imap_user", "imap_same_password", "sent_folder", "check_every"};

// Reads raw bytes. A file that can't be opened gives an empty string instead of an error.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets a new TestApp. Its in-test secret store replaces the one the commands use, and
// TearDown takes it out again while `app` still exists, so the next test doesn't inherit it.
struct MailSettings : ::testing::Test {
  testing_support::TestApp app;
  void SetUp() override { kelvra::set_secrets_for_testing(app.secrets); }
  void TearDown() override { kelvra::set_secrets_for_testing(nullptr); }
};

TEST_F(MailSettings, NeverSavedGivesTheDefaultsInOrder) {
  Json m = app.ok("mail_get");
  std::vector<std::string> keys;
  for (auto it = m.begin(); it != m.end(); ++it) keys.push_back(it.key());
  // Vector equality checks the order and the count of keys as well as their names.
  EXPECT_EQ(keys, std::vector<std::string>(std::begin(kKeys), std::end(kKeys)));
  EXPECT_EQ(m["smtp_port"], 0);
  EXPECT_EQ(m["imap_port"], 0);
  EXPECT_EQ(m["check_every"], 0);
  EXPECT_EQ(m["imap_same_password"], true);
  EXPECT_EQ(m["sent_folder"], "");
}

TEST_F(MailSettings, SetKeepsWhatWasSentAndFillsTheRest) {
  Json got = app.ok("mail_set", {{"account", {{"from_email", "  me@example.test "}, {"extra", 1}}}});
  EXPECT_EQ(got["from_email"], "  me@example.test ");  // blanks kept, never trimmed on save
  EXPECT_FALSE(got.contains("extra"));
  EXPECT_EQ(got["imap_same_password"], true);
  // The reply and the file are checked separately: an unknown key could be dropped from one and
  // still reach the other.
  std::string file = slurp(app.account() / "app.json");
  EXPECT_EQ(file.find("extra"), std::string::npos);
  // After a restart the address has to come from what was saved, blanks included.
  app.restart();
  EXPECT_EQ(app.ok("mail_get")["from_email"], "  me@example.test ");
}

TEST_F(MailSettings, UnreadableRecordsChangeNothing) {
  app.ok("mail_set", {{"account", {{"smtp_host", "kept.example.test"}}}});
  // Ports above 65535 or below 0, a string for a boolean, a null, and records that aren't objects.
  // An array is refused here even though the stored file may hold one, as the next test shows.
  for (const Json& bad : {Json{{"smtp_port", 70000}}, Json{{"smtp_port", -1}}, Json{{"imap_same_password", "yes"}},
           Json{{"from_name", nullptr}}, Json::array({"a"}), Json("text")}) {
    auto o = app.call("mail_set", {{"account", bad}});
    EXPECT_FALSE(o.ok) << bad.dump();
  }
  // The host saved before the six refused calls must still be there, so a refusal may not write
  // part of a record.
  EXPECT_EQ(app.ok("mail_get")["smtp_host"], "kept.example.test");
}

TEST_F(MailSettings, StoredArrayFormReadsInFieldOrderAndNullIsRefused) {
  auto file = app.account() / "app.json";
  // The file is edited only while the app is stopped, so that start() reads the planted record.
  app.stop();
  Json j = Json::parse(slurp(file));
  // Five values fill the first five names of kKeys, from_name to smtp_security. The other eight
  // fields are absent and take their defaults.
  j["mail"] = Json::array({"Ann", "ann@example.test", "smtp.example.test", 587, "starttls"});
  // The unnamed stream closes at the end of this statement, so the text is on disk before the app
  // starts.
  std::ofstream(file) << j.dump();
  app.start();
  Json m = app.ok("mail_get");
  EXPECT_EQ(m["from_name"], "Ann");
  EXPECT_EQ(m["smtp_port"], 587);
  EXPECT_EQ(m["smtp_security"], "starttls");
  EXPECT_EQ(m["imap_same_password"], true);  // past the array's end: the default

  // Null is refused in the array form, in a known field and even under an unknown key. A missing
  // value takes a default, but a null one doesn't.
  EXPECT_THROW(kelvra::AppStore::from_text(R"({"mail":["Ann",null]})"), kelvra::JsonError);
  EXPECT_THROW(kelvra::AppStore::from_text(R"({"mail":{"from_name":null}})"), kelvra::JsonError);
  EXPECT_THROW(kelvra::AppStore::from_text(R"({"mail":{"later_key":null}})"), kelvra::JsonError);
}

TEST_F(MailSettings, PasswordsGoToTheirEntriesOnly) {
  // Only the exact text "imap" selects the mail-imap entry. Other text, "IMAP" included, falls to
  // mail-smtp.
  struct Case {
    std::string which, user;
  } cases[] = {{"imap", "mail-imap"}, {"smtp", "mail-smtp"}, {"IMAP", "mail-smtp"}, {"other", "mail-smtp"}};
  for (const auto& c : cases) {
    // Both entries are cleared on each pass. Otherwise the "IMAP" case could pass on the password
    // the "smtp" case left behind. The last pass leaves just the SMTP entry, which the check after
    // the loop relies on.
    app.secrets->remove("Kelvra", "mail-smtp");
    app.secrets->remove("Kelvra", "mail-imap");
    EXPECT_EQ(app.ok("mail_password_set", {{"which", c.which}, {"password", " pw with blanks "}}), nullptr);
    EXPECT_EQ(app.secrets->get("Kelvra", c.user), " pw with blanks ") << c.which;
  }
  // Only SMTP kept: imap false, whatever imap_same_password says.
  EXPECT_EQ(app.ok("mail_secrets"), (Json{{"smtp", true}, {"imap", false}}));
  // Setting an empty password removes the kept one, and mail_secrets then reports false.
  EXPECT_EQ(app.ok("mail_password_set", {{"which", "smtp"}, {"password", ""}}), nullptr);
  EXPECT_EQ(app.ok("mail_password_set", {{"which", "imap"}, {"password", ""}}), nullptr);  // nothing kept: still fine
  EXPECT_EQ(app.ok("mail_secrets"), (Json{{"smtp", false}, {"imap", false}}));
  // The search text leaves out the outer blanks, so a trimmed copy of the password would be found
  // too.
  std::string reply = app.ok("mail_get").dump();
  EXPECT_EQ(reply.find("pw with blanks"), std::string::npos);
  EXPECT_EQ(slurp(app.account() / "app.json").find("pw with blanks"), std::string::npos);
}

TEST_F(MailSettings, AKeyRingThatIsNotThereIsSaidPlainly) {
  app.secrets->set_unreachable(true);
  EXPECT_EQ(app.err("mail_password_set", {{"which", "smtp"}, {"password", "pw"}}),
      "This machine has no secure store available, so a password can't be kept safely.");
  // Clearing a password is refused as well when the store can't be reached, unlike clearing an
  // entry that was never kept.
  EXPECT_EQ(app.err("mail_password_set", {{"which", "smtp"}, {"password", ""}}),
      "This machine has no secure store available, so a password can't be kept safely.");
  // Reading and forgetting still succeed without a store: both passwords count as not kept.
  EXPECT_EQ(app.ok("mail_secrets"), (Json{{"smtp", false}, {"imap", false}}));
  EXPECT_EQ(app.ok("mail_forget"), nullptr);
}

TEST_F(MailSettings, ForgetResetsTheRecordAndKeepsTheInboxMark) {
  // Each value differs from its default, so the reset can be seen.
  app.ok("mail_set", {{"account", {{"sent_folder", "Sent"}, {"check_every", 15}, {"imap_same_password", false}}}});
  app.ok("mail_password_set", {{"which", "smtp"}, {"password", "a"}});
  app.ok("mail_password_set", {{"which", "imap"}, {"password", "b"}});
  // The lock lasts only for this statement, so the store is free again when mail_forget needs it.
  app.state->store.lock()->inbox = {42, 7};
  EXPECT_EQ(app.ok("mail_forget"), nullptr);
  Json m = app.ok("mail_get");
  EXPECT_EQ(m["sent_folder"], "");
  EXPECT_EQ(m["check_every"], 0);
  EXPECT_EQ(m["imap_same_password"], true);
  EXPECT_EQ(app.ok("mail_secrets"), (Json{{"smtp", false}, {"imap", false}}));
  // The restart shows that the inbox mark survives in the saved state and not just in memory.
  app.restart();
  EXPECT_EQ(app.state->store.lock()->inbox.uid, 42u);
}

TEST_F(MailSettings, PoisonedStoreIsBusy) {
  // Leaving the scope by an exception while the lock is held is what poisons the store.
  try {
    auto l = app.state->store.lock();
    throw std::logic_error("fault");
  } catch (const std::logic_error&) {
  }
  for (const char* cmd : {"mail_get", "mail_forget"}) EXPECT_EQ(app.err(cmd), "Storage is busy — try again.");
  EXPECT_EQ(app.err("mail_set", {{"account", Json::object()}}), "Storage is busy — try again.");
  app.state->store.clear_poison();
}

TEST(MailDefaultPort, Table) {
  testing_support::TestApp app;
  // Matching is exact. "imap" gives 993 for "tls" and otherwise 143, so "TLS" gives 143. Another
  // protocol is treated as SMTP: 25 for "none", 587 for "starttls", otherwise 465, which is why
  // "IMAP" with "tls" gives 465.
  struct Case {
    const char *protocol, *security;
    int port;
  } cases[] = {{"imap", "tls", 993}, {"imap", "starttls", 143}, {"imap", "none", 143}, {"imap", "", 143},
      {"smtp", "none", 25}, {"smtp", "starttls", 587}, {"smtp", "tls", 465}, {"smtp", "", 465}, {"IMAP", "tls", 465},
      {"imap", "TLS", 143}};
  for (const auto& c : cases)
    EXPECT_EQ(app.ok("mail_default_port", {{"protocol", c.protocol}, {"security", c.security}}), c.port)
        << c.protocol << " " << c.security;
}

// A real gnome-keyring (with-keyring.sh), or a bus where no Secret Service answers.
TEST(MailRealKeyRing, PasswordsLiveInTheKeyRing) {
  testing_support::TestApp app;
  auto real = std::make_shared<kelvra::LibsecretStore>();
  // This test doesn't use the fixture, so it sets the store and resets it itself.
  kelvra::set_secrets_for_testing(real);
  if (std::getenv("KELVRA_TEST_KEYRING")) {
    EXPECT_EQ(app.ok("mail_password_set", {{"which", "smtp"}, {"password", " real pw "}}), nullptr);
    EXPECT_EQ(real->get("Kelvra", "mail-smtp"), " real pw ");
    EXPECT_EQ(app.ok("mail_secrets"), (Json{{"smtp", true}, {"imap", false}}));
    app.ok("mail_forget");
    // Forgetting must delete the entry from the real key ring, not only reset the record.
    EXPECT_EQ(real->get("Kelvra", "mail-smtp"), std::nullopt);
  } else if (std::getenv("KELVRA_TEST_BUS_ONLY")) {
    EXPECT_EQ(app.err("mail_password_set", {{"which", "smtp"}, {"password", "pw"}}),
        "This machine has no secure store available, so a password can't be kept safely.");
    EXPECT_EQ(app.ok("mail_secrets"), (Json{{"smtp", false}, {"imap", false}}));
  } else {
    // GTEST_SKIP returns from the test, so the reset at the end wouldn't be reached from here.
    kelvra::set_secrets_for_testing(nullptr);
    GTEST_SKIP() << "runs under the key-ring wrappers";
  }
  kelvra::set_secrets_for_testing(nullptr);
}

}  // namespace
