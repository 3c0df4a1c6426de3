// Connections followed through the TLS library's own callbacks: the handshake's
// start names the socket, and freeing the connection, which comes before its
// socket is closed, forgets it, so a cut never reaches a reused descriptor.
#include "account_service/connection_guard.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace account_service {

struct ConnectionGuard::Entry {
  ConnectionGuard* owner;
  int fd;
  std::string address;
  Clock::time_point deadline;
  bool read = false;
  bool cut = false;
};

namespace {

void free_entry(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  if (ptr) {
    auto* e = static_cast<ConnectionGuard::Entry*>(ptr);
    e->owner->release(e);
  }
}

int ssl_index() {
  static const int i = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_entry);
  return i;
}
int ctx_index() {
  static const int i = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return i;
}

std::string peer_of(int fd) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) return "";
  char buf[INET6_ADDRSTRLEN] = {0};
  if (a.ss_family == AF_INET) ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&a)->sin_addr, buf, sizeof buf);
  else if (a.ss_family == AF_INET6)
    ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&a)->sin6_addr, buf, sizeof buf);
  return buf;
}

}  // namespace

ConnectionGuard::ConnectionGuard(Clock::duration deadline, size_t per_address)
    : deadline_(deadline), per_address_(per_address), watcher_([this] { watch(); }) {}

ConnectionGuard::~ConnectionGuard() {
  {
    std::lock_guard<std::mutex> g(m_);
    stopping_ = true;
  }
  wake_.notify_all();
  watcher_.join();
}

void ConnectionGuard::attach(SSL_CTX* ctx) {
  SSL_CTX_set_ex_data(ctx, ctx_index(), this);
  (void)ssl_index();
  SSL_CTX_set_info_callback(ctx, &ConnectionGuard::on_info);
}

void ConnectionGuard::on_info(const SSL* ssl, int where, int) {
  if (!(where & SSL_CB_HANDSHAKE_START)) return;
  auto* self = static_cast<ConnectionGuard*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ctx_index()));
  if (self) self->begin(const_cast<SSL*>(ssl));
}

void ConnectionGuard::begin(SSL* ssl) {
  if (SSL_get_ex_data(ssl, ssl_index())) return;  // a later handshake on the same connection
  int fd = SSL_get_fd(ssl);
  if (fd < 0) return;
  std::string address = peer_of(fd);
  std::lock_guard<std::mutex> g(m_);
  size_t& held = by_address_[address];
  if (held >= per_address_) {
    // Ends the handshake at once: the worker is free again within a read.
    ::shutdown(fd, SHUT_RDWR);
    if (held == 0) by_address_.erase(address);
    return;
  }
  auto* e = new Entry{this, fd, address, Clock::now() + deadline_};
  held += 1;
  open_.insert(e);
  SSL_set_ex_data(ssl, ssl_index(), e);
}

void ConnectionGuard::request_read(const SSL* ssl) {
  if (!ssl) return;
  auto* e = static_cast<Entry*>(SSL_get_ex_data(ssl, ssl_index()));
  if (!e) return;
  std::lock_guard<std::mutex> g(m_);
  e->read = true;
}

void ConnectionGuard::release(Entry* e) {
  {
    std::lock_guard<std::mutex> g(m_);
    open_.erase(e);
    auto it = by_address_.find(e->address);
    if (it != by_address_.end() && --it->second == 0) by_address_.erase(it);
  }
  delete e;
}

void ConnectionGuard::watch() {
  std::unique_lock<std::mutex> g(m_);
  while (!stopping_) {
    wake_.wait_for(g, std::chrono::milliseconds(100));
    auto now = Clock::now();
    for (Entry* e : open_)
      if (!e->read && !e->cut && now >= e->deadline) {
        // The blocked read wakes to an end of stream and the worker lets go.
        ::shutdown(e->fd, SHUT_RDWR);
        e->cut = true;
      }
  }
}

}  // namespace account_service
