// How team operations reach their workspace and sync place: the workspace lock, the connected client, branch names, whether anyone else is in.
#pragma once
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "places/place_config.hpp"
#include "store/app_state.hpp"
#include "team/trace.hpp"
#include "versions/hooks.hpp"

namespace db::team {

// The workspace lock, its hold timed when tracing.
class HeldDb {
 public:
  explicit HeldDb(kelvra::Guarded<DbInner>::Lock l)
      : lock_(std::move(l)), t0_(trace::on() ? Clock::now() : Clock::time_point{}) {}
  HeldDb(HeldDb&& o) noexcept : lock_(std::move(o.lock_)), t0_(std::exchange(o.t0_, Clock::time_point{})) {}
  HeldDb& operator=(HeldDb&&) = delete;
  ~HeldDb() {
    if (t0_ != Clock::time_point{}) trace::held(std::chrono::duration<double, std::milli>(Clock::now() - t0_).count());
  }
  DbInner* operator->() { return &*lock_; }
  DbInner& operator*() { return *lock_; }

 private:
  using Clock = std::chrono::steady_clock;
  kelvra::Guarded<DbInner>::Lock lock_;
  Clock::time_point t0_;
};

// The way team operations reach the workspace database of the calling window
// (the main window's inside the asynchronous commands).
class TeamCtx {
 public:
  explicit TeamCtx(kelvra::AppState& state) : state_(state) {}
  // Throws UserError("poisoned lock: another task failed inside").
  HeldDb db() { return HeldDb(state_.db_here()->lock()); }
  kelvra::AppState& state() { return state_; }

 private:
  kelvra::AppState& state_;
};

// The id of the workspace the calling window shows; empty when it can't be told.
std::string current_ws(kelvra::AppState& state);
// The place configuration (token filled in) and its connected client.
// Throws UserError with the lock's, the not-connected or the client's sentence.
std::pair<PlaceConfig, std::shared_ptr<sync::SyncBackend>> client_for(kelvra::AppState& state);
// A member's working branch: the login's slug with "-" for "_", "me" when
// empty, "-copy" added when it is the shared branch.
std::string branch_for(const std::string& login, const std::string& shared);
// The configuration's base, trimmed; "main" when blank.
std::string shared_of(const PlaceConfig& c);
// Nobody but `me` has access; a place that can't be asked counts as shared.
bool alone(const PlaceConfig& c, const std::string& me);
// Logins compared with the ASCII letters folded.
bool same_login(const std::string& a, const std::string& b);

}  // namespace db::team
