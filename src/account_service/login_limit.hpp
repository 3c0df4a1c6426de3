// Limits on guessing: password checks per address, whatever the number of
// parallel clients, and sign-ups per network address.
#pragma once
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace account_service {

class LoginLimit {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Admit { Free, Slowed, Refused };

  // Reserves one password check for this address. Free while fewer than five
  // checks failed (or are under way) within the last minute; then Slowed (the
  // answer waits a second) up to twenty checks a minute, and Refused past that.
  // Every admitted check ends in failed() or succeeded().
  Admit admit(const std::string& key, Clock::time_point now = Clock::now());
  void failed(const std::string& key, Clock::time_point now = Clock::now());
  void succeeded(const std::string& key);

 private:
  struct Entry {
    std::deque<Clock::time_point> failures, checks;
    int running = 0;
  };
  void prune(Entry& e, Clock::time_point now);
  void sweep(Clock::time_point now);
  std::mutex m_;
  std::map<std::string, Entry> entries_;
};

// Sign-ups from one network address within a sliding hour.
class SignupLimit {
 public:
  using Clock = std::chrono::steady_clock;
  bool admit(const std::string& remote, Clock::time_point now = Clock::now());

 private:
  std::mutex m_;
  std::map<std::string, std::deque<Clock::time_point>> made_;
};

inline constexpr const char* kTooManyLogins = "Too many sign-in attempts for this address. Wait a minute and try again.";
inline constexpr const char* kTooManySignups =
    "Too many accounts were asked for from this network address. Try again in an hour.";

}  // namespace account_service
