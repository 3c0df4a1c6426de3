// Limits on guessing: password checks per client and account, whatever the
// number of parallel connections, a looser ceiling per account that spares the
// clients the account signed in from before, and sign-ups per network address.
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
  enum class Admit { Free, Slowed, Refused, AccountBusy };

  // Reserves one password check of this account from this client (its network
  // address). Free while fewer than five of this client's checks failed (or are
  // under way) within the last minute; then Slowed (the answer waits a second)
  // up to twenty checks a minute, and Refused past that. Past a hundred checks
  // of the account a minute from clients it never signed in from, such a
  // client is told AccountBusy; the clients it signed in from are not.
  // Every admitted check ends in failed() or succeeded().
  Admit admit(const std::string& client, const std::string& account, Clock::time_point now = Clock::now());
  void failed(const std::string& client, const std::string& account, Clock::time_point now = Clock::now());
  void succeeded(const std::string& client, const std::string& account);

 private:
  struct Entry {
    std::deque<Clock::time_point> failures, checks;
    int running = 0;
  };
  struct Account {
    std::deque<Clock::time_point> strangers;  // checks from clients not in known
    std::deque<std::string> known;            // newest last
  };
  void prune(Entry& e, Clock::time_point now);
  void sweep(Clock::time_point now);
  std::mutex m_;
  std::map<std::pair<std::string, std::string>, Entry> entries_;
  std::map<std::string, Account> accounts_;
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

inline constexpr const char* kTooManyLogins =
    "Too many sign-in attempts for this account from here. Wait a minute and try again.";
inline constexpr const char* kAccountBusy =
    "Too many sign-in attempts for this account from elsewhere. Sign in from a computer that signed in to it "
    "before, or wait a minute and try again.";
inline constexpr const char* kTooManySignups =
    "Too many accounts were asked for from this network address. Try again in an hour.";

}  // namespace account_service
