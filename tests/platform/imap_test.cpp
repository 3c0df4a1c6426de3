// The IMAP client against a loopback server that misbehaves on purpose: each case ends within its time-out
// with a description, reading nothing like what the server claims.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/imap/client.hpp"
#include "support/hostile_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using testing_support::Hostile;

// Plays scripted IMAP conversations from a loopback server and checks how the client session ends
// or what it returns. Each test gives Hostile a function that talks to the connected client, then
// opens a session on its port and runs commands such as select, fetch or append. The server keeps
// what it hears in received, which lets tests prove that something was never sent. The time-outs
// are set outside any session, so they must be in place before a session opens and be put back
// afterwards.
struct ImapHostile : ::testing::Test {
  // Short enough to keep the run quick, long enough that a loaded machine never trips a good exchange.
  void SetUp() override { imap::set_timeouts_for_testing({5000, 5000, 10000}); }
  // gtest runs this even after a fatal failure in the test, so shortened or raised time-outs do
  // not leak into later tests.
  void TearDown() override { imap::set_timeouts_for_testing({}); }
  imap::Options plain(int port, imap::Security s = imap::Security::Plain) {
    imap::Options o;
    o.host = "127.0.0.1";
    o.port = uint16_t(port);
    o.security = s;
    return o;
  }
};

// Greets, logs in and selects, then hands FETCH to `on_fetch`.
std::function<void(Hostile&, int)> up_to_fetch(std::function<void(Hostile&, int, const std::string&)> on_fetch) {
  // Any command before FETCH is answered with its own tag and OK, so log-in and select succeed
  // without scripts of their own. The callback is captured by copy because the returned function
  // outlives this call. An empty read ends the conversation.
  return [on_fetch](Hostile& h, int c) {
    Hostile::say(c, "* OK ready\r\n");
    for (;;) {
      std::string l = h.hear(c);
      if (l.empty()) return;
      std::string t = Hostile::tag(l);
      if (l.find("FETCH") != std::string::npos) return on_fetch(h, c, t);
      Hostile::say(c, t + " OK done\r\n");
    }
  };
}

// Silence ends with the idle wait; a greeting that drips a byte at a time would reset it for ever, so the whole
// greeting has a deadline of its own (twice the idle wait), and so has each whole answer (the command's).
TEST_F(ImapHostile, ASilentOrDrippingServerEndsInTime) {
  struct Case {
    std::function<void(Hostile&, int)> greet;
    const char* said;
  } cases[] = {
      {[](Hostile& s, int c) { s.wait_close(c); }, "stopped answering"},
      {[](Hostile& s, int c) { s.drip(c, "* OK still greeting", 300); }, "took too long"},
  };
  for (const auto& g : cases) {
    Hostile h(g.greet);
    auto t0 = Clock::now();
    try {
      imap::Session::open(plain(h.port));
      FAIL() << "opened";
    } catch (const imap::Error& e) {
      EXPECT_EQ(e.kind, imap::Error::Kind::Connect);
      EXPECT_NE(std::string(e.what()).find(g.said), std::string::npos) << e.what();
    }
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(20));
  }
  // Here the greeting is good, so the session opens, and only the answer to SELECT drips. The
  // failure must therefore be Broken, not Connect as in the cases above. The dripped line is
  // untagged and could not complete the command even if it arrived whole.
  Hostile h([](Hostile& s, int c) {
    Hostile::say(c, "* OK ready\r\n");
    s.hear(c);
    s.drip(c, "* 3 EXISTS\r\n", 300);
  });
  auto ses = imap::Session::open(plain(h.port));
  auto t0 = Clock::now();
  try {
    ses->select("INBOX");
    FAIL() << "selected";
  } catch (const imap::Error& e) {
    EXPECT_EQ(e.kind, imap::Error::Kind::Broken);
    EXPECT_NE(std::string(e.what()).find("took too long"), std::string::npos) << e.what();
  }
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(25));
}

TEST(ImapNames, FolderNamesGoInModifiedUtf7) {
  // Text outside ASCII becomes base64 of its UTF-16 form between & and -. For é that is 00E9,
  // giving &AOk-; the folder emoji needs a surrogate pair, D83D DCC1, giving &2D3cwQ-. A plain &
  // becomes &-, unless it already starts a well-formed sequence, as in Tom&-Jerry.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"INBOX", "INBOX"},
      {"Envoyés", "Envoy&AOk-s"},
      {"Éléments envoyés", "&AMk-l&AOk-ments envoy&AOk-s"},
      {"AT&T", "AT&-T"},
      {"日本語", "&ZeVnLIqe-"},
      {"📁 Sent", "&2D3cwQ- Sent"},
      // A name as LIST gave it is already encoded and goes unchanged.
      {"Envoy&AOk-s", "Envoy&AOk-s"},
      {"Tom&-Jerry", "Tom&-Jerry"},
  };
  for (const auto& c : cases) EXPECT_EQ(imap::mailbox_name(c.in), c.out) << c.in;
}

TEST_F(ImapHostile, StartTlsNotOfferedSendsNoLogIn) {
  Hostile h([](Hostile& s, int c) {
    Hostile::say(c, "* OK ready\r\n");
    for (std::string l; !(l = s.hear(c)).empty();) {
      if (l.find("CAPABILITY") != std::string::npos) Hostile::say(c, "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n");
      Hostile::say(c, Hostile::tag(l) + " OK done\r\n");
    }
  });
  // The inner catch checks the error and throws it again, so EXPECT_THROW still fails the test if
  // open succeeds.
  EXPECT_THROW(
      {
        try {
          imap::Session::open(plain(h.port, imap::Security::StartTls));
        } catch (const imap::Error& e) {
          EXPECT_EQ(e.kind, imap::Error::Kind::Connect);
          EXPECT_NE(std::string(e.what()).find("STARTTLS"), std::string::npos);
          throw;
        }
      },
      imap::Error);
  EXPECT_EQ(h.received.find("LOGIN"), std::string::npos) << h.received;
}

TEST_F(ImapHostile, PlainTextAfterStartTlsIsNoSecureConnection) {
  Hostile h([](Hostile& s, int c) {
    Hostile::say(c, "* OK ready\r\n");
    for (std::string l; !(l = s.hear(c)).empty();) {
      if (l.find("CAPABILITY") != std::string::npos) Hostile::say(c, "* CAPABILITY IMAP4rev1 STARTTLS\r\n");
      // The go-ahead and, in the same packet, an answer injected before the handshake.
      if (l.find("STARTTLS") != std::string::npos) {
        // The injected text completes a log-in under tag A003 that the client has not sent. Plain
        // text left in the buffer must not count as an answer once TLS is asked for.
        Hostile::say(c, Hostile::tag(l) + " OK go\r\n* OK [CAPABILITY IMAP4rev1] injected\r\nA003 OK LOGIN done\r\n");
        Hostile::say(c, "this is not a TLS record at all\r\n");
        s.wait_close(c);
        return;
      }
      Hostile::say(c, Hostile::tag(l) + " OK done\r\n");
    }
  });
  try {
    imap::Session::open(plain(h.port, imap::Security::StartTls));
    FAIL() << "opened";
  } catch (const imap::Error& e) {
    EXPECT_EQ(e.kind, imap::Error::Kind::Connect) << e.what();
  }
  EXPECT_EQ(h.received.find("LOGIN"), std::string::npos);
}

TEST_F(ImapHostile, AHugeLiteralIsNeverSizedByItsFigure) {
  Hostile h(up_to_fetch([](Hostile& s, int c, const std::string&) {
    // The figure is 2^40, or 1 TiB, but only 100000 bytes follow and then silence. A buffer sized
    // by the figure would ask for all of it at once; the session must instead end by its
    // time-outs.
    Hostile::say(c, "* 1 FETCH (UID 7 RFC822 {1099511627776}\r\n");
    Hostile::say(c, std::string(100000, 'x'));
    s.wait_close(c);
  }));
  auto ses = imap::Session::open(plain(h.port));
  ses->login("u", "p");
  auto t0 = Clock::now();
  EXPECT_THROW(ses->fetch("FETCH 1:1 (UID RFC822 FLAGS)", [](imap::Fetched&&) {}), imap::Error);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(20));
}

TEST_F(ImapHostile, AnEndlessLineEndsTheSession) {
  Hostile h(up_to_fetch([](Hostile& s, int c, const std::string&) {
    std::string chunk(1 << 16, 'y');
    // Sends 17 MiB without a line break, just past the 16 MiB named in the expected error.
    // Checking stop lets the server quit early when it is being shut down.
    for (size_t sent = 0; sent < (size_t(17) << 20) && !s.stop; sent += chunk.size()) Hostile::say(c, chunk);
    s.wait_close(c);
  }));
  auto ses = imap::Session::open(plain(h.port));
  try {
    ses->fetch("FETCH 1:1 (UID RFC822 FLAGS)", [](imap::Fetched&&) {});
    FAIL();
  } catch (const imap::Error& e) {
    EXPECT_NE(std::string(e.what()).find("16 MiB"), std::string::npos) << e.what();
  }
}

TEST_F(ImapHostile, AMessageOverTheLimitIsReadThroughAndDropped) {
  const size_t big = imap::kMaxMessage + 10;
  Hostile h(up_to_fetch([big](Hostile&, int c, const std::string& t) {
    Hostile::say(c, "* 1 FETCH (UID 3 RFC822 {" + std::to_string(big) + "}\r\n");
    std::string chunk(1 << 20, 'z');
    for (size_t left = big; left > 0;) {
      size_t n = std::min(left, chunk.size());
      Hostile::say(c, chunk.substr(0, n));
      left -= n;
    }
    // The first message's line resumes right after its literal, so the client must skip exactly
    // the announced bytes to find FLAGS. The second literal is 19 bytes: 17 characters and the
    // line break. Only the final line, with the real tag, completes the command.
    Hostile::say(
        c, " FLAGS (\\Seen))\r\n* 2 FETCH (UID 4 RFC822 {19}\r\nA004 OK not a tag\r\n)\r\n" + t + " OK done\r\n");
  }));
  // More than kMaxMessage bytes must pass through here, so the fixture's short limits are raised
  // before the session opens.
  imap::set_timeouts_for_testing({5000, 10000, 120000});
  auto ses = imap::Session::open(plain(h.port));
  std::vector<imap::Fetched> got;
  ses->fetch("FETCH 1:2 (UID RFC822 FLAGS)", [&](imap::Fetched&& f) { got.push_back(std::move(f)); });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].uid, 3u);
  ASSERT_TRUE(got[0].rfc822);
  EXPECT_TRUE(got[0].rfc822->dropped);
  EXPECT_TRUE(got[0].rfc822->text.empty());
  EXPECT_EQ(got[1].rfc822->text, "A004 OK not a tag\r\n");  // a body line that looks like a tag stays text
}

TEST_F(ImapHostile, SelectWithoutUidValidityGivesZero) {
  Hostile h([](Hostile& s, int c) {
    Hostile::say(c, "* OK ready\r\n");
    for (std::string l; !(l = s.hear(c)).empty();) {
      if (l.find("SELECT") != std::string::npos) Hostile::say(c, "* 12 EXISTS\r\n* OK [UIDNEXT 13] next\r\n");
      Hostile::say(c, Hostile::tag(l) + " OK done\r\n");
    }
  });
  auto ses = imap::Session::open(plain(h.port));
  auto sel = ses->select("INBOX");
  EXPECT_EQ(sel.exists, 12u);
  // IMAP requires UIDVALIDITY to be non-zero, so 0 can stand for a server that gave none.
  EXPECT_EQ(sel.uidvalidity, 0u);
}

TEST_F(ImapHostile, NamesAreQuotedOrSentAsLiteralsAndLineBreaksNeverLeave) {
  Hostile h([](Hostile& s, int c) {
    Hostile::say(c, "* OK ready\r\n");
    std::string waiting_tag;
    for (std::string l; !(l = s.hear(c)).empty();) {
      // A line ending in } announces a literal, and the client waits for the + before sending it.
      // The next line then starts with the literal's bytes, not a tag, so the tag is kept from the
      // first line.
      if (l.back() == '}') {
        if (waiting_tag.empty()) waiting_tag = Hostile::tag(l);
        Hostile::say(c, "+ go\r\n");
        continue;  // the literal's bytes come with the rest of the line
      }
      Hostile::say(c, (waiting_tag.empty() ? Hostile::tag(l) : waiting_tag) + " OK done\r\n");
      waiting_tag.clear();
    }
  });
  auto ses = imap::Session::open(plain(h.port));
  ses->login(R"(a"b\c)", "päss");
  // ASCII text is quoted, with backslashes before quotes and backslashes. The password is not
  // ASCII, so it goes as a literal counted in bytes: päss has four letters but five bytes.
  EXPECT_NE(h.received.find(R"(LOGIN "a\"b\\c" {5})"), std::string::npos) << h.received;
  EXPECT_NE(h.received.find("päss"), std::string::npos);
  const size_t before = h.received.size();
  // The length 3 keeps the NUL inside the last string, which would otherwise end at x.
  for (const std::string& bad : {std::string("x\r\nA9 DELETE INBOX"), std::string("x\ny"), std::string("x\0y", 3)}) {
    try {
      ses->select(bad);
      FAIL() << "sent";
    } catch (const imap::Error& e) {
      EXPECT_EQ(e.kind, imap::Error::Kind::Unsafe);
    }
    EXPECT_THROW(ses->login(bad, "p"), imap::Error);
  }
  EXPECT_EQ(h.received.size(), before);
  ses->append("Envoyés", "(\\Seen)", "x");
  EXPECT_NE(h.received.find("APPEND \"Envoy&AOk-s\" (\\Seen) {1}"), std::string::npos) << h.received;
}

}  // namespace
