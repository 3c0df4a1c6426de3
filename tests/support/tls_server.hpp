// A cpp-httplib HTTPS server on 127.0.0.1 and a free port, with a certificate
// made for this run. Routes are added before start(); stop() (or the
// destructor) ends it.
#pragma once
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "support/tls_cert.hpp"

namespace testing_support {

class TlsServer {
 public:
  TlsServer();
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  httplib::Server& routes() { return *server_; }
  void start();  // returns once the server accepts connections
  void stop();
  bool running() const { return thread_.joinable(); }

  int port() const { return port_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const std::string& cert_pem() const { return cert_.cert_pem; }

 private:
  TlsCert cert_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace testing_support
