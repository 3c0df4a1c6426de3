// The updater: checks the signed release feed, and downloads, verifies and installs a newer program in place.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace updater {

struct Settings {
  std::vector<std::string> endpoints;  // the feed's address (the first is used)
  std::string pubkey;                  // minisign public key; empty: updates are not set up
  std::string extra_ca_pem;            // a CA trusted besides the system's (tests' loopback feed)
  std::string current_version;
  std::filesystem::path program;  // the running program's file, read at start
  long feed_timeout_ms = 30000;
  long download_timeout_ms = 30 * 60 * 1000;
};

// The built-in values, overridden under automation by KELVRA_UPDATE_FEED,
// KELVRA_UPDATE_PUBKEY and KELVRA_UPDATE_CA (a PEM file) so that tests can
// point a real build at a loopback feed. Outside automation the environment is not read.
Settings settings_for(std::vector<std::string> endpoints, std::string pubkey, std::string current_version,
    std::filesystem::path program, bool automation);

// The running program's file as the kernel names it (read once at start:
// after an install /proc/self/exe would still name the replaced file).
std::filesystem::path running_program();

struct Offer {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string url;
  uint64_t size = 0;
  std::string signature;  // .minisig text
};

inline constexpr uint64_t kMaxPackage = uint64_t(2) << 30;

// Asks the feed; an offer only when the feed names a newer version. Failures
// throw kelvra::UserError with the sentence to show after "Couldn't check for updates: ".
// With no key nothing is requested.
std::optional<Offer> check(const Settings& s);

struct Progress {
  std::function<void(uint64_t content_length)> started;  // 0: not announced
  std::function<void(size_t chunk)> chunk;
  std::function<void()> finished;  // after the signature was checked
  std::function<bool()> cancelled;
};

// Downloads the offer into a new file beside the program, checks its size and
// signature, and only then renames it over the program. Returns the installed
// path (the program's). Throws kelvra::UserError; a failure leaves the program untouched.
std::filesystem::path install(const Settings& s, const Offer& o, const Progress& p);

// Offers handed to a page, by handle, until it releases them.
class Offers {
 public:
  uint64_t add(Offer o);
  std::optional<Offer> get(uint64_t rid) const;
  bool close(uint64_t rid);

 private:
  mutable std::mutex m_;
  uint64_t next_ = 1;
  std::map<uint64_t, Offer> offers_;
};

// What the page gets: {rid, version, currentVersion, body}.
kelvra::Json offer_json(uint64_t rid, const Offer& o);

}  // namespace updater
