// Mail against loopback servers that misbehave: a mailbox of huge messages in bounded memory, SMTP failures in
// words, and sentences that stay whole around a NUL.
#include <algorithm>
#include <fstream>

#include "mail/imap_session.hpp"
#include "mail/inbox_look.hpp"
#include "mail/smtp.hpp"
#include "mail/understand.hpp"
#include "mail_fixture.hpp"
#include "platform/imap/client.hpp"
#include "support/hostile_server.hpp"
#include "support/memory_watch.hpp"

namespace mailtest {
namespace {

using testing_support::Hostile;

// Answers LOGIN, SELECT, LOGOUT and anything else with OK; FETCH goes to `on_fetch` with the command's tag.
std::function<void(Hostile&, int)> imap_server(
    uint32_t exists, std::function<void(Hostile&, int, const std::string&)> on_fetch) {
  return [exists, on_fetch](Hostile& h, int c) {
    Hostile::say(c, "* OK ready\r\n");
    for (std::string l; !(l = h.hear(c)).empty();) {
      const std::string t = Hostile::tag(l);
      if (l.find("FETCH") != std::string::npos) {
        on_fetch(h, c, t);
        continue;
      }
      if (l.find("SELECT") != std::string::npos)
        Hostile::say(c, "* " + std::to_string(exists) + " EXISTS\r\n* OK [UIDVALIDITY 7] v\r\n");
      if (l.find("LOGOUT") != std::string::npos) Hostile::say(c, "* BYE\r\n");
      Hostile::say(c, t + " OK done\r\n");
    }
  };
}

struct HostileMail : MailApp {
  testing_support::TempDir cache{"kelvra-cache"};
  void SetUp() override {
    MailApp::SetUp();
    keep_password("pw");
    inbox::set_cache_folder_for_testing(cache.path);
  }
  void TearDown() override {
    inbox::set_cache_folder_for_testing(std::nullopt);
    MailApp::TearDown();
  }
  void imap_at(int port, const std::string& sent = "") {
    set({{"from_email", "me@example.test"}, {"imap_host", "127.0.0.1"}, {"imap_port", port}, {"imap_security", "none"},
        {"sent_folder", sent}});
  }
};

// Ten messages of 60 MB each took a look past 3.5 GB. The look holds a bounded total: what does not fit waits for
// the next look, which starts after the last message shown.
TEST_F(HostileMail, AMailboxOfHugeMessagesIsLookedAtInBoundedMemory) {
  constexpr size_t kBody = size_t(60) << 20;
  Hostile h(imap_server(10, [](Hostile&, int c, const std::string& t) {
    const std::string chunk(1 << 20, 'x');
    for (int i = 1; i <= 10; ++i) {
      const std::string head = "Subject: big " + std::to_string(i) + "\r\n\r\n";
      Hostile::say(c, "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) + " RFC822 {" +
                          std::to_string(head.size() + kBody) + "}\r\n" + head);
      for (size_t sent = 0; sent < kBody; sent += chunk.size())
        if (!Hostile::say(c, chunk)) return;
      Hostile::say(c, " FLAGS (\\Seen))\r\n");
    }
    Hostile::say(c, t + " OK done\r\n");
  }));
  imap_at(h.port);
  const auto run = testing_support::run_watched(
      [&] {
        auto out = app.call("inbox_look");
        if (!out.ok) return "error: " + out.text;
        size_t shown = 0;
        for (size_t at = out.text.find("\"uid\":"); at != std::string::npos; at = out.text.find("\"uid\":", at + 1))
          ++shown;
        const bool more = out.text.find("\"more_waiting\":true") != std::string::npos;
        return std::to_string(shown) + " shown, more " + (more ? "waiting" : "none") + ", mark " +
               std::to_string(app.state->store.lock()->inbox.uid);
      },
      2048);
  EXPECT_FALSE(run.killed);
  // Two messages of 60 MB, each text kept with and without the quoted reply, fill the look.
  EXPECT_EQ(run.answer, "2 shown, more waiting, mark 2");
  EXPECT_LT(run.peak_mib, 1400);
}

TEST_F(HostileMail, ASentFolderIsSentInModifiedUtf7AndANulNeverCutsTheSentence) {
  Hostile h(imap_server(0, [](Hostile&, int, const std::string&) {}));
  imap_at(h.port, "Envoyés");
  EXPECT_EQ(inbox::file_in_sent(account(), "Subject: x\r\n\r\nx\r\n"), std::nullopt);
  EXPECT_NE(h.received.find("APPEND \"Envoy&AOk-s\" (\\Seen)"), std::string::npos) << h.received;
  imap_at(h.port, std::string("Se\0nt", 5));
  EXPECT_EQ(inbox::file_in_sent(account(), "x"),
      "“Se\u2400nt” can't be a folder name: it holds a line break or a control character.");
  // The address quoted in a refusal keeps what follows its NUL.
  set({{"from_email", "me@example.test"}, {"smtp_host", "127.0.0.1"}});
  EXPECT_EQ(app.err("mail_send",
                {{"message", {{"to", std::string("ada@example.com\0", 16)}, {"subject", "s"}, {"body", "b"}}}}),
      "“ada@example.com\u2400” isn't a usable address.");
}

// libcurl's own words ("Failed to connect to 127.0.0.1 port 1 after 0 ms", "Operation timed out after 60000
// milliseconds with 0 bytes received") become sentences that still choose the hint.
TEST_F(HostileMail, SmtpFailuresAreSaidInWords) {
  int closed = 0;
  {
    Hostile gone([](Hostile&, int) {});
    closed = gone.port;
  }
  Hostile silent([](Hostile& s, int c) { s.wait_close(c); });
  mail::set_smtp_wait_for_testing(2);
  struct Case {
    int port;
    std::string said;
  } cases[] = {
      {closed,
          "Couldn't connect to 127.0.0.1 on port " + std::to_string(closed) + ": nothing there took the connection."},
      {silent.port, "127.0.0.1 took the connection on port " + std::to_string(silent.port) +
                        " but stopped answering, so the send timed out. Nothing answered on that port. Check the port "
                        "and the security setting go together — 465 is SSL/TLS, 587 is STARTTLS."},
  };
  for (const auto& c : cases) {
    set({{"from_email", "me@example.test"}, {"smtp_host", "127.0.0.1"}, {"smtp_port", c.port},
        {"smtp_security", "none"}});
    EXPECT_EQ(app.err("mail_send_test"), c.said);
  }
  mail::set_smtp_wait_for_testing(0);
}

// Two parts whose names clean to the same file are both kept.
TEST(SameNamedAttachments, AreKeptSideBySide) {
  testing_support::TempDir dir{"kelvra-mail"};
  auto part = [](const std::string& name, const std::string& text) {
    return "--B\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\n\r\n" + text + "\r\n";
  };
  const std::string raw =
      "From: a@example.test\r\nSubject: two\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n" +
      part("report.pdf", "one") + part("x/report.pdf", "two") + part("report?.pdf", "three") +
      part("report.pdf", "four") + "--B--\r\n";
  const inbox::Incoming m = inbox::understand_into(4, raw, dir.path);
  std::vector<std::string> names;
  for (const auto& a : m.attachments) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"report.pdf", "report (2).pdf", "report_.pdf", "report (3).pdf"}));
  const std::vector<std::string> texts = {"one", "two", "three", "four"};
  for (size_t i = 0; i < names.size(); ++i) {
    std::ifstream in(dir.path / "4" / names[i]);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), texts[i]) << names[i];
  }
  inbox::Attached first;
  first.name = std::string(116, 'n') + ".pdf";
  EXPECT_EQ(inbox::unique_name(first.name, {first}), std::string(112, 'n') + " (2).pdf");
}

}  // namespace
}  // namespace mailtest
