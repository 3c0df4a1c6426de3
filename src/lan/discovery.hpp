// Being findable on the local network: the mDNS announcement, the devices of this account heard, and the LAN view.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace mdns {
struct Event;
}

namespace lan {

using kelvra::Json;

inline constexpr const char* kServiceType = "_kelvra._tcp.local.";
inline constexpr uint16_t kListenPort = 8788;
inline constexpr int64_t kHeardSeconds = 180;

struct Device {
  std::string name;
  std::string host;
  uint16_t port = 0;
  bool mine = true;
  int64_t quiet_for = 0;
  std::string version;
  std::string id;
  bool is_auto = false;
};
void to_json(kelvra::Json& j, const Device& d);

std::string default_name();
std::string safe(const std::string& name);
std::string instance_name(const std::string& display, const std::string& fingerprint, const std::string& id);

// The failure text, if any.
std::optional<std::string> start(const std::string& name, const std::string& fingerprint, const std::string& version,
    const std::string& id, const std::filesystem::path& folder);
void stop();
std::pair<bool, std::string> me();
std::vector<Device> devices();
std::string pair_trouble();
void stamp(const std::string& full_name);

// What the browse thread does with one event (tests feed it directly).
void on_event(const mdns::Event& e, const std::string& fingerprint, const std::string& own_instance);

}  // namespace lan
