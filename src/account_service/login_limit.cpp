// The guessing limits: failures and checks per client and account within a sliding minute, the account's
// ceiling, sign-ups per hour.
#include "account_service/login_limit.hpp"

#include <algorithm>

namespace account_service {

namespace {
constexpr auto kWindow = std::chrono::minutes(1);
constexpr size_t kFree = 5;
constexpr size_t kChecksPerWindow = 20;
constexpr size_t kAccountChecksPerWindow = 100;
// The clients an account signed in from that its ceiling spares, newest kept.
constexpr size_t kKnownClients = 16;
constexpr auto kSignupWindow = std::chrono::hours(1);
constexpr size_t kSignupsPerWindow = 20;
// Past this many addresses the stale ones are dropped, so guessing many
// addresses cannot grow the table without end.
constexpr size_t kSweepAt = 10000;

template <class Q, class T, class D>
void drop_older(Q& q, T now, D window) {
  while (!q.empty() && now - q.front() >= window) q.pop_front();
}
}  // namespace

void LoginLimit::prune(Entry& e, Clock::time_point now) {
  drop_older(e.failures, now, kWindow);
  drop_older(e.checks, now, kWindow);
}

void LoginLimit::sweep(Clock::time_point now) {
  if (entries_.size() >= kSweepAt)
    for (auto it = entries_.begin(); it != entries_.end();) {
      prune(it->second, now);
      bool idle = it->second.running == 0 && it->second.failures.empty() && it->second.checks.empty();
      it = idle ? entries_.erase(it) : std::next(it);
    }
  if (accounts_.size() >= kSweepAt)
    for (auto it = accounts_.begin(); it != accounts_.end();) {
      drop_older(it->second.strangers, now, kWindow);
      bool idle = it->second.strangers.empty() && it->second.known.empty();
      it = idle ? accounts_.erase(it) : std::next(it);
    }
}

LoginLimit::Admit LoginLimit::admit(const std::string& client, const std::string& account, Clock::time_point now) {
  std::lock_guard<std::mutex> g(m_);
  sweep(now);
  Entry& e = entries_[{client, account}];
  prune(e, now);
  // Checks under way count as failures, so parallel connections cannot all
  // start before the first of them is answered.
  Admit a = e.failures.size() + static_cast<size_t>(e.running) < kFree ? Admit::Free : Admit::Slowed;
  if (a == Admit::Slowed && e.checks.size() >= kChecksPerWindow) return Admit::Refused;
  Account& acc = accounts_[account];
  drop_older(acc.strangers, now, kWindow);
  bool known = std::find(acc.known.begin(), acc.known.end(), client) != acc.known.end();
  if (!known) {
    if (acc.strangers.size() >= kAccountChecksPerWindow) return Admit::AccountBusy;
    acc.strangers.push_back(now);
  }
  e.checks.push_back(now);
  e.running += 1;
  return a;
}

void LoginLimit::failed(const std::string& client, const std::string& account, Clock::time_point now) {
  std::lock_guard<std::mutex> g(m_);
  Entry& e = entries_[{client, account}];
  if (e.running > 0) e.running -= 1;
  e.failures.push_back(now);
}

void LoginLimit::succeeded(const std::string& client, const std::string& account) {
  std::lock_guard<std::mutex> g(m_);
  auto it = entries_.find({client, account});
  if (it != entries_.end()) {
    Entry& e = it->second;
    if (e.running > 0) e.running -= 1;
    e.failures.clear();
  }
  auto& known = accounts_[account].known;
  std::erase(known, client);
  known.push_back(client);
  if (known.size() > kKnownClients) known.pop_front();
}

bool SignupLimit::admit(const std::string& remote, Clock::time_point now) {
  std::lock_guard<std::mutex> g(m_);
  if (made_.size() >= kSweepAt) {
    for (auto it = made_.begin(); it != made_.end();) {
      drop_older(it->second, now, kSignupWindow);
      it = it->second.empty() ? made_.erase(it) : std::next(it);
    }
  }
  auto& q = made_[remote];
  drop_older(q, now, kSignupWindow);
  if (q.size() >= kSignupsPerWindow) return false;
  q.push_back(now);
  return true;
}

}  // namespace account_service
