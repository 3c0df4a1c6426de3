// The backend factory and the checks on names that come from a place.
#include "versions/hooks.hpp"

#include <mutex>

#include "github/hooks.hpp"
#include "places/place_config.hpp"
#include "relay/hooks.hpp"

namespace db::sync {

namespace {

std::mutex& factory_mu() {
  static std::mutex m;
  return m;
}
BackendFactory& factory() {
  static BackendFactory f;
  return f;
}

bool control(unsigned char ch) { return ch < 0x20 || ch == 0x7f; }

}  // namespace

// The factory is copied under the lock and called after it is released, so a factory that itself
// calls backend() or set_backend_factory_for_testing() does not block on this non-recursive mutex.
// With no factory set, the config alone picks the client.
std::shared_ptr<SyncBackend> backend(const PlaceConfig& config) {
  BackendFactory f;
  {
    std::lock_guard<std::mutex> g(factory_mu());
    f = factory();
  }
  if (f) return f(config);
  return config.is_relay() ? relay_client(config) : github_client(config);
}

void set_backend_factory_for_testing(BackendFactory f) {
  std::lock_guard<std::mutex> g(factory_mu());
  factory() = std::move(f);
}

// Only a whole name of "." or ".." is refused, so "a..b" passes. Bytes from 0x80 up pass too,
// which keeps UTF-8 names usable.
bool plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char ch : name)
    if (ch == '/' || ch == '\\' || control(ch)) return false;
  return true;
}

bool safe_ref(std::string_view ref) {
  if (ref.empty()) return false;
  for (unsigned char ch : ref)
    if (control(ch)) return false;
  size_t start = 0;
  // The last segment ends at the text's end: for "a/.." the second pass finds no slash, takes ".."
  // and refuses. Setting start to end + 1 then steps past size and ends the loop.
  while (start <= ref.size()) {
    size_t end = ref.find('/', start);
    if (end == std::string_view::npos) end = ref.size();
    std::string_view seg = ref.substr(start, end - start);
    if (seg == "." || seg == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace db::sync
