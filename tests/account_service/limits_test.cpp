// The service's limits against the real program: silent connections do not
// starve sign-ins, parallel guessing is bounded per address, sign-ups per
// network address, and sessions end on expiry, a new password and sign-out.
#include <netinet/in.h>
#include <sys/socket.h>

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
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(svc.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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

TEST_F(ServiceLimits, ParallelGuessesAreBoundedPerAddress) {
  ASSERT_EQ(svc.admin({"add", "me@example.com"}, "right password\n").code, 0);
  std::mutex m;
  std::map<int, int> by_status;
  std::set<std::string> sentences;
  std::vector<std::thread> clients;
  for (int c = 0; c < 32; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; i < 3; ++i) {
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
  EXPECT_EQ(sentences, std::set<std::string>{"Too many sign-in attempts for this address. Wait a minute and try again."});
  // Within the minute even the right password is not checked; another address is.
  EXPECT_EQ(status_of("/login", {{"email", "me@example.com"}, {"password", "right password"}}), 429);
  EXPECT_EQ(status_of("/login", {{"email", "other@example.com"}, {"password", "right password"}}), 401);
}

TEST_F(ServiceLimits, SignUpsFromOneNetworkAddressAreBounded) {
  // Every request counts, refused or not (short passwords spare the test the hashing).
  int made = 0, refused = 0;
  for (int i = 0; i < 22; ++i) {
    auto r = post("/signup", {{"email", "user" + std::to_string(i) + "@example.com"}, {"password", i ? "short" : "a long password"}});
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
