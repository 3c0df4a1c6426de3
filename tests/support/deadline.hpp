// A time limit for a call that must not hang: past it the test program stops at once, naming the case.
#pragma once
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace testing_support {

// A hung call can't be cancelled, so a case that overruns ends the program
// (ctest shows it failed) instead of leaving the run to hang.
class Deadline {
 public:
  Deadline(std::string what, std::chrono::seconds limit) : what_(std::move(what)) {
    watcher_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> l(m_);
      if (!cv_.wait_for(l, limit, [this] { return done_; })) {
        std::fprintf(
            stderr, "HUNG: %s did not return within %lld s\n", what_.c_str(), static_cast<long long>(limit.count()));
        std::fflush(stderr);
        _exit(3);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard<std::mutex> l(m_);
      done_ = true;
    }
    cv_.notify_all();
    watcher_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

 private:
  std::string what_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread watcher_;
};

}  // namespace testing_support
