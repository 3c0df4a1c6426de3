// A deadline on each connection's whole request, and a bound on the connections
// one network address holds at once: a client that drips a byte at a time stays
// inside any idle limit, and every connection holds a worker.
#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <openssl/ssl.h>

namespace account_service {

class ConnectionGuard {
 public:
  using Clock = std::chrono::steady_clock;
  ConnectionGuard(Clock::duration deadline, size_t per_address);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // Follows every connection of ctx from the start of its handshake until it is freed.
  void attach(SSL_CTX* ctx);
  // The request is in: from here its handler bounds its own time.
  void request_read(const SSL* ssl);

  struct Entry;
  // When the TLS library frees a followed connection.
  void release(Entry* e);

 private:
  static void on_info(const SSL* ssl, int where, int ret);
  void begin(SSL* ssl);
  void watch();

  Clock::duration deadline_;
  size_t per_address_;
  std::mutex m_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::set<Entry*> open_;
  std::map<std::string, size_t> by_address_;
  std::thread watcher_;
};

}  // namespace account_service
