// Moves this test program into a private network namespace before any thread starts, so nothing reaches a real interface.
#include "lan/netns.hpp"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lan_test {

namespace {

std::string make_namespace() {
  if (::unshare(CLONE_NEWNET) != 0)
    return std::string("can't make a private network namespace here (") + std::strerror(errno) + ")";
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return std::string("no socket in the namespace: ") + std::strerror(errno);
  ifreq r{};
  std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &r) == 0;
  r.ifr_flags |= IFF_UP | IFF_MULTICAST;
  ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &r) == 0;
  std::string why = ok ? "" : std::string("can't bring loopback up: ") + std::strerror(errno);
  ::close(fd);
  return why;
}

}  // namespace

const std::string& netns_trouble() {
  static const std::string why = make_namespace();
  return why;
}

// Before main, while this is the only thread.
const bool made_at_start = !netns_trouble().empty() || true;

}  // namespace lan_test
