// The service's limits against the real program: silent and dripping
// connections do not starve sign-ins, guessing is bounded per client and
// account and cannot lock the owner out, sign-ups are bounded per network
// address, and sessions end on expiry, a new password and sign-out.
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "live_service.hpp"
#include "util/json.hpp"

namespace svctest {
namespace {

using kelvra::Json;

class ServiceLimits : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(svc.start()) << svc.log(); }

  httplib::Result post(const std::string& path, const Json& body) {
    return svc.client()->Post(path.c_str(), kelvra::dump(body), "application/json");
  }
  int status_of(const std::string& path, const Json& body) {
    auto r = post(path, body);
    return r ? r->status : 0;
  }
  std::string sign_in(const std::string& email, const std::string& pw) {
    auto r = post("/login", {{"email", email}, {"password", pw}});
    if (!r || r->status != 200) return "";
    return Json::parse(r->body).value("token", "");
  }

  testing_support::TempDir data{"kelvra-svc-data"};
  LiveService svc{data.path / "service"};
};

TEST_F(ServiceLimits, SilentConnectionsDoNotHoldUpASignIn) {
  ASSERT_EQ(svc.admin({"add", "me@example.com"}, "right password\n").code, 0);
  std::vector<int> silent;
  for (int i = 0; i < 64; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000002);  // 127.0.0.2: another client
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(svc.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    silent.push_back(fd);
  }
  // Every connection is taken by the server before the sign-in starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(sign_in("me@example.com", "right password").empty());
  // A pool the silent ones could fill would serve the sign-in only after they timed out
  // in turns (64 / 8 workers x 3 s = 24 s); the bound leaves a slow machine's hashing room.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
  for (int fd : silent) ::close(fd);
}

TEST_F(ServiceLimits, DrippingConnectionsAreCutSoSignInsGetThrough) {
  ASSERT_EQ(svc.admin({"add", "me@example.com"}, "right password\n").code, 0);
  // More dripping clients than workers, each within its share of connections, each
  // sending a byte well inside the idle limit.
  {
    // One address holds sixteen connections at once; a further one is closed in its handshake.
    std::vector<std::unique_ptr<RawTls>> held;
    int open = 0;
    for (int i = 0; i < 20; ++i) {
      held.push_back(std::make_unique<RawTls>("127.0.0.2", svc.port()));
      open += held.back()->connected();
    }
    EXPECT_EQ(open, 16);
  }
  const std::string request = post_text("/login", R"({"email":"me@example.com","password":"guess"})");
  std::atomic<int> connected{0}, cut{0};
  std::vector<std::thread> drips;
  for (int c = 0; c < 140; ++c)
    drips.emplace_back([&, c] {
      RawTls t("127.0.1." + std::to_string(10 + c / 14), svc.port());
      if (!t.connected()) return;
      connected += 1;
      for (size_t i = 0; i < request.size() - 1; ++i) {
        if (!t.send(request.substr(i, 1))) {
          cut += 1;
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
  // Wait until the workers are taken.
  for (int i = 0; i < 400 && connected < 128; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(connected.load(), 128);
  // As the Kelvra client does: one request, fifteen seconds for it.
  auto c = svc.client();
  c->set_read_timeout(15);
  auto r = c->Post("/login", R"({"email":"me@example.com","password":"right password"})", "application/json");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  for (auto& t : drips) t.join();
  // Each request would take a minute and more: the deadline ended every one.
  EXPECT_EQ(cut.load(), connected.load());
}

TEST_F(ServiceLimits, ParallelGuessesFromOneClientAreBounded) {
  ASSERT_EQ(svc.admin({"add", "me@example.com"}, "right password\n").code, 0);
  std::mutex m;
  std::map<int, int> by_status;
  std::set<std::string> sentences;
  std::vector<std::thread> clients;
  // As many connections at once as one network address may hold.
  for (int c = 0; c < 16; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; i < 6; ++i) {
        // Addresses differ only in case and spaces: they are one account.
        std::string email = c % 2 ? "ME@example.com " : "me@example.com";
        auto r = post("/login", {{"email", email}, {"password", "guess " + std::to_string(c * 10 + i)}});
        std::lock_guard<std::mutex> g(m);
        by_status[r ? r->status : 0] += 1;
        if (r && r->status == 429) sentences.insert(Json::parse(r->body).value("error", ""));
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_LE(by_status[401], 20);
  EXPECT_EQ(by_status[401] + by_status[429], 96) << by_status[0];
  EXPECT_EQ(sentences,
      std::set<std::string>{"Too many sign-in attempts for this account from here. Wait a minute and try again."});
  // Within the minute even the right password is not checked from here; another account is.
  EXPECT_EQ(status_of("/login", {{"email", "me@example.com"}, {"password", "right password"}}), 429);
  EXPECT_EQ(status_of("/login", {{"email", "other@example.com"}, {"password", "right password"}}), 401);
}

TEST_F(ServiceLimits, StrangersGuessingCannotLockTheOwnerOut) {
  ASSERT_EQ(svc.admin({"add", "me@example.com"}, "right password\n").code, 0);
  const std::string right = R"({"email":"me@example.com","password":"right password"})";
  ASSERT_EQ(post_from("127.0.0.1", svc.port(), "/login", right).status, 200);
  // 32 strangers, each on its own address, guess as fast as they are answered.
  std::mutex m;
  std::map<int, int> by_status;
  std::vector<std::thread> strangers;
  for (int c = 0; c < 32; ++c)
    strangers.emplace_back([&, c] {
      for (int i = 0; i < 25; ++i) {
        const std::string body = R"({"email":"me@example.com","password":"guess )" + std::to_string(i) + R"("})";
        RawAnswer a = post_from("127.0.2." + std::to_string(c + 1), svc.port(), "/login", body);
        // On a loaded machine a handshake can outlast the request deadline and be cut
        // unanswered; the guess is then sent again, as a client would.
        for (int again = 0; again < 2 && a.status == 0; ++again)
          a = post_from("127.0.2." + std::to_string(c + 1), svc.port(), "/login", body);
        std::lock_guard<std::mutex> g(m);
        by_status[a.status] += 1;
      }
    });
  for (auto& t : strangers) t.join();
  // A hundred passwords a minute are checked for the account, however many clients ask.
  EXPECT_LE(by_status[401], 100);
  EXPECT_EQ(by_status[401] + by_status[429], 800) << by_status[0];
  // The owner's computer still signs in; one the account never signed in from waits.
  EXPECT_EQ(post_from("127.0.0.1", svc.port(), "/login", right).status, 200);
  RawAnswer fresh = post_from("127.0.3.1", svc.port(), "/login", right);
  EXPECT_EQ(fresh.status, 429);
  EXPECT_EQ(Json::parse(fresh.body).value("error", ""),
      "Too many sign-in attempts for this account from elsewhere. Sign in from a computer that signed in to it "
      "before, or wait a minute and try again.");
}

TEST_F(ServiceLimits, SignUpsFromOneNetworkAddressAreBounded) {
  // Every request counts, refused or not (short passwords spare the test the hashing).
  int made = 0, refused = 0;
  for (int i = 0; i < 22; ++i) {
    auto r = post("/signup",
        {{"email", "user" + std::to_string(i) + "@example.com"}, {"password", i ? "short" : "a long password"}});
    ASSERT_TRUE(r);
    if (r->status == 200 || r->status == 400) made += 1;
    if (r->status == 429) {
      refused += 1;
      EXPECT_EQ(Json::parse(r->body)["error"],
          "Too many accounts were asked for from this network address. Try again in an hour.");
    }
  }
  EXPECT_EQ(made, 20);
  EXPECT_EQ(refused, 2);
}

TEST_F(ServiceLimits, SessionsEndOnSignOutNewPasswordAndExpiry) {
  ASSERT_EQ(svc.admin({"add", "me@example.com"}, "right password\n").code, 0);
  auto valid = [&](const std::string& token) { return status_of("/validate", {{"token", token}}); };
  std::string a = sign_in("me@example.com", "right password"), b = sign_in("me@example.com", "right password");
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(valid(a), 200);
  // Signing out ends that one session; a second sign-out answers the same.
  EXPECT_EQ(status_of("/logout", {{"token", a}}), 200);
  EXPECT_EQ(status_of("/logout", {{"token", a}}), 200);
  EXPECT_EQ(valid(a), 401);
  EXPECT_EQ(valid(b), 200);
  EXPECT_EQ(status_of("/logout", Json::object()), 400);

  // A new password ends every session.
  ASSERT_EQ(svc.admin({"passwd", "me@example.com"}, "newer password\n").code, 0);
  EXPECT_EQ(valid(b), 401);

  // A session older than its term no longer opens the account.
  std::string c = sign_in("me@example.com", "newer password"), d = sign_in("me@example.com", "newer password");
  ASSERT_EQ(valid(c), 200);
  svc.stop();
  fs::path state = svc.data() / "state.json";
  Json j = Json::parse(slurp(state));
  auto& sessions = j["accounts"][0]["sessions"];
  ASSERT_EQ(sessions.size(), 2u);
  sessions[0]["created_at"] = sessions[0]["created_at"].get<int64_t>() - 31 * 24 * 3600;
  std::ofstream(state, std::ios::binary | std::ios::trunc) << kelvra::dump(j);
  svc.restart();
  EXPECT_EQ(valid(c), 401);
  EXPECT_EQ(valid(d), 200);
}

}  // namespace
}  // namespace svctest
