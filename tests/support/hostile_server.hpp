// A loopback TCP server that misbehaves on purpose: each accepted connection, one after another, goes to `serve`.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

struct Hostile {
  int lfd = -1, port = 0;
  std::thread th;
  std::atomic<bool> stop{false};
  std::atomic<int> current{-1};
  std::atomic<int> connections{0};
  std::string received;  // everything the clients sent
  explicit Hostile(std::function<void(Hostile&, int)> serve) {
    lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(lfd, 16);
    socklen_t len = sizeof a;
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    th = std::thread([this, serve] {
      while (!stop) {
        int c = ::accept(lfd, nullptr, nullptr);
        if (c < 0) return;
        ++connections;
        current = c;
        serve(*this, c);
        current = -1;
        ::close(c);
      }
    });
  }
  ~Hostile() {
    stop = true;
    ::shutdown(lfd, SHUT_RDWR);
    if (int c = current; c >= 0) ::shutdown(c, SHUT_RDWR);
    ::close(lfd);
    th.join();
  }
  static bool say(int c, const std::string& s) {
    return ::send(c, s.data(), s.size(), MSG_NOSIGNAL) == ssize_t(s.size());
  }
  // The next line the client sent (without CR LF); empty when it hung up.
  std::string hear(int c) {
    std::string l;
    char ch;
    while (::recv(c, &ch, 1, 0) == 1) {
      received += ch;
      if (ch == '\n') break;
      l += ch;
    }
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return l;
  }
  static std::string tag(const std::string& line) { return line.substr(0, line.find(' ')); }
  void wait_close(int c) {
    char b[4096];
    while (!stop && ::recv(c, b, sizeof b, 0) > 0) {
    }
  }
  // One byte every `every_ms` until the client hangs up or the server stops.
  void drip(int c, const std::string& text, int every_ms) {
    for (size_t i = 0; !stop; i = (i + 1) % text.size()) {
      if (!say(c, text.substr(i, 1))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(every_ms));
    }
  }
};

}  // namespace testing_support
