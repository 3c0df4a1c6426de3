// A small fixed pool of worker threads for asynchronous command bodies.
#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvra {

class Pool {
 public:
  explicit Pool(size_t n);
  ~Pool();  // finishes queued work, then joins
  void post(std::function<void()> job);

 private:
  void run();
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace kelvra
