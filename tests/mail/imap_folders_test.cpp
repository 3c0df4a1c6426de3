// Opening the incoming server's session, its folder list and likely Sent folder, on a real dovecot.
#include "mail/imap_session.hpp"
#include "mail_fixture.hpp"

namespace mailtest {
namespace {

// Covers picking a likely Sent folder by name, the sentences mail_folders answers with, and filing
// a sent copy over IMAP. The name ranking needs no server, while the dovecot tests save an account
// with set() and then go through the mail_folders command or account(), both of which read the
// saved settings. A changed Json therefore has no effect until set() is called again.
TEST(LikelySent, RanksNamesByTheirLeaf) {
  struct Case {
    std::vector<std::string> names;
    // Empty means no name qualified, since value_or turns nullopt into the same text.
    std::string want;
  } cases[] = {
      {{"Drafts", "Sent Items", "INBOX.Sent", "Archive"}, "INBOX.Sent"},
      {{"INBOX/Sent", "Sent"}, "Sent"},
      {{"Sent Items", "Sent Mail"}, "Sent Mail"},
      {{"INBOX", "Junk", "Trash"}, ""},
      {{"Unsent", "Sent-2019"}, "Sent-2019"},
      {{"Unsent"}, "Unsent"},
      {{"Trash/Sent", "[Gmail]/Sent Mail"}, "Trash/Sent"},
      {{"INBOX.Drafts", "INBOX.Trash"}, ""},
      {{"sent", "Sent"}, "sent"},
  };
  for (const auto& c : cases) EXPECT_EQ(inbox::likely_sent(c.names).value_or(""), c.want) << c.names[0];
  // Names resembling Sent come first, best match leading, and the others follow alphabetically, so
  // Archive overtakes Drafts.
  EXPECT_EQ(inbox::sorted_folders({"Drafts", "Sent Items", "INBOX.Sent", "Archive"}),
      (std::vector<std::string>{"INBOX.Sent", "Sent Items", "Archive", "Drafts"}));
}

TEST_F(MailApp, SessionSentencesBeforeAnyConnection) {
  // Each step mends the problem just reported, which brings up the next check: host, then
  // password, then encryption, then the connection.
  EXPECT_EQ(app.err("mail_folders"), "No incoming server set up yet — fill in the IMAP part of Mail settings.");
  set({{"imap_host", "127.0.0.1"}});
  EXPECT_EQ(app.err("mail_folders"), "No password saved for reading mail. Open Mail settings and enter it.");
  keep_password("pw", "imap");  // imap_same_password is true: the SMTP one is wanted
  EXPECT_EQ(app.err("mail_folders"), "No password saved for reading mail. Open Mail settings and enter it.");
  keep_password("pw");
  set({{"imap_host", "mail.example.com"}, {"imap_security", "none"}, {"imap_port", 143}});
  EXPECT_EQ(app.err("mail_folders"),
      "“mail.example.com” would get your password unencrypted. Choose SSL/TLS or STARTTLS for a server outside "
      "your own network.");
  // Port 0 means 993 whatever the security; nothing listens there on loopback in tests.
  set({{"imap_host", "127.0.0.1"}, {"imap_security", "none"}});
  std::string e = app.err("mail_folders");
  // rfind with position 0 is a prefix test, as the reason after the port varies.
  EXPECT_EQ(e.rfind("Couldn't reach 127.0.0.1:993. ", 0), 0u) << e;
  // Nothing to file: no server needed.
  mail::MailAccount blank;
  // A folder of nothing but spaces counts as none chosen, and nullopt means there is no failure to
  // report.
  blank.sent_folder = "   ";
  EXPECT_EQ(inbox::file_in_sent(blank, "x"), std::nullopt);
}

TEST_F(WithDovecot, FoldersOverEachSecurity) {
  for (const char* security : {"tls", "starttls", "none", "TLS-typo"}) {
    Json a = imap_account(security);
    // imap_account gives the plain port for any word but "tls", so the TLS port has to be put in
    // here.
    if (std::string(security) == "TLS-typo") a["imap_port"] = dc->tls_port;  // any other word is TLS
    set(a);
    Json f = app.ok("mail_folders");
    EXPECT_EQ(f, (Json{{"folders", {"Sent", "Drafts", "INBOX"}}, {"likely_sent", "Sent"}})) << security;
  }
}

TEST_F(WithDovecot, AnUntrustedCertificateIsNoSession) {
  // SetUp pointed this variable at dovecot's CA, without which its certificate can't be verified.
  unsetenv("KELVRA_MAIL_CA");
  set(imap_account("tls"));
  std::string e = app.err("mail_folders");
  EXPECT_EQ(e.rfind("Couldn't reach 127.0.0.1:" + std::to_string(dc->tls_port) + ". ", 0), 0u) << e;
  EXPECT_NE(e.find("certificate"), std::string::npos) << e;
}

TEST_F(WithDovecot, ARefusedLogInSaysWhatToCheck) {
  keep_password("wrong");
  set(imap_account());
  std::string e = app.err("mail_folders");
  EXPECT_NE(e.find("Most hosts want the full email address as the username; Gmail and Microsoft need an App Password "
                   "rather than your normal one."),
      std::string::npos)
      << e;
  EXPECT_EQ(e.find("wrong"), std::string::npos);
  keep_password(dc->password);
  Json a = imap_account();
  // Log-in works only if imap_user is preferred to this address, which dovecot doesn't know.
  a["from_email"] = "someone.else@example.test";
  a["imap_user"] = "  " + dc->user + " ";  // trimmed when used
  set(a);
  EXPECT_EQ(app.ok("mail_folders")["likely_sent"], "Sent");
}

TEST_F(WithDovecot, NoStartTlsOnTheServerSendsNothing) {
  fake_mail::Dovecot bare;
  if (!bare.start(false)) GTEST_SKIP() << "second dovecot did not start";
  Json a = imap_account("starttls");
  a["imap_port"] = bare.plain_port;
  set(a);
  std::string e = app.err("mail_folders");
  EXPECT_EQ(e.rfind("Couldn't reach 127.0.0.1:" + std::to_string(bare.plain_port) + ". ", 0), 0u) << e;
  EXPECT_NE(e.find("STARTTLS"), std::string::npos) << e;
  // The name would show in the server's log had the client gone on in plain text.
  EXPECT_EQ(bare.log().find(dc->user), std::string::npos);  // no log-in reached it
}

TEST_F(WithDovecot, FilingPutsASeenCopyInTheFolder) {
  Json a = imap_account();
  a["sent_folder"] = " Sent ";
  set(a);
  const std::string msg = "From: ann@example.test\r\nSubject: filed\r\n\r\nhello\r\n";
  EXPECT_EQ(inbox::file_in_sent(account(), msg), std::nullopt);
  a["sent_folder"] = "No Such Folder";
  set(a);
  // A missing folder comes back as a sentence, not as an exception.
  auto failed = inbox::file_in_sent(account(), msg);
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->empty());
  // Sent as it stands, the line break would end the APPEND command and start a second one.
  a["sent_folder"] = "Sent\r\nA9 DELETE INBOX";
  set(a);
  failed = inbox::file_in_sent(account(), msg);
  ASSERT_TRUE(failed);
  EXPECT_NE(failed->find("line break"), std::string::npos) << *failed;
  // The copy is there, seen.
  auto s = inbox::open(account());
  auto sel = s->select("Sent");
  // One copy from three attempts; this count relies on no other test in this suite filing into the
  // same user's Sent.
  EXPECT_EQ(sel.exists, 1u);
  std::vector<uint32_t> seen = s->uid_search("SEEN");
  EXPECT_EQ(seen.size(), 1u);
  s->logout();
}

}  // namespace
}  // namespace mailtest
