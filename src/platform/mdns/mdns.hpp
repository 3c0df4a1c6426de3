// A small mDNS / DNS-SD responder and browser of our own on UDP 5353, IPv4 only: announce one service, browse one type.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/error.hpp"

namespace mdns {

struct Error : std::runtime_error {
  explicit Error(const std::string& m) : std::runtime_error(m) {}
  kelvra::ExpectedMark mark_;
};

struct Service {
  std::string type;      // "_kelvra._tcp.local."
  std::string instance;  // one label
  std::string host;      // "name.local."
  uint16_t port = 0;
  std::vector<std::pair<std::string, std::string>> txt;
  uint32_t host_ttl = 120;    // A and SRV
  uint32_t other_ttl = 4500;  // PTR and TXT
  uint16_t priority = 0, weight = 0;
  std::string full_name() const { return instance + "." + type; }
};

struct Event {
  enum class Kind { Resolved, Removed, Other };
  Kind kind = Kind::Other;
  std::string type;
  std::string full_name;
  std::string host;
  std::vector<std::string> addresses;  // dotted decimal
  uint16_t port = 0;
  std::map<std::string, std::string> txt;
};

class Daemon;

// The events of one browsed type, in order; next() waits and gives none once the daemon shut down.
class Browse {
 public:
  std::optional<Event> next();
  ~Browse();

 private:
  friend class Daemon;
  struct Queue;
  std::shared_ptr<Queue> q_;
};

class Daemon {
 public:
  // One socket on the port shared with other responders (SO_REUSEADDR,
  // SO_REUSEPORT), joined on every IPv4 interface that takes multicast.
  static std::shared_ptr<Daemon> create(uint16_t port = 5353);
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Throws Error when the description cannot be announced (a text key the format does not take).
  static void check(const Service& s);
  // Announces twice, then answers queries; not waited on.
  void register_service(const Service& s);
  // Sends the service's goodbye.
  void unregister(const std::string& full_name);
  // Queries back off from 1 s to 60 s; every answer heard is an event.
  std::shared_ptr<Browse> browse(const std::string& type);
  // Goodbyes for what is still announced, then every browse ends.
  void shutdown();

  struct Impl;

 private:
  Daemon() = default;
  std::shared_ptr<Impl> impl_;
};

// The wire format, for the daemon and its tests.
namespace wire {

enum : uint16_t { kA = 1, kPtr = 12, kTxt = 16, kSrv = 33, kAny = 255 };

struct Record {
  std::string name;
  uint16_t type = 0;
  uint32_t ttl = 0;
  // PTR and SRV target name; A address text; TXT entries.
  std::string target;
  uint16_t port = 0;
  std::vector<std::string> texts;
};

struct Question {
  std::string name;
  uint16_t type = 0;
};

struct Message {
  bool response = false;
  std::vector<Question> questions;
  std::vector<Record> records;  // answers, authority and additional together
};

// None for anything malformed: every length and pointer is checked.
std::optional<Message> parse(std::string_view packet);
std::string query(const std::string& type);
// The service's PTR, SRV, TXT and (when given) A records; ttl 0 makes it a goodbye.
std::string announce(const Service& s, const std::string& ipv4, bool goodbye);
bool same_name(std::string_view a, std::string_view b);

}  // namespace wire

}  // namespace mdns
