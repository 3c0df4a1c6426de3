// The guessing limits: failures and checks per address within a sliding minute, sign-ups per hour.
#include "account_service/login_limit.hpp"

namespace account_service {

namespace {
constexpr auto kWindow = std::chrono::minutes(1);
constexpr size_t kFree = 5;
constexpr size_t kChecksPerWindow = 20;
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
  if (entries_.size() < kSweepAt) return;
  for (auto it = entries_.begin(); it != entries_.end();) {
    prune(it->second, now);
    bool idle = it->second.running == 0 && it->second.failures.empty() && it->second.checks.empty();
    it = idle ? entries_.erase(it) : std::next(it);
  }
}

LoginLimit::Admit LoginLimit::admit(const std::string& key, Clock::time_point now) {
  std::lock_guard<std::mutex> g(m_);
  sweep(now);
  Entry& e = entries_[key];
  prune(e, now);
  // Checks under way count as failures, so parallel clients cannot all start
  // before the first of them is answered.
  Admit a = e.failures.size() + static_cast<size_t>(e.running) < kFree ? Admit::Free : Admit::Slowed;
  if (a == Admit::Slowed && e.checks.size() >= kChecksPerWindow) return Admit::Refused;
  e.checks.push_back(now);
  e.running += 1;
  return a;
}

void LoginLimit::failed(const std::string& key, Clock::time_point now) {
  std::lock_guard<std::mutex> g(m_);
  Entry& e = entries_[key];
  if (e.running > 0) e.running -= 1;
  e.failures.push_back(now);
}

void LoginLimit::succeeded(const std::string& key) {
  std::lock_guard<std::mutex> g(m_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  Entry& e = it->second;
  if (e.running > 0) e.running -= 1;
  e.failures.clear();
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
