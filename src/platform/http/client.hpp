// A small blocking HTTP client on libcurl. TLS always verifies the peer and its
// name; a client may trust one extra CA (a file or PEM text) on top of the
// system's, which is how tests trust their loopback stand-ins.
// Each request builds its own connection: nothing is shared between threads.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"
#include "util/json.hpp"

namespace http {

// The transfer failed (no connection, time-out, TLS refused, body too large).
// The message is libcurl's own description; it never carries a request body or token.
struct Error : std::runtime_error {
  // What went wrong, for callers that word connect failures and time-outs apart.
  enum class Cause { Other, Connect, Timeout, PeerRefused, TooBig };
  explicit Error(const std::string& m, Cause c = Cause::Other) : std::runtime_error(m), cause(c) {}
  Cause cause;
  // A time-out after the connection was made: the server was there and stopped sending, or never answered.
  bool reached = false;
  kelvra::ExpectedMark mark_;
};

struct Header {
  std::string name;
  std::string value;
};

struct Options {
  long timeout_ms = 30000;        // the whole request: connect, send, read
  long connect_timeout_ms = 0;    // 0: only the whole-request limit applies
  std::string extra_ca_file;      // PEM file trusted besides the system's CAs
  std::string extra_ca_pem;       // PEM text trusted besides the system's CAs
  std::string user_agent;         // empty: "Kelvra/<version>"
  bool follow_redirects = false;  // off: a 3xx comes back as it is
  size_t max_body = 64u << 20;    // larger answers fail rather than fill memory
  bool accept_encoding = true;    // off: no Accept-Encoding, bodies arrive as sent
  // Limits counted from the end of the upload: until the answer begins, and
  // then for reading it (0: none). A large upload on a slow link is not cut
  // short by a limit meant for the wait.
  long reply_wait_ms = 0;
  long body_wait_ms = 0;
  // A transfer that moves less than 1 KB a second for this long stops (0:
  // never); a large answer that keeps coming is not cut short.
  long stall_ms = 0;
  // Asked with the connected peer's address before anything is sent; false
  // aborts the request (the peer receives nothing) as a connect failure.
  std::function<bool(const std::string& ip)> allow_peer;
  // Straight to the host, whatever http_proxy says (peers on the local network).
  bool no_proxy = false;
};

struct Response;

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> bearer;  // sent as "Authorization: Bearer …"
  std::string content_type;           // set with the body
  std::string body;
  bool has_body = false;
  // When set, the answer's body goes here chunk by chunk instead of into
  // Response::body (so max_body does not apply); the headers received so far
  // come along. Returning false stops the transfer and send() throws.
  std::function<bool(std::string_view chunk, const Response& head)> on_data;

  static Request get(std::string url);
  static Request post_json(std::string url, const kelvra::Json& body);
  // Any method with a body of raw bytes, e.g. a PUT of a compressed piece.
  static Request raw(std::string method, std::string url, std::string content_type, std::string body);
  static Request post_form(std::string url, const std::vector<std::pair<std::string, std::string>>& fields);
  Request& with_bearer(std::string token);
  Request& with_header(std::string name, std::string value);
};

struct Response {
  long status = 0;
  std::vector<Header> headers;  // of the final answer, in order received
  std::string body;

  // First header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
  // The body as JSON, or nullopt when it is empty or not JSON.
  std::optional<kelvra::Json> json() const;
};

class Client {
 public:
  explicit Client(Options o = {});
  // Any status is an answer; only a failed transfer throws http::Error.
  Response send(const Request& r) const;

 private:
  Options o_;
};

// Percent-encodes text for one URL path segment: everything but A–Z a–z 0–9
// "-" "_" "~" and "." (a segment of only dots is encoded whole, so "/../" can
// never reach the server or libcurl's path clean-up).
std::string segment(std::string_view text);
// application/x-www-form-urlencoded, also used for query strings.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace http
