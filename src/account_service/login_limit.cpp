// The sign-in slow-down: failures per address within a sliding minute.
#include "account_service/login_limit.hpp"

namespace account_service {

namespace {
constexpr auto kWindow = std::chrono::minutes(1);
constexpr size_t kFree = 5;
// Past this many addresses the stale ones are dropped, so guessing many
// addresses cannot grow the table without end.
constexpr size_t kSweepAt = 10000;
}  // namespace

void LoginLimit::prune(std::deque<Clock::time_point>& q, Clock::time_point now) {
  while (!q.empty() && now - q.front() >= kWindow) q.pop_front();
}

std::chrono::milliseconds LoginLimit::delay(const std::string& key, Clock::time_point now) {
  std::lock_guard<std::mutex> g(m_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return std::chrono::milliseconds(0);
  prune(it->second, now);
  return it->second.size() >= kFree ? std::chrono::milliseconds(1000) : std::chrono::milliseconds(0);
}

void LoginLimit::failed(const std::string& key, Clock::time_point now) {
  std::lock_guard<std::mutex> g(m_);
  if (failures_.size() >= kSweepAt) {
    for (auto it = failures_.begin(); it != failures_.end();) {
      prune(it->second, now);
      it = it->second.empty() ? failures_.erase(it) : std::next(it);
    }
  }
  auto& q = failures_[key];
  prune(q, now);
  q.push_back(now);
  if (q.size() > 64) q.pop_front();
}

void LoginLimit::succeeded(const std::string& key) {
  std::lock_guard<std::mutex> g(m_);
  failures_.erase(key);
}

}  // namespace account_service
