// The worker pool: each thread takes queued jobs in order; the destructor lets the queue drain.
#include "util/pool.hpp"

namespace kelvra {

Pool::Pool(size_t n) {
  if (n == 0) n = 1;
  for (size_t i = 0; i < n; ++i) threads_.emplace_back([this] { run(); });
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> g(m_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void Pool::post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> g(m_);
    q_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void Pool::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lk(m_);
      cv_.wait(lk, [this] { return stop_ || !q_.empty(); });
      if (q_.empty()) return;
      job = std::move(q_.front());
      q_.pop_front();
    }
    job();
  }
}

}  // namespace kelvra
