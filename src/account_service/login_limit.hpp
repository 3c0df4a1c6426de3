// Slowing down repeated failed sign-ins for one address, whether or not it has an account.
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

  // How long an attempt for this address waits before it is answered: a second
  // once five attempts failed within the last minute, else nothing.
  std::chrono::milliseconds delay(const std::string& key, Clock::time_point now = Clock::now());
  void failed(const std::string& key, Clock::time_point now = Clock::now());
  void succeeded(const std::string& key);

 private:
  void prune(std::deque<Clock::time_point>& q, Clock::time_point now);
  std::mutex m_;
  std::map<std::string, std::deque<Clock::time_point>> failures_;
};

}  // namespace account_service
