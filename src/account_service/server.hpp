// The HTTPS service: the JSON requests the Kelvra client makes, and the pages
// its sign-in screen opens in a browser.
#pragma once
#include <ctime>
#include <memory>
#include <set>
#include <string>

#include "account_service/certificate.hpp"
#include "account_service/connection_guard.hpp"
#include "account_service/login_limit.hpp"
#include "account_service/state_folder.hpp"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace account_service {

inline constexpr size_t kMaxBody = 64 * 1024;
inline constexpr size_t kWorkers = 128;
inline constexpr time_t kIdleSeconds = 3;
// From the start of the handshake to the whole request read.
inline constexpr time_t kRequestSeconds = 10;
inline constexpr size_t kConnectionsPerAddress = 16;

class Server {
 public:
  Server(StateFolder& folder, const Certificate& cert);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Port 0 takes a free one. Throws Refusal.
  void bind(const std::string& host, int port);
  int port() const { return port_; }
  // The address clients are given: "https://{host}:{port}" (loopback for a wildcard host).
  std::string base() const;
  void run();   // serves until stop()
  void stop();  // from any thread

 private:
  void install();
  void bound_idle_connections();
  void signup_refused(httplib::Response& res, const std::string& type);
  void sign_out(httplib::Response& res, const std::string& token);
  void api(const std::string& path, httplib::Response& res, const std::string& body, const std::string& client);
  void signup_form(const httplib::Request& req, httplib::Response& res);
  bool own_origin(const std::string& origin) const;

  StateFolder& folder_;
  std::vector<std::string> names_;
  // Outlives the server, whose connections it follows to their end.
  ConnectionGuard guard_{std::chrono::seconds(kRequestSeconds), kConnectionsPerAddress};
  std::unique_ptr<httplib::SSLServer> http_;
  LoginLimit limit_;
  SignupLimit signups_;
  std::string host_;
  int port_ = 0;
  std::set<std::string> origins_;
};

// "127.0.0.1:8790", "[::1]:8790", "host:8790" into host and port; false when it does not read.
bool split_listen(const std::string& listen, std::string& host, int& port);

}  // namespace account_service
