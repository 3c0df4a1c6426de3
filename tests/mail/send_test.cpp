// Sending on the aiosmtpd sink: the message as built, the envelope, log-ins, failures as sentences, the Sent copy.
#include <cstdlib>
#include <regex>

#include "fakes/mail/smtp_sink.hpp"
#include "mail/compose.hpp"
#include "mail/imap_session.hpp"
#include "mail/inbox_look.hpp"
#include "mail/smtp.hpp"
#include "mail_fixture.hpp"

namespace mailtest {
namespace {

// Follows outgoing mail from address parsing and composing, through the choice of transport, to
// delivery at a local SMTP sink and the filed copy on dovecot. The early tests call the mail
// functions directly; the Sending tests save an account, run the mail commands and read back what
// the sink received. Reading takes a message off the sink, which the whole suite shares, so a test
// has to collect what it sent. KELVRA_MAIL_CA names one CA file at a time, so tests using both
// servers over TLS must switch it between them.
TEST(Mailbox, OnlyOneMailboxReachesTheEnvelope) {
  struct Case {
    std::string text;
    std::string addr;  // empty: refused
  } cases[] = {
      {"bob@example.test", "bob@example.test"},
      {"Bob Smith <bob@example.test>", "bob@example.test"},
      {"bob@example.test\r\nBcc: eve@evil.test", ""},
      {"Bob <bob@example.test>, eve@evil.test", ""},
      {"friends: a@x.test, b@y.test;", ""},
      {"bob", ""},
      {"@example.test", ""},
      {"bob@", ""},
      {std::string("bob@example.test\0x", 18), ""},
      {"bob\n@example.test", ""},
  };
  // The row with a zero byte gives its length, 16 for the address plus 2, because a plain literal
  // would end at the zero and leave a valid address.
  for (const auto& c : cases) {
    auto mb = mail::read_mailbox(c.text);
    EXPECT_EQ(mb ? mb->addr : "", c.addr) << c.text;
  }
  // A run of line breaks and blanks becomes one space, so the text can't start a new header line.
  EXPECT_EQ(mail::one_line("a\r\n\r\nBcc: x\tb"), "a Bcc: x b");
}

TEST(Compose, ContentTypesAndMessageIds) {
  struct Case {
    const char *name, *type;
  } types[] = {{"Report.PDF", "application/pdf"}, {"scan.JPEG", "image/jpeg"}, {"photo.jpg", "image/jpeg"},
      {"notes.docx", "application/octet-stream"}, {"README", "application/octet-stream"}, {"csv", "text/csv"},
      {"a.svg", "image/svg+xml"}, {"x.webp", "image/webp"}};
  // Case is ignored, and a name without a dot is looked up whole: "csv" is found, "README" falls
  // back to octet-stream.
  for (const auto& t : types) EXPECT_EQ(mail::content_type_for(t.name), t.type) << t.name;
  const std::regex id(R"(^<qy\.[0-9a-f]{32}@example\.test>$)");
  EXPECT_TRUE(std::regex_match(mail::new_message_id("me@example.test"), id));
  EXPECT_NE(mail::new_message_id("me@example.test"), mail::new_message_id("me@example.test"));
  const std::string placeholder = mail::new_message_id("nobody");
  EXPECT_NE(placeholder.find("@kelvra.invalid>"), std::string::npos);
  // "<qy." and 32 hex digits make 36 characters, so this compares from the @ on. A domain of
  // blanks gets the same placeholder as an address without one.
  EXPECT_EQ(placeholder.substr(36), mail::new_message_id("x@   ").substr(36));
  // The domain starts after the first @, and later ones stay in it.
  EXPECT_NE(mail::new_message_id("a@b@c.test").find("@b@c.test>"), std::string::npos);
}

TEST(Compose, HeadersAndParts) {
  mail::MailAccount a;
  a.from_email = " me@example.test ";
  // A blank name is replaced by "Kelvra" in the From header.
  a.from_name = "  ";
  mail::Outgoing m;
  m.to = " Bob <bob@example.test> ";
  m.subject = "Invoice\r\nBcc: eve@evil.test";
  m.body = "Grüße\nline two\n";
  // Blank entries are dropped and not refused, which leaves two recipients in the envelope.
  m.cc = {"", "  ", "carol@example.test"};
  testing_support::TempDir d;
  std::ofstream(d / "Report.PDF") << "%PDF-1.4 pretend";
  std::ofstream(d / "b.csv") << "a,b\n";
  m.attach = (d / "Report.PDF").string();
  // The same file is passed twice on purpose: both copies must be attached.
  auto c = mail::compose_with(
      a, m, "<qy.1@example.test>", {{(d / "b.csv").string(), "b.csv"}, {(d / "b.csv").string(), "b.csv"}});
  EXPECT_EQ(c.from, "me@example.test");
  EXPECT_EQ(c.rcpt, (std::vector<std::string>{"bob@example.test", "carol@example.test"}));
  const std::string& b = c.bytes;
  EXPECT_NE(b.find("From: Kelvra <me@example.test>\r\n"), std::string::npos) << b;
  EXPECT_NE(b.find("Reply-To: me@example.test\r\n"), std::string::npos) << b;
  EXPECT_NE(b.find("Message-Id: <qy.1@example.test>\r\n"), std::string::npos) << b;
  // The word may remain inside the subject, but must not begin a line, where it would be a header.
  EXPECT_EQ(b.find("\r\nBcc:"), std::string::npos) << b;
  EXPECT_NE(b.find("charset=utf-8"), std::string::npos) << b;
  EXPECT_NE(b.find("application/pdf"), std::string::npos);
  EXPECT_NE(b.find("Report.PDF"), std::string::npos);
  EXPECT_NE(b.find("Date: "), std::string::npos);
  EXPECT_NE(b.find("MIME-Version: 1.0"), std::string::npos);
  size_t parts = 0;
  for (size_t at = b.find("Content-Type:"); at != std::string::npos; at = b.find("Content-Type:", at + 1)) ++parts;
  EXPECT_EQ(parts, 5u);  // the multipart, text, the file and the two workspace files
  // The body was given with bare LFs, while SMTP needs each line to end in CRLF.
  for (size_t i = 0; i < b.size(); ++i)
    if (b[i] == '\n') {
      ASSERT_TRUE(i > 0 && b[i - 1] == '\r') << "bare LF at " << i;
    }

  struct Bad {
    std::string to;
    std::vector<std::string> cc;
    std::string sentence;
  } bad[] = {{"bob", {}, "“bob” isn't a usable address."},
      {"bob@example.test", {"  nope "}, "“nope” isn't a usable address."},
      {"x@y.test\r\nBcc: eve@evil.test", {}, "“x@y.test\r\nBcc: eve@evil.test” isn't a usable address."}};
  // The sentence quotes the address trimmed, as "nope" shows, but with inner line breaks left in.
  for (const auto& x : bad) {
    mail::Outgoing o;
    o.to = x.to;
    o.cc = x.cc;
    try {
      mail::compose_with(a, o, "<i@d>", {});
      // Reached only when no error was thrown.
      ADD_FAILURE() << x.to;
    } catch (const kelvra::UserError& e) {
      EXPECT_EQ(e.what(), x.sentence);
    }
  }
  mail::Outgoing o;
  o.to = "bob@example.test";
  // This path has no file name, so the sentence falls back to "attachment.pdf".
  o.attach = "/";
  try {
    mail::compose_with(a, o, "<i@d>", {});
  } catch (const kelvra::UserError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Couldn't read the attachment “attachment.pdf”: ", 0), 0u) << e.what();
  }
}

TEST(Explain, HintsByTheirWords) {
  struct Case {
    const char *error, *host, *hint;
  } cases[] = {
      {"Login denied (535 auth failed)", "smtp.gmail.com", " Gmail needs an App Password"},
      {"Login denied (535)", "smtp.Gmail.com", " Check the username"},
      {"Bad credentials", "smtp.office365.com", " Microsoft turns off"},
      {"Bad credentials", "outlook.example", " Microsoft turns off"},
      {"Couldn't resolve host name", "x", " That server name couldn't be found."},
      {"Connection timed out after 60001 milliseconds", "x", " Nothing answered on that port."},
      {"STARTTLS not supported", "x", " The secure connection was refused."},
      {"SSL certificate problem: self-signed certificate", "x", " The secure connection was refused."},
      {"Recipient refused", "x", ""},
      // Those digits inside a port number are no 535 reply.
      {"Couldn't connect to 127.0.0.1 on port 53571: nothing there took the connection", "x", ""},
  };
  for (const auto& c : cases) {
    std::string got = mail::explain(c.error, c.host);
    std::string want_lead = std::string(c.error) + ".";
    // The error's own words come first, then a full stop, then the hint, of which the table gives
    // just the beginning.
    EXPECT_EQ(got.rfind(want_lead + c.hint, 0), 0u) << got;
    // An empty hint would match any ending, so these rows are compared whole.
    if (!*c.hint) {
      EXPECT_EQ(got, want_lead);
    }
  }
}

struct Sending : WithDovecot {
  static inline fake_mail::SmtpSink* sink = nullptr;
  // Hides the one in WithDovecot, and gtest calls just this one, so dovecot has to be started
  // explicitly.
  static void SetUpTestSuite() {
    WithDovecot::SetUpTestSuite();
    sink = new fake_mail::SmtpSink();
    if (!sink->start(std::string(KELVRA_SOURCE_DIR) + "/tests/fakes/mail/smtp_sink.py")) {
      delete sink;
      sink = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete sink;
    sink = nullptr;
    WithDovecot::TearDownTestSuite();
  }
  void SetUp() override {
    // If this skips for lack of dovecot, the lines below still run, but gtest then leaves out the
    // test body.
    WithDovecot::SetUp();
    if (!sink) {
      // Skipped only where the package is missing: a sink that is there but didn't start is a failure.
      if (std::system("python3 -c 'import aiosmtpd' 2>/dev/null") != 0)
        GTEST_SKIP() << "the SMTP sink needs Debian's python3-aiosmtpd";
      FAIL() << "the SMTP sink didn't start";
    }
    // Takes the place of dovecot's CA set by the base, so IMAP over TLS fails until a test
    // switches it back.
    setenv("KELVRA_MAIL_CA", sink->ca_file.c_str(), 1);
  }
  // Without a user there is no log-in, and no password is needed.
  Json smtp_account(const std::string& security, int port, const std::string& user = "") {
    return {{"from_email", sink->user}, {"smtp_host", "127.0.0.1"}, {"smtp_port", port}, {"smtp_security", security},
        {"smtp_user", user}};
  }
  // The umlauts make the body non-ASCII, so sending has to cope with UTF-8.
  Json message(const std::string& to = "bob@example.test") {
    return {{"to", to}, {"subject", "Hello"}, {"body", "Grüße\n"}};
  }
};

TEST_F(Sending, EachSecurityModeDelivers) {
  struct Case {
    const char* security;
    int port;
    bool login;
  } cases[] = {{"none", sink->plain, false}, {"tls", sink->tls, true}, {"starttls", sink->starttls, true},
      {"", sink->tls, false}};
  // The log-in rows use the password kept by WithDovecot::SetUp, so sink and dovecot must share
  // one. An empty security word means TLS, and a user of blanks means no log-in.
  for (const auto& c : cases) {
    set(smtp_account(c.security, c.port, c.login ? " " + sink->user + " " : "  "));
    Json r = app.ok("mail_send", {{"message", message()}});
    EXPECT_TRUE(std::regex_match(r["id"].get<std::string>(), std::regex(R"(^<qy\.[0-9a-f]{32}@example\.test>$)")));
    EXPECT_EQ(r["filing_failed"], "");
    auto got = sink->message();
    ASSERT_TRUE(got) << c.security;
    EXPECT_EQ((*got)["from"], sink->user);
    EXPECT_EQ((*got)["rcpt"], Json::array({"bob@example.test"}));
    EXPECT_EQ((*got)["auth"], c.login ? Json(sink->user) : Json(nullptr)) << c.security;
    std::string data = (*got)["data"];
    // The id in the reply must be the one in the message that was sent.
    EXPECT_NE(data.find(r["id"].get<std::string>()), std::string::npos);
    EXPECT_NE(data.find("From: Kelvra <" + sink->user + ">"), std::string::npos) << data;
  }
}

TEST_F(Sending, FailuresAreSentencesWithHints) {
  keep_password("wrong password");
  set(smtp_account("tls", sink->tls, sink->user));
  std::string e = app.err("mail_send", {{"message", message()}});
  EXPECT_NE(e.find("535"), std::string::npos) << e;
  EXPECT_NE(e.find("Check the username"), std::string::npos) << e;
  // The server's refusal is passed on, but the password must not be repeated in it.
  EXPECT_EQ(e.find("wrong password"), std::string::npos);

  // With the right password back, the next two failures can come only from the connection: first a
  // port without STARTTLS, then a certificate with no known CA.
  keep_password(sink->password);
  set(smtp_account("starttls", sink->plain, sink->user));
  e = app.err("mail_send", {{"message", message()}});
  EXPECT_NE(e.find("The secure connection was refused."), std::string::npos) << e;

  unsetenv("KELVRA_MAIL_CA");
  set(smtp_account("tls", sink->tls, sink->user));
  e = app.err("mail_send", {{"message", message()}});
  EXPECT_NE(e.find("The secure connection was refused."), std::string::npos) << e;
  // Covers all three attempts above, since none of them may leave a message behind.
  EXPECT_FALSE(sink->message(500)) << "nothing reached the sink";

  set(smtp_account("none", sink->plain, sink->user));
  set({{"from_email", sink->user}, {"smtp_host", "smtp.example.com"}, {"smtp_security", "none"}, {"smtp_user", "u"}});
  EXPECT_EQ(app.err("mail_send", {{"message", message()}}),
      "“smtp.example.com” would get your password unencrypted. Choose SSL/TLS or STARTTLS for a server outside "
      "your own network.");
  // The account still asks for plain text to an outside host, so this shows that the missing
  // password is reported first.
  app.secrets->remove("Kelvra", "mail-smtp");
  EXPECT_EQ(app.err("mail_send", {{"message", message()}}), "No password saved for the sending server.");
  set({{"from_email", sink->user}});
  EXPECT_EQ(app.err("mail_send", {{"message", message()}}), "No sending server set up yet — open Mail settings first.");
  EXPECT_EQ(app.err("mail_send", {{"message", message()}, {"x", 1}}),
      "No sending server set up yet — open Mail settings first.");
  // There is still no sending server, yet the attachment is what gets reported: ids are looked up
  // before the account is checked.
  EXPECT_EQ(
      app.err("mail_send",
          {{"message", {{"to", "bob@example.test"}, {"subject", "s"}, {"body", "b"}, {"attach_ids", {"a1-x.pdf"}}}}}),
      "There's no attachment called “a1-x.pdf”.");
}

TEST_F(Sending, TheSentCopyIsFiledOrTheReplySaysWhy) {
  Json a = smtp_account("none", sink->plain);
  a["imap_host"] = "127.0.0.1";
  a["imap_port"] = dc->tls_port;
  a["imap_user"] = dc->user;
  a["sent_folder"] = "Sent";
  set(a);
  // The IMAP side trusts dovecot's certificate; the SMTP sink is plain here.
  setenv("KELVRA_MAIL_CA", dc->ca_file.c_str(), 1);
  Json r = app.ok("mail_send", {{"message", message()}});
  EXPECT_EQ(r["filing_failed"], "");
  ASSERT_TRUE(sink->message());
  auto s = inbox::open(account());
  // UID FETCH works on the selected folder, so this has to come first.
  s->select("Sent");
  bool found = false;
  s->fetch("UID FETCH 1:* (UID RFC822 FLAGS)", [&](imap::Fetched&& f) {
    if (f.rfc822 && f.rfc822->text.find(r["id"].get<std::string>()) != std::string::npos) found = true;
  });
  EXPECT_TRUE(found);
  EXPECT_FALSE(s->uid_search("UNSEEN").size());
  s->logout();

  // A failed filing doesn't fail the send: the command succeeds and the reason travels in
  // filing_failed.
  a["sent_folder"] = "Missing";
  set(a);
  r = app.ok("mail_send", {{"message", message()}});
  EXPECT_NE(r["filing_failed"], "");
  ASSERT_TRUE(sink->message()) << "the mail went all the same";

  // The test message's three sentences.
  const std::string sentence = app.ok("mail_send_test");
  // TRYCREATE is the IMAP server's code for appending to a folder that doesn't exist.
  EXPECT_EQ(sentence.rfind(sink->user + " — but the copy didn't reach Missing: The server said: [TRYCREATE]", 0), 0u)
      << sentence;
  auto got = sink->message();
  ASSERT_TRUE(got);
  // Without a "to", the test message goes to the account's own address.
  EXPECT_EQ((*got)["rcpt"], Json::array({sink->user}));
  a["sent_folder"] = " Sent ";
  set(a);
  // Both the address and the folder name appear trimmed in the sentence.
  EXPECT_EQ(app.ok("mail_send_test", {{"to", " bob@example.test "}}), "bob@example.test, and a copy is in Sent.");
  // Takes the message off the sink, or the next check would read this one.
  ASSERT_TRUE(sink->message());
  a["sent_folder"] = "";
  set(a);
  EXPECT_EQ(app.ok("mail_send_test"), sink->user + ". No Sent folder chosen, so no copy was filed.");
  ASSERT_TRUE(sink->message());
  set({{"smtp_host", "127.0.0.1"}});
  EXPECT_EQ(app.err("mail_send_test"), "Fill in the sending address first — that's where the test goes.");
}

}  // namespace
}  // namespace mailtest

namespace mailtest {
namespace {

std::string base64(const std::string& s) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < s.size(); i += 3) {
    // Three bytes make 24 bits, cut into four groups of six. The casts matter: a negative char
    // would spread its sign bits over the other bytes.
    unsigned v = (unsigned char)s[i] << 16 | (unsigned char)s[i + 1] << 8 | (unsigned char)s[i + 2];
    for (int k = 18; k >= 0; k -= 6) out += abc[(v >> k) & 63];
  }
  // One or two bytes remain and are padded with =: "M" gives "TQ==", "Ma" gives "TWE=".
  if (i < s.size()) {
    unsigned v = (unsigned char)s[i] << 16 | (i + 1 < s.size() ? (unsigned char)s[i + 1] << 8 : 0);
    out += abc[(v >> 18) & 63];
    out += abc[(v >> 12) & 63];
    out += i + 1 < s.size() ? abc[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Lists a path once per needle found in it, so a file can appear twice. A root that can't be
// opened gives an empty list.
std::vector<std::string> files_holding(const std::filesystem::path& root, const std::vector<std::string>& needles) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    // Binary mode keeps the bytes unchanged for the search.
    std::ifstream in(it->path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const auto& n : needles)
      if (text.find(n) != std::string::npos) found.push_back(it->path().string());
  }
  return found;
}

TEST_F(Sending, ThePasswordIsNowhereButTheKeyRing) {
  // The password as typed, and in the two base64 forms of a SASL PLAIN log-in, with the first
  // field empty or holding the user. The leading zero byte is built by count because the literal
  // "\0" would convert to an empty string.
  const std::vector<std::string> needles = {sink->password,
      base64(std::string(1, '\0') + sink->user + '\0' + sink->password),
      base64(sink->user + '\0' + sink->user + '\0' + sink->password)};
  testing_support::TempDir cache{"kelvra-cache"};
  inbox::set_cache_folder_for_testing(cache.path);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Saved through the command, with output already being captured, so anything printed while
  // storing it is searched too.
  app.ok("mail_password_set", {{"which", "smtp"}, {"password", sink->password}});
  Json a = smtp_account("tls", sink->tls, sink->user);
  a["imap_host"] = "127.0.0.1";
  a["imap_port"] = dc->tls_port;
  a["imap_user"] = dc->user;
  a["sent_folder"] = "Sent";
  set(a);
  std::vector<std::string> replies;
  setenv("KELVRA_MAIL_CA", (sink->ca_file).c_str(), 1);
  // call() is used because the reply's text is wanted whether the command succeeds or fails.
  replies.push_back(app.call("mail_send", {{"message", message()}}).text);  // filing: dovecot's CA is not trusted
  replies.push_back(app.call("mail_send_test").text);
  // Lets the two IMAP commands below reach dovecot.
  setenv("KELVRA_MAIL_CA", dc->ca_file.c_str(), 1);
  replies.push_back(app.call("inbox_look").text);
  replies.push_back(app.call("mail_folders").text);
  keep_password("not it");
  replies.push_back(app.call("mail_send", {{"message", message()}}).text);
  replies.push_back(app.call("mail_secrets").text);
  replies.push_back(app.call("mail_get").text);
  std::string out = ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
  inbox::set_cache_folder_for_testing(std::nullopt);
  // Empties the sink so that no message is left for the next test.
  while (sink->message(300)) {
  }
  for (const auto& n : needles) {
    EXPECT_EQ(out.find(n), std::string::npos);
    for (const auto& r : replies) EXPECT_EQ(r.find(n), std::string::npos) << r;
  }
  // Restarting before the search includes whatever is written while closing and reopening.
  app.restart();
  EXPECT_EQ(files_holding(app.root(), needles), std::vector<std::string>{});
  EXPECT_EQ(files_holding(cache.path, needles), std::vector<std::string>{});
}

}  // namespace
}  // namespace mailtest

namespace mailtest {
namespace {

TEST_F(Sending, WorkspaceFilesGoInTheirOrder) {
  // attach_add ties files to a table row, so the row has to exist first.
  app.add_table("Invoices", {"No"}, {{"INV-1"}});
  testing_support::TempDir src;
  std::ofstream(src / "Invoice 1.pdf") << "%PDF one";
  std::ofstream(src / "notes.txt") << "two\n";
  std::ofstream(src / "extra.png") << "png";
  Json added = app.ok("attach_add", {{"table", "Invoices"}, {"row", "INV-1"},
                                        {"paths", {(src / "Invoice 1.pdf").string(), (src / "notes.txt").string()}}});
  ASSERT_EQ(added.size(), 2u);
  const std::string pdf = added[0]["id"], txt = added[1]["id"];
  set(smtp_account("none", sink->plain));
  Json m = message();
  m["attach"] = (src / "extra.png").string();
  // Neither sorted nor free of repeats, so that both the order and the second copy can be checked.
  m["attach_ids"] = {txt, pdf, txt};
  app.ok("mail_send", {{"message", m}});
  auto got = sink->message();
  ASSERT_TRUE(got);
  const std::string data = (*got)["data"];
  // The name with a space is quoted in the header and the others are not. The second search starts
  // past t1 so that it finds the repeated file.
  const size_t png = data.find("filename=extra.png"), t1 = data.find("filename=notes.txt"),
               p = data.find("filename=\"Invoice 1.pdf\""), t2 = data.find("filename=notes.txt", t1 + 1);
  ASSERT_NE(png, std::string::npos) << data;
  ASSERT_NE(p, std::string::npos) << data;
  // The file given by path goes ahead of those given by id.
  EXPECT_LT(png, t1);
  EXPECT_LT(t1, p);
  EXPECT_LT(p, t2);
  // Needed besides the comparison above, because npos is the largest size_t and would pass it.
  EXPECT_NE(t2, std::string::npos);

  const auto folder = app.account() / "workspaces";
  // Stored files are named by their id. Deleting just the file leaves its record, from which the
  // sentence still gets the name "Invoice 1.pdf".
  for (auto& e : std::filesystem::recursive_directory_iterator(folder))
    if (e.path().filename() == pdf) std::filesystem::remove(e.path());
  std::string e = app.err(
      "mail_send", {{"message", {{"to", "bob@example.test"}, {"subject", "s"}, {"body", "b"}, {"attach_ids", {pdf}}}}});
  EXPECT_EQ(e.rfind("“Invoice 1.pdf” is recorded but isn't in ", 0), 0u) << e;
  EXPECT_NE(e.find("Attached files any more, so nothing was sent."), std::string::npos) << e;
  // One missing file stops the whole message, not just that attachment.
  EXPECT_FALSE(sink->message(500));
}

}  // namespace
}  // namespace mailtest

namespace mailtest {
namespace {

TEST_F(MailApp, TransportFromTheSavedAccount) {
  struct Case {
    const char* security;
    int port;
    const char* url;
    bool starttls;
  } cases[] = {{"starttls", 0, "smtp://127.0.0.1:465", true}, {"STARTTLS", 587, "smtps://127.0.0.1:587", false},
      {"none", 25, "smtp://127.0.0.1:25", false}, {"", 0, "smtps://127.0.0.1:465", false},
      {"tls ", 465, "smtps://127.0.0.1:465", false}};
  for (const auto& c : cases) {
    mail::MailAccount a;
    a.smtp_host = " 127.0.0.1 ";
    a.smtp_port = uint16_t(c.port);
    a.smtp_security = c.security;
    a.smtp_user = "   ";  // blank: no log-in, no password needed
    auto t = mail::transport(a);
    EXPECT_EQ(t.url, c.url) << c.security;
    EXPECT_EQ(t.starttls, c.starttls) << c.security;
    EXPECT_EQ(t.user, "");
  }
  mail::MailAccount a;
  // The host is placed in a URL, where a slash would end it and begin a path, so such a name is
  // refused.
  a.smtp_host = "smtp.example.test/../x";
  EXPECT_THROW(mail::transport(a), kelvra::UserError);
}

}  // namespace
}  // namespace mailtest
