// Starting the loopback TLS server on a free port in its own thread, and stopping it.
#include "support/tls_server.hpp"

#include <chrono>
#include <stdexcept>

namespace testing_support {

// Serves HTTPS on loopback with a certificate made in the constructor. start() binds on the
// caller's thread, then listens on its own; stop() ends the listening and joins. A joinable
// thread_ counts as running, so a repeated start() or stop() returns at once.
TlsServer::TlsServer() : cert_(make_self_signed()) {
  server_ = std::make_unique<httplib::SSLServer>(cert_.cert.get(), cert_.key.get());
  if (!server_->is_valid()) throw std::runtime_error("test TLS server: bad certificate");
}

TlsServer::~TlsServer() { stop(); }

void TlsServer::start() {
  if (thread_.joinable()) return;
  // A port from an earlier start() is bound again, so base() stays the same.
  if (port_ == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("test TLS server: no free port");
  } else if (!server_->bind_to_port("127.0.0.1", port_)) {
    throw std::runtime_error("test TLS server: port " + std::to_string(port_) + " taken");
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits about one second at most: 500 turns of 2 ms.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void TlsServer::stop() {
  if (!thread_.joinable()) return;
  server_->stop();
  thread_.join();
}

}  // namespace testing_support
