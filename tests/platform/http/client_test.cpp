// The HTTP client against a loopback TLS server: bodies, verification, failures and path segments.
#include "platform/http/client.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/tls_server.hpp"

using testing_support::TlsServer;

namespace {

// Drives the HTTP client against a real TLS server on loopback, so certificates, headers and
// time-outs are exercised over an actual connection. The fixture registers its routes and starts
// the server, and the tests take its port and certificate to build their requests and options.
// Several routes send back what they received, so a test can compare what reached the server with
// what it meant to send. Failed exchanges must throw http::Error, while a 500 or a 302 comes back
// as a response.
http::Options trusting(const TlsServer& s, long timeout_ms = 5000) {
  http::Options o;
  o.timeout_ms = timeout_ms;
  o.extra_ca_pem = s.cert_pem();
  return o;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& r = srv.routes();
    // Returns the request as JSON, so a test reads what arrived. A header that was not sent shows
    // up as an empty string.
    r.Post("/echo", [](const httplib::Request& q, httplib::Response& a) {
      kelvra::Json j;
      j["method"] = q.method;
      j["target"] = q.target;
      j["type"] = q.get_header_value("Content-Type");
      j["auth"] = q.get_header_value("Authorization");
      j["body"] = q.body;
      a.set_header("X-Seen", "yes");
      a.set_content(kelvra::dump(j), "application/json");
    });
    r.Get(R"(/raw/.*)", [](const httplib::Request& q, httplib::Response& a) { a.set_content(q.target, "text/plain"); });
    r.Get("/slow", [](const httplib::Request&, httplib::Response& a) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      a.set_content("late", "text/plain");
    });
    r.Get("/slower", [](const httplib::Request&, httplib::Response& a) {
      std::this_thread::sleep_for(std::chrono::milliseconds(4000));
      a.set_content("late", "text/plain");
    });
    r.Put("/put", [](const httplib::Request& q, httplib::Response& a) {
      a.set_content(q.get_header_value("Content-Type") + "|" + q.get_header_value("Accept-Encoding") + "|" +
                        std::to_string(q.body.size()),
          "text/plain");
    });
    r.Get("/fail", [](const httplib::Request&, httplib::Response& a) {
      a.status = 500;
      a.set_content("oops, not json", "text/plain");
    });
    r.Get("/moved", [](const httplib::Request&, httplib::Response& a) { a.set_redirect("/raw/x"); });
    r.Get("/big",
        [](const httplib::Request&, httplib::Response& a) { a.set_content(std::string(100000, 'x'), "text/plain"); });
    srv.start();
  }
  // gtest builds a new fixture for each test, so a test may stop this server without harming the
  // next one.
  TlsServer srv;
};

TEST_F(HttpClientTest, JsonPostWithBearerComesBackWithStatusHeadersAndBody) {
  http::Client c(trusting(srv));
  kelvra::Json body = {{"b", 1}, {"a", "x"}};
  auto r = c.send(http::Request::post_json(srv.base() + "/echo", body).with_bearer("tok-1"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.header("x-seen"), "yes");  // names compared without case
  auto j = r.json();
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["method"], "POST");
  EXPECT_EQ((*j)["type"], "application/json");
  EXPECT_EQ((*j)["auth"], "Bearer tok-1");
  EXPECT_EQ((*j)["body"], R"({"b":1,"a":"x"})");  // key order kept
}

TEST_F(HttpClientTest, FormBodyIsEncoded) {
  http::Client c(trusting(srv));
  // Spaces become plus signs, while & and = inside a value are escaped so they cannot pass for
  // separators. The é is escaped as its two UTF-8 bytes, C3 and A9.
  auto r = c.send(http::Request::post_form(srv.base() + "/echo", {{"q", "a b&c=d"}, {"é", "~."}}));
  auto j = r.json();
  ASSERT_TRUE(j);
  EXPECT_EQ((*j)["type"], "application/x-www-form-urlencoded");
  EXPECT_EQ((*j)["body"], "q=a+b%26c%3Dd&%C3%A9=~.");
  EXPECT_EQ((*j)["auth"], "");
}

TEST_F(HttpClientTest, VerificationIsAlwaysOn) {
  // The system's CAs alone do not trust the stand-in, nor does another certificate.
  http::Options plain;
  plain.timeout_ms = 5000;
  EXPECT_THROW(http::Client(plain).send(http::Request::get(srv.base() + "/raw/x")), http::Error);
  auto other = testing_support::make_self_signed("someone-else");
  http::Options wrong = plain;
  wrong.extra_ca_pem = other.cert_pem;
  EXPECT_THROW(http::Client(wrong).send(http::Request::get(srv.base() + "/raw/x")), http::Error);
  // The right certificate, but a name it does not carry.
  EXPECT_THROW(http::Client(trusting(srv))
                   .send(http::Request::get("https://127.0.0.2:" + std::to_string(srv.port()) + "/raw/x")),
      http::Error);
}

TEST_F(HttpClientTest, FailuresAreErrorsButStatusesAreAnswers) {
  // The 400 ms limit must strike while /slow is still sleeping for 1500 ms. The 1200 ms bound
  // below proves that the client gave up before any answer was sent.
  http::Client c(trusting(srv, 400));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_THROW(c.send(http::Request::get(srv.base() + "/slow")), http::Error);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1200));

  auto r = http::Client(trusting(srv)).send(http::Request::get(srv.base() + "/fail"));
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "oops, not json");
  EXPECT_FALSE(r.json());

  auto m = http::Client(trusting(srv)).send(http::Request::get(srv.base() + "/moved"));
  EXPECT_EQ(m.status, 302);  // redirects are not followed unless asked
  EXPECT_EQ(m.header("Location"), "/raw/x");

  http::Options small = trusting(srv);
  small.max_body = 1000;
  EXPECT_THROW(http::Client(small).send(http::Request::get(srv.base() + "/big")), http::Error);

  // The port is noted while the server is up, so that the last request goes where nothing listens
  // any more.
  int port = srv.port();
  srv.stop();
  EXPECT_THROW(c.send(http::Request::get("https://127.0.0.1:" + std::to_string(port) + "/raw/x")), http::Error);
}

TEST_F(HttpClientTest, WaitsCountFromTheEndOfTheUploadAndPeersCanBeRefused) {
  // The 0 replaces the usual 5000 ms and leaves reply_wait_ms as the limit under test: the 8 MiB
  // upload must pass, the 4 s answer must not.
  http::Options o = trusting(srv, 0);
  // Long enough for a loaded machine's server to read 8 MiB after the last byte left; short of /slower's 4 s.
  o.reply_wait_ms = 2000;
  o.accept_encoding = false;
  // A body that takes its time to send is not cut short by the wait for the answer.
  auto r = http::Client(o).send(
      http::Request::raw("PUT", srv.base() + "/put", "application/gzip", std::string(8 << 20, 'z')));
  // 8 << 20 is 8388608, so the expected text is application/gzip||8388608. Nothing between the
  // bars means that no Accept-Encoding header was sent.
  EXPECT_EQ(r.body, "application/gzip||" + std::to_string(8 << 20));
  try {
    http::Client(o).send(http::Request::get(srv.base() + "/slower"));
    ADD_FAILURE() << "an answer that never starts is waited for only so long";
  } catch (const http::Error& e) {
    EXPECT_EQ(e.cause, http::Error::Cause::Timeout);
  }
  // The filter gets the peer's address as text and refuses the loopback address the server is
  // reached at. The cause tells this refusal from a time-out.
  o.allow_peer = [](const std::string& ip) { return ip != "127.0.0.1"; };
  try {
    http::Client(o).send(http::Request::get(srv.base() + "/raw/x"));
    ADD_FAILURE() << "a refused peer gets nothing";
  } catch (const http::Error& e) {
    EXPECT_EQ(e.cause, http::Error::Cause::PeerRefused);
  }
}

TEST_F(HttpClientTest, OutsideTextStaysOneSegment) {
  http::Client c(trusting(srv));
  for (std::string name : {"..", "../../etc/passwd", "a b?c#d", "."}) {
    auto r = c.send(http::Request::get(srv.base() + "/raw/" + http::segment(name)));
    EXPECT_EQ(r.status, 200) << name;
    // The server returns the raw target, so this checks the escaped form that travelled: a b?c#d
    // must arrive as /raw/a%20b%3Fc%23d, with no query or fragment split off.
    EXPECT_EQ(r.body, "/raw/" + http::segment(name)) << name;
  }
  // Dots inside a path built on purpose are kept as they are, not folded.
  auto r = c.send(http::Request::get(srv.base() + "/raw/a/../b"));
  EXPECT_EQ(r.body, "/raw/a/../b");
}

TEST(HttpEncoding, Segment) {
  // A name made only of dots has each dot escaped, because . and .. would otherwise act as path
  // steps. Dots beside other characters stay, as in ..a and report.csv. Other text is escaped by
  // its UTF-8 bytes.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"report.csv", "report.csv"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"...", "%2E%2E%2E"},
      {"a/b", "a%2Fb"},
      {"a b", "a%20b"},
      {"50%", "50%25"},
      {"ü", "%C3%BC"},
      {"a?b#c", "a%3Fb%23c"},
      {"", ""},
      {"x-_~.y", "x-_~.y"},
      {"..a", "..a"},
  };
  for (const auto& c : cases) EXPECT_EQ(http::segment(c.in), c.out) << c.in;
}

}  // namespace
