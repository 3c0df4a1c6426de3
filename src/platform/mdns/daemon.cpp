// The mDNS daemon: one shared socket on 5353 joined per IPv4 interface, announcing, answering, querying and browsing.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/mdns/mdns.hpp"

namespace mdns {

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kGroup = "224.0.0.251";
constexpr size_t kQueueMax = 1024;
constexpr auto kRescan = std::chrono::seconds(10);
constexpr auto kMaxQueryGap = std::chrono::seconds(60);

// Reads errno when called, so it has to run straight after the failing call, before anything else
// can change it.
std::string sys_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

struct Iface {
  int index = 0;
  std::string address;
};

// Gives one entry per IPv4 address, not per interface: one holding two addresses appears twice
// with the same index, and send_all then sends once for each. A failed listing gives an empty
// result, the same as having no interfaces.
std::vector<Iface> ipv4_interfaces() {
  std::vector<Iface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_MULTICAST)) continue;
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
    int idx = static_cast<int>(if_nametoindex(i->ifa_name));
    // The index is 0 when the name no longer resolves, as when the interface vanished after the
    // listing.
    if (idx > 0) out.push_back({idx, text});
  }
  freeifaddrs(list);
  return out;
}

}  // namespace

// Shared between the daemon's thread, which pushes, and the reader blocked in Browse::next. It has
// its own mutex so that a waiting reader never holds up the daemon; the daemon takes this lock
// while holding Impl::m, so code holding this one must not take that.
struct Browse::Queue {
  std::string type;
  std::mutex m;
  std::condition_variable cv;
  std::deque<Event> events;
  bool ended = false;

  void push(Event e) {
    {
      std::lock_guard<std::mutex> g(m);
      if (ended) return;
      // A slow reader loses the oldest events: with 1024 waiting, the next push drops the front
      // one.
      if (events.size() >= kQueueMax) events.pop_front();
      events.push_back(std::move(e));
    }
    cv.notify_one();
  }
  void end() {
    {
      std::lock_guard<std::mutex> g(m);
      ended = true;
    }
    cv.notify_all();
  }
};

std::optional<Event> Browse::next() {
  std::unique_lock<std::mutex> lk(q_->m);
  // Events queued before the end are still handed out; nullopt comes only once the queue is both
  // ended and empty.
  q_->cv.wait(lk, [&] { return !q_->events.empty() || q_->ended; });
  if (q_->events.empty()) return std::nullopt;
  Event e = std::move(q_->events.front());
  q_->events.pop_front();
  return e;
}

Browse::~Browse() = default;

// State shared by the Daemon and its thread, each holding a shared_ptr, so the descriptors close
// only when both have let go. The mutex m guards the interfaces, services, browses and the
// stopping flag; the descriptors and port are set before the thread starts.
struct Daemon::Impl {
  int sock = -1;
  int wake[2] = {-1, -1};
  uint16_t port = 5353;
  std::mutex m;
  std::vector<Iface> ifaces;
  struct Announced {
    Service s;
    int left = 2;  // announcements still to send
    Clock::time_point next{};
    Clock::time_point last_answer{};
  };
  std::vector<Announced> services;
  struct Browsing {
    std::shared_ptr<Browse::Queue> q;
    Clock::time_point next{};
    Clock::duration gap = std::chrono::seconds(1);
  };
  std::vector<Browsing> browses;
  bool stopping = false;
  std::thread thread;

  // A byte in the pipe makes poll return, so run looks at the changed state at once. The result
  // can be ignored when the pipe is full, since it is then already readable.
  void poke() {
    char c = 1;
    [[maybe_unused]] auto n = ::write(wake[1], &c, 1);
  }

  // Joins the group on interfaces whose index is new, then replaces the list, so vanished ones
  // drop out. Needs m held once the thread runs.
  void join_interfaces() {
    auto now = ipv4_interfaces();
    for (const auto& i : now) {
      bool known = std::any_of(ifaces.begin(), ifaces.end(), [&](const Iface& k) { return k.index == i.index; });
      if (known) continue;
      ip_mreqn mr{};
      inet_pton(AF_INET, kGroup, &mr.imr_multiaddr);
      mr.imr_ifindex = i.index;
      ::setsockopt(sock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mr, sizeof mr);
    }
    ifaces = now;
  }

  // Needs m held: the outgoing interface is a setting of the shared socket, so two senders
  // interleaving would send packets out of the wrong one. The packet is built per interface so
  // that each can carry its own address.
  void send_all(const std::function<std::string(const Iface&)>& packet) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, kGroup, &to.sin_addr);
    for (const auto& i : ifaces) {
      ip_mreqn mr{};
      mr.imr_ifindex = i.index;
      // Without the skip, the packet would leave by the interface chosen before.
      if (::setsockopt(sock, IPPROTO_IP, IP_MULTICAST_IF, &mr, sizeof mr) != 0) continue;
      std::string p = packet(i);
      ::sendto(sock, p.data(), p.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }

  void announce(const Service& s, bool goodbye) {
    send_all([&](const Iface& i) { return wire::announce(s, i.address, goodbye); });
  }

  // Matches questions against the service type, full name and host. Several matching questions in
  // one message still give one answer, which is the full announcement sent to the group.
  void on_query(const wire::Message& msg, Clock::time_point now) {
    for (auto& a : services) {
      bool asked = false;
      for (const auto& q : msg.questions) {
        bool any = q.type == wire::kAny;
        if ((any || q.type == wire::kPtr) && wire::same_name(q.name, a.s.type)) asked = true;
        if ((any || q.type == wire::kSrv || q.type == wire::kTxt) && wire::same_name(q.name, a.s.full_name()))
          asked = true;
        if ((any || q.type == wire::kA) && wire::same_name(q.name, a.s.host)) asked = true;
      }
      // One answer a second at most, however many ask.
      if (asked && now - a.last_answer >= std::chrono::seconds(1)) {
        a.last_answer = now;
        announce(a.s, false);
      }
    }
  }

  void on_response(const wire::Message& msg, const std::string& from) {
    for (auto& b : browses) {
      for (const auto& ptr : msg.records) {
        if (ptr.type != wire::kPtr || !wire::same_name(ptr.name, b.q->type)) continue;
        Event e;
        e.type = b.q->type;
        e.full_name = ptr.target;
        // A TTL of 0 is a goodbye, so the name alone is enough for the event.
        if (ptr.ttl == 0) {
          e.kind = Event::Kind::Removed;
          b.q->push(std::move(e));
          continue;
        }
        bool have_srv = false;
        for (const auto& r : msg.records) {
          if (!wire::same_name(r.name, ptr.target)) continue;
          if (r.type == wire::kSrv) {
            have_srv = true;
            e.host = r.target;
            e.port = r.port;
          } else if (r.type == wire::kTxt) {
            for (const auto& t : r.texts) {
              size_t eq = t.find('=');
              // Splits at the first equals sign: "path=/a=b" gives "path" and "/a=b", while "flag"
              // gives an empty value. An entry with an empty key is skipped, and the first of
              // repeated keys wins.
              std::string key = t.substr(0, eq);
              if (!key.empty() && !e.txt.count(key)) e.txt[key] = eq == std::string::npos ? "" : t.substr(eq + 1);
            }
          }
        }
        // Without an SRV record in the same message there is no host or port, so no event is made.
        if (!have_srv) continue;
        // A second pass, because the host is known only after the SRV record is found, and address
        // records may come before it.
        for (const auto& r : msg.records)
          if (r.type == wire::kA && r.ttl > 0 && wire::same_name(r.name, e.host)) e.addresses.push_back(r.target);
        // With no usable address record, the sender's own address stands in.
        if (e.addresses.empty() && !from.empty()) e.addresses.push_back(from);
        e.kind = Event::Kind::Resolved;
        b.q->push(std::move(e));
      }
    }
  }

  // Holds m while it works on shared state, but not while it waits in poll, so callers can
  // register or browse meanwhile.
  void run() {
    auto rescan = Clock::now() + kRescan;
    char buf[9000];
    for (;;) {
      auto now = Clock::now();
      auto wake_at = rescan;
      {
        std::lock_guard<std::mutex> g(m);
        // Breaking out also releases the guard, which the closing steps after the loop need to
        // take again.
        if (stopping) break;
        if (now >= rescan) {
          join_interfaces();
          rescan = now + kRescan;
        }
        for (auto& a : services) {
          if (a.left > 0 && now >= a.next) {
            announce(a.s, false);
            --a.left;
            a.next = now + std::chrono::seconds(1);
          }
          if (a.left > 0) wake_at = std::min(wake_at, a.next);
        }
        for (auto& b : browses) {
          if (now >= b.next) {
            std::string q = wire::query(b.q->type);
            send_all([&](const Iface&) { return q; });
            b.next = now + b.gap;
            // The gap doubles up to the cap: queries go out at about 0, 1, 3, 7, 15, 31, 63 and
            // 123 seconds.
            b.gap = std::min<Clock::duration>(b.gap * 2, kMaxQueryGap);
          }
          wake_at = std::min(wake_at, b.next);
        }
      }
      auto wait_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wake_at - Clock::now()).count();
      pollfd fds[2] = {{sock, POLLIN, 0}, {wake[0], POLLIN, 0}};
      // A deadline already past gives a negative wait, which poll would take as waiting forever;
      // the clamp turns it into 0.
      int n = ::poll(fds, 2, static_cast<int>(std::clamp<long long>(wait_ms, 0, 60000)));
      if (n < 0 && errno != EINTR) break;
      if (n <= 0) continue;
      if (fds[1].revents & POLLIN) {
        char drain[64];
        [[maybe_unused]] auto d = ::read(wake[0], drain, sizeof drain);
      }
      if (!(fds[0].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t flen = sizeof from;
      ssize_t got = ::recvfrom(sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &flen);
      if (got <= 0) continue;
      auto msg = wire::parse(std::string_view(buf, static_cast<size_t>(got)));
      if (!msg) continue;
      char text[INET_ADDRSTRLEN] = {0};
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      std::lock_guard<std::mutex> g(m);
      if (msg->response) {
        on_response(*msg, text);
      } else {
        on_query(*msg, Clock::now());
      }
    }
    std::lock_guard<std::mutex> g(m);
    // Goodbyes go out before the list is cleared, and ending the queues releases readers blocked
    // in next.
    for (auto& a : services) announce(a.s, true);
    services.clear();
    for (auto& b : browses) b.q->end();
    browses.clear();
  }

  ~Impl() {
    if (sock >= 0) ::close(sock);
    if (wake[0] >= 0) ::close(wake[0]);
    if (wake[1] >= 0) ::close(wake[1]);
  }
};

std::shared_ptr<Daemon> Daemon::create(uint16_t port) {
  auto impl = std::make_shared<Impl>();
  impl->port = port;
  // Non-blocking, so poke never stalls its caller on a full pipe. If a later step here throws,
  // Impl's destructor closes what was opened.
  if (::pipe2(impl->wake, O_CLOEXEC | O_NONBLOCK) != 0) throw Error(sys_error("pipe"));
  impl->sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (impl->sock < 0) throw Error(sys_error("socket"));
  int yes = 1;
  ::setsockopt(impl->sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ::setsockopt(impl->sock, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(impl->sock, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) throw Error(sys_error("bind"));
  // With loop on, programs on this same host hear the packets too.
  unsigned char ttl = 255, loop = 1;
  ::setsockopt(impl->sock, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  ::setsockopt(impl->sock, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
  impl->join_interfaces();
  std::shared_ptr<Daemon> d(new Daemon());
  d->impl_ = impl;
  // The thread holds Impl and not the Daemon, so the Daemon's destructor can still run and stop
  // it.
  impl->thread = std::thread([impl] { impl->run(); });
  return d;
}

Daemon::~Daemon() { shutdown(); }

void Daemon::check(const Service& s) {
  if (s.instance.empty() || s.instance.size() > 63) throw Error("the instance name must be 1 to 63 bytes");
  for (const auto& [k, v] : s.txt) {
    // Bytes of 0x80 and above fail too, whether char is signed or not.
    bool printable =
        !k.empty() && std::all_of(k.begin(), k.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '='; });
    if (!printable) throw Error("the text key \"" + k + "\" isn't accepted");
    // The one extra byte is the equals sign: a 4-byte key leaves room for 250 bytes of value.
    if (k.size() + 1 + v.size() > 255) throw Error("the text value of \"" + k + "\" is too long");
  }
}

void Daemon::register_service(const Service& s) {
  check(s);
  {
    std::lock_guard<std::mutex> g(impl_->m);
    if (impl_->stopping) throw Error("the responder has shut down");
    // Due immediately, so the first announcement goes out when poke wakes the thread, and the
    // second about a second later.
    impl_->services.push_back({s, 2, Clock::now(), {}});
  }
  impl_->poke();
}

// Removes every entry with this name, sending each goodbye from the caller's thread. An unknown
// name does nothing.
void Daemon::unregister(const std::string& full_name) {
  std::lock_guard<std::mutex> g(impl_->m);
  auto& v = impl_->services;
  for (auto it = v.begin(); it != v.end();) {
    if (wire::same_name(it->s.full_name(), full_name)) {
      impl_->announce(it->s, true);
      it = v.erase(it);
    } else {
      ++it;
    }
  }
}

std::shared_ptr<Browse> Daemon::browse(const std::string& type) {
  auto b = std::shared_ptr<Browse>(new Browse());
  b->q_ = std::make_shared<Browse::Queue>();
  b->q_->type = type;
  {
    std::lock_guard<std::mutex> g(impl_->m);
    if (impl_->stopping) throw Error("the responder has shut down");
    impl_->browses.push_back({b->q_, Clock::now(), std::chrono::seconds(1)});
  }
  impl_->poke();
  return b;
}

// Can be called again, as the destructor does: the flag stays set and a detached thread is no
// longer joinable. It returns without waiting for the goodbyes.
void Daemon::shutdown() {
  if (!impl_) return;
  {
    std::lock_guard<std::mutex> g(impl_->m);
    impl_->stopping = true;
  }
  impl_->poke();
  // The thread owns a share of the state; it ends on its own.
  if (impl_->thread.joinable()) impl_->thread.detach();
}

}  // namespace mdns
