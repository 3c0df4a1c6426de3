// The places' services to other subsystems: the actor's owner and a ready place with its token.
#include "places/hooks.hpp"

#include <mutex>

#include "db/db_inner.hpp"
#include "places/place_config.hpp"
#include "places/places.hpp"
#include "places/tokens.hpp"
#include "util/error.hpp"

namespace db {

namespace {

// Answers who owns a workspace's sync place, and which place a command should read and whether it
// is ready. The readiness check can be replaced as a whole by one process-wide function behind a
// mutex; the owner lookup ignores that function.
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::mutex& ready_mu() {
  static std::mutex m;
  return m;
}
ReadyPlace& ready_override() {
  static ReadyPlace f;
  return f;
}

}  // namespace

std::optional<std::string> place_owner_actor(DbInner& db) {
  PlaceConfig c = gh_load_config(db);
  if (!c.is_relay() && !trim(c.owner).empty()) return trim(c.owner);
  if (c.mirror && !c.mirror->is_relay() && !trim(c.mirror->owner).empty()) return trim(c.mirror->owner);
  return std::nullopt;
}

std::optional<std::string> ready_place(kelvra::AppState& state, const PlaceConfig& stored,
    const std::optional<std::string>& place, PlaceConfig& chosen, bool& mirror_chosen) {
  ReadyPlace f;
  {
    std::lock_guard<std::mutex> g(ready_mu());
    // Copied under the lock and called after it, so the function may itself set or clear the
    // override without a deadlock.
    f = ready_override();
  }
  if (f) return f(stored, place, chosen, mirror_chosen);
  mirror_chosen = reads_mirror(stored, place);
  // The mirror is dereferenced unchecked, so reads_mirror must be true only when there is one.
  chosen = mirror_chosen ? *mirror_config(stored) : stored;
  // The token must be filled in before not_connected judges the place.
  chosen.token = workspace_token(state, chosen);
  return not_connected(chosen);
}

void set_ready_place_for_testing(ReadyPlace f) {
  std::lock_guard<std::mutex> g(ready_mu());
  ready_override() = std::move(f);
}

}  // namespace db
