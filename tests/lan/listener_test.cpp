// The shared listener over real sockets on loopback: ports, routing, body limits and answer types.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lan/fixture.hpp"

using lan_test::LanFixture;

namespace {

// Holds a port the way another program would.
struct Squatter {
  // Stays -1 unless the port is really held; the test checks this before it relies on the port
  // being taken.
  int fd = -1;
  explicit Squatter(uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // Binds every local address, so the port is taken whichever one the listener tries.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
      ::close(fd);
      // Marks the closed descriptor as gone, so the destructor doesn't close it a second time.
      fd = -1;
    }
  }
  ~Squatter() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// These tests open real sockets, so they run just when the private namespace could be made. A skip
// raised in SetUp keeps the test body from running at all.
struct LanListener : LanFixture {
  void SetUp() override {
    LanFixture::SetUp();
    if (!lan_test::netns_trouble().empty()) GTEST_SKIP() << lan_test::netns_trouble();
  }
};

// With 8788 held, listen has to settle on another port and return the one it really got.
TEST_F(LanListener, TakenPortMovesToAnotherThatAnswers) {
  Squatter other(8788);
  ASSERT_GE(other.fd, 0);
  uint16_t port = listen();
  ASSERT_NE(port, 0);
  EXPECT_NE(port, 8788);
  httplib::Client c("127.0.0.1", port);
  auto r = c.Get("/pair/hello");
  ASSERT_TRUE(r);
  // A GET on a POST route is answered with 405. That proves our listener is on this port, since
  // the squatter never sends an answer.
  EXPECT_EQ(r->status, 405);
}

TEST_F(LanListener, BothBindsFailingKeepsMeAndSaysWhy) {
  // An address from the range reserved for documentation, which this machine doesn't have, so
  // binding fails for the usual port and for the fallback alike.
  lan_pair::set_bind_host_for_testing("203.0.113.7");
  auto r = lan_pair::serve(8788, id, "Desk", fp, dir.path);
  // serve returns a variant, and the string alternative is the reason it can't listen.
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r),
      "Pairing can't listen on this computer (Cannot assign requested address). Finding devices still works.");
  // The identity is set even though no socket was opened, so finding devices can go on.
  EXPECT_EQ(*lan_pair::my_id(), id);
}

// Paths are compared with their query included, so "/x?q" and "/pair/hello?a=1" are unknown and
// get 404, while a known path with the wrong method gets 405. The first row's octet-stream type
// shows that the request reached transfer; pairing answers as JSON.
TEST_F(LanListener, RoutesOnlyAnExactPostOfXToTransfer) {
  uint16_t port = listen();
  httplib::Client c("127.0.0.1", port);
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* type;
    std::string body;
  } cases[] = {
      {"POST", "/x", 403, "application/octet-stream",
          R"({"ok":false,"error":"This device isn't paired with that one."})"},
      {"POST", "/x?q", 404, "application/json", R"({"ok":false,"error":"Only pairing is spoken here."})"},
      {"GET", "/x", 405, "application/json", R"({"ok":false,"error":"Only pairing is spoken here."})"},
      {"POST", "/pair/hello?a=1", 404, "application/json", R"({"ok":false,"error":"Only pairing is spoken here."})"},
      {"PUT", "/pair/hello", 405, "application/json", R"({"ok":false,"error":"Only pairing is spoken here."})"},
      {"POST", "/pair/nonce", 404, "application/json", R"({"ok":false,"error":"No such pairing."})"},
  };
  for (const auto& k : cases) {
    httplib::Result r = std::string(k.method) == "GET"   ? c.Get(k.path)
                        : std::string(k.method) == "PUT" ? c.Put(k.path, "{}", "application/json")
                                                         : c.Post(k.path, "{}", "application/json");
    ASSERT_TRUE(r) << k.path;
    EXPECT_EQ(r->status, k.status) << k.method << " " << k.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), k.type) << k.path;
    EXPECT_EQ(r->body, k.body) << k.path;
  }
}

TEST_F(LanListener, BodiesAreCutAtTheLimitAndRefusedPastAMebibyte) {
  uint16_t port = listen();
  httplib::Client c("127.0.0.1", port);
  // A hello padded past 8192 bytes is cut, so it no longer parses: every key reads as missing.
  std::string hello = R"({"fp":")" + fp + R"(","pad":")" + std::string(9000, 'p') + "\"}";
  auto cut = c.Post("/pair/hello", hello, "application/x-www-form-urlencoded");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->status, 403);
  EXPECT_NE(cut->body.find("different account"), std::string::npos);
  // The same fingerprint in a short body passes the account check and stops at the next one, the
  // missing key. So the refusal above came from the cut alone.
  auto whole = c.Post("/pair/hello", R"({"fp":")" + fp + "\"}", "application/json");
  ASSERT_TRUE(whole);
  EXPECT_NE(whole->body.find("No key."), std::string::npos);
  // 1,048,576 bytes plus 10. Past this limit the request is refused outright with 413 instead of
  // being cut.
  auto huge = c.Post("/x", std::string((1u << 20) + 10, 'z'), "application/octet-stream");
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->status, 413);
}

TEST_F(LanListener, StopFreesThePort) {
  uint16_t port = listen();
  lan_pair::stop();
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(2);
  // A result that tests false means no answer came at all, unlike an answer with an error status.
  EXPECT_FALSE(c.Post("/pair/hello", "{}", "application/json"));
  // The next start binds the usual port again.
  EXPECT_EQ(listen(), port);
}
