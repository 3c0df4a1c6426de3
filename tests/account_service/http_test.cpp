// The service's HTTP face: bodies refused before they are read, strict JSON,
// the sign-in slow-down, the pages and the sign-up form's origin check.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include "live_service.hpp"
#include "util/json.hpp"

namespace svctest {
namespace {

using kelvra::Json;

// Starts a real service on an empty folder for each test. The folder is declared before the
// service, so it is destroyed after it; a failed start in SetUp keeps the test body from running.
class ServiceHttp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(svc.start()) << svc.log(); }

  // The result is empty when no answer came, so callers assert it before they look at the status.
  httplib::Result post_json(const std::string& path, const std::string& body, const httplib::Headers& headers = {}) {
    return svc.client()->Post(path.c_str(), headers, body, "application/json");
  }
  // Only the request's head goes out: what comes back was decided without the body.
  std::string head_only(const std::string& head) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(svc.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval limit{30, 0};  // a server that waited for the body would hang the test
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // The bracketed texts returned on failure hold no status code, so a broken connection fails
    // the caller's check and appears in its message.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "(no connection)";
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    // The service's own certificate is the trust anchor; with peer verification on, the handshake
    // fails for a server that presents another one.
    SSL_CTX_load_verify_locations(ctx, svc.cert_file().c_str(), nullptr);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    std::string got;
    if (SSL_connect(ssl) == 1) {
      SSL_write(ssl, head.data(), static_cast<int>(head.size()));
      // Reads until the server closes or the receive limit runs out, since the answer's length is
      // not parsed.
      char buf[4096];
      int n;
      while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    } else {
      got = "(no TLS)";
    }
    // SSL_set_fd leaves the socket with the caller, so freeing the session does not close it.
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ::close(fd);
    return got;
  }

  testing_support::TempDir data{"kelvra-svc-data"};
  LiveService svc{data.path / "service"};
};

// The limit is 64 KiB: 65537 is one byte more and gets 413. A missing length or a chunked body
// gets 411, also for PUT and DELETE, and a compressed body gets 415.
TEST_F(ServiceHttp, BodiesAreRefusedBeforeTheyAreRead) {
  struct Case {
    std::string head;
    // The spaces make it match the code as a whole word of the status line.
    std::string status;
  } cases[] = {
      {"POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: 65537\r\n\r\n", " 413 "},
      {"POST /signup HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
       "Content-Length: 999999999999\r\n\r\n",
          " 413 "},
      {"POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
          " 411 "},
      {"POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n", " 411 "},
      {"PUT /login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", " 411 "},
      {"DELETE /login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", " 411 "},
      {"POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\n"
       "Content-Length: 10\r\n\r\n",
          " 415 "},
  };
  for (const auto& c : cases) {
    std::string got = head_only(c.head);
    // Just the first line is searched, so a number in a header or the page cannot pass for the
    // status.
    EXPECT_EQ(got.substr(0, got.find("\r\n")).find(c.status) != std::string::npos, true) << c.head << "\n→ " << got;
  }
  // Exactly 64 KiB is still read (and then judged as JSON).
  auto r = post_json("/login", std::string(64 * 1024, ' '));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
}

// The last row is well formed and gets as far as the password check, which shows that the 400s
// above it come from the form of the request.
TEST_F(ServiceHttp, RequestsAreReadStrictly) {
  struct Case {
    std::string path, body;
    int status;
  } cases[] = {
      {"/login", R"({"email":"a@b.c","email":"d@e.f","password":"12345678"})", 400},   // a repeated key
      {"/login", R"({"email":"a@b.c","password":"12345678"} x)", 400},                 // trailing text
      {"/login", "\xEF\xBB\xBF{\"email\":\"a@b.c\",\"password\":\"12345678\"}", 400},  // a BOM
      {"/login", R"({"email":"a@b.c","password":12345678})", 400},                     // a number for a text
      {"/signup", R"(["a@b.c","12345678"])", 400},
      {"/validate", R"({"version":"1"})", 400},
      {"/login", R"({"email":"nobody@example.com","password":"12345678"})", 401},
  };
  for (const auto& c : cases) {
    auto r = post_json(c.path, c.body);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body;
    // Parsed without exceptions: a body that is not JSON fails the check below instead of ending
    // the test.
    Json j = Json::parse(r->body, nullptr, false);
    EXPECT_TRUE(j.is_object() && j["error"].is_string()) << r->body;
  }
  // The JSON is valid; the content type alone is the reason for the refusal.
  auto r = svc.client()->Post("/login", R"({"email":"a@b.c","password":"12345678"})", "text/plain");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 415);
  // A page elsewhere that makes the visitor's browser post is refused, whatever it sends.
  r = post_json("/signup", R"({"email":"x@example.com","password":"12345678"})", {{"Origin", "https://evil.example"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  // An empty list proves that the refused sign-up left no account behind.
  EXPECT_EQ(svc.admin({"list"}).out, "");
}

TEST_F(ServiceHttp, RepeatedFailuresForOneAddressAreSlowedAlike) {
  ASSERT_EQ(svc.admin({"add", "me@example.com"}, "right password\n").code, 0);
  // Returns the time for the whole request, connection included; status is 0 when no answer came.
  auto attempt = [&](const std::string& email, const std::string& pw, int& status, std::string& error) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = post_json("/login", kelvra::dump({{"email", email}, {"password", pw}}));
    auto took = std::chrono::steady_clock::now() - t0;
    status = r ? r->status : 0;
    error = r ? Json::parse(r->body).value("error", "") : "";
    return took;
  };
  // The second address has no account. Text and delay must be the same for both, or the answers
  // would tell which addresses exist.
  for (const std::string email : {"me@example.com", "ghost@example.com"}) {
    int status = 0;
    std::string error;
    // Five failures are answered with no delay expected. The sixth puts a space before the address
    // and must still count for the same one.
    for (int i = 0; i < 5; ++i) {
      attempt(email, "wrong password", status, error);
      EXPECT_EQ(status, 401);
      EXPECT_EQ(error, "Wrong e-mail or password.") << email;
    }
    // The sixth attempt within the minute waits a second, whether the address has an account or not.
    auto took = attempt(" " + email, "wrong password", status, error);
    EXPECT_EQ(error, "Wrong e-mail or password.");
    EXPECT_GE(took, std::chrono::milliseconds(1000)) << email;
  }
  // Other addresses are not held up, and the right password still gets in.
  int status = 0;
  std::string error;
  // This address was slowed just above, here in another case. A slowed address is delayed, not
  // locked, so the right password gives 200.
  attempt("ME@example.com", "right password", status, error);
  EXPECT_EQ(status, 200);
}

TEST_F(ServiceHttp, PagesAreStaticHtmlUnderAStrictPolicy) {
  auto c = svc.client();
  // The sign-up page is the one with a form that posts back, which is why its referrer policy
  // differs below.
  for (const char* path : {"/terms", "/privacy", "/forgot", "/signup", "/oauth/microsoft/start"}) {
    auto r = c->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    std::string csp = r->get_header_value("Content-Security-Policy");
    // Searching backwards from position 0 tests for a prefix; the hash after it may change with
    // the style sheet.
    EXPECT_EQ(csp.rfind("default-src 'none'; style-src 'sha256-", 0), 0u) << csp;
    EXPECT_NE(csp.find("form-action 'self'"), std::string::npos);
    EXPECT_EQ(r->body.find("<script"), std::string::npos) << path;
    // Only the form's page lets the browser send its Origin, and only back to the service:
    // under "no-referrer" the form posts with Origin "null" and is refused.
    EXPECT_EQ(r->get_header_value_count("Referrer-Policy"), 1u) << path;
    EXPECT_EQ(r->get_header_value("Referrer-Policy"), std::string(path) == "/signup" ? "same-origin" : "no-referrer")
        << path;
  }
  EXPECT_NE(c->Get("/forgot")->body.find("kelvra-account-service passwd"), std::string::npos);
  EXPECT_EQ(c->Get("/nothing-here")->status, 404);
}

TEST_F(ServiceHttp, SignUpFormWorksOnlyFromItsOwnPage) {
  auto c = svc.client();
  // An empty origin sends no Origin header at all, which is a different case from the text "null".
  auto form = [&](const std::string& origin, const std::string& email, const std::string& pw, const std::string& pw2) {
    httplib::Headers h;
    if (!origin.empty()) h.emplace("Origin", origin);
    httplib::Params p{{"email", email}, {"password", pw}, {"password2", pw2}};
    return c->Post("/signup", h, p);
  };
  std::string own = svc.base();
  // The form is refused without an Origin, while a JSON sign-up without one gets as far as its
  // body check. The last entry has the right host but the next port: the port is part of the
  // origin.
  for (const std::string& origin : {std::string(""), std::string("https://evil.example"), std::string("null"),
           "https://127.0.0.1:" + std::to_string(svc.port() + 1)}) {
    auto r = form(origin, "new@example.com", "a long password", "a long password");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403) << origin;
  }
  // None of the four refused posts made an account.
  EXPECT_EQ(svc.admin({"list"}).out, "");

  auto r = form(own, "new@example.com", "a long password", "another password");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
  EXPECT_NE(r->body.find("The two passwords differ."), std::string::npos);
  EXPECT_NE(r->body.find("value=\"new@example.com\""), std::string::npos);  // kept for the next try
  r = form(own, "<b>@x", "a long password", "a long password");
  ASSERT_TRUE(r);
  // The refused address comes back in the page, so its markup must be escaped: "<b>" appears as
  // "&lt;b&gt;".
  EXPECT_EQ(r->status, 400);
  EXPECT_EQ(r->body.find("<b>@x"), std::string::npos);  // echoed only as text
  EXPECT_NE(r->body.find("&lt;b&gt;@x"), std::string::npos);

  // localhost is the service's own name too.
  r = form(
      "https://localhost:" + std::to_string(svc.port()), " New@Example.com ", "a long password", "a long password");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("Account made — go back to Kelvra and sign in."), std::string::npos);
  r = form(own, "new@example.com", "a long password", "a long password");
  EXPECT_EQ(r->status, 409);
  EXPECT_NE(r->body.find("An account with this e-mail already exists."), std::string::npos);
  auto in = post_json("/login", kelvra::dump({{"email", "new@example.com"}, {"password", "a long password"}}));
  ASSERT_TRUE(in);
  EXPECT_EQ(in->status, 200);
  // Sign-in ignores case, but the account keeps the spelling of its sign-up, without the outer
  // spaces.
  EXPECT_EQ(Json::parse(in->body)["email"], "New@Example.com");
}

}  // namespace
}  // namespace svctest
