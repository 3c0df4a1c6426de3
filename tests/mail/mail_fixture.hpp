// A test application with an in-memory key ring and a mail account pointed at loopback servers.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes/mail/dovecot.hpp"
#include "platform/secrets/secret_store.hpp"
#include "support/test_app.hpp"

namespace mailtest {

using kelvra::Json;

// Gives mail tests an application whose secrets come from a test store, and on top of that a
// dovecot shared by the tests of a suite. Derived fixtures must call the base SetUp first, as it
// installs the secrets that keep_password fills.
struct MailApp : ::testing::Test {
  testing_support::TestApp app;
  void SetUp() override { kelvra::set_secrets_for_testing(app.secrets); }
  void TearDown() override {
    kelvra::set_secrets_for_testing(nullptr);
    unsetenv("KELVRA_MAIL_CA");
  }
  void keep_password(const std::string& pw, const std::string& which = "smtp") {
    app.secrets->set("Kelvra", which == "imap" ? "mail-imap" : "mail-smtp", pw);
  }
  // Replaces the whole account: fields left out return to their defaults.
  Json set(Json account) { return app.ok("mail_set", {{"account", std::move(account)}}); }
  mail::MailAccount account() { return kelvra::read_as<mail::MailAccount>(app.ok("mail_get")); }
};

// One dovecot for the whole suite.
struct WithDovecot : MailApp {
  // Stays null when the server didn't start, and SetUp then skips the test.
  static inline fake_mail::Dovecot* dc = nullptr;
  static void SetUpTestSuite() {
    dc = new fake_mail::Dovecot();
    if (!dc->start()) {
      delete dc;
      dc = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete dc;
    dc = nullptr;
  }
  void SetUp() override {
    MailApp::SetUp();
    if (!dc) GTEST_SKIP() << "dovecot needs root and the dovecot-imapd package";
    setenv("KELVRA_MAIL_CA", dc->ca_file.c_str(), 1);
    keep_password(dc->password);
  }
  // The spaces round the host are deliberate, so connecting also shows it gets trimmed.
  Json imap_account(const std::string& security = "tls") {
    return {{"from_email", dc->user}, {"imap_host", " 127.0.0.1 "},
        {"imap_port", security == "tls" ? dc->tls_port : dc->plain_port}, {"imap_security", security}};
  }
};

}  // namespace mailtest
