// The thread that runs the long file and version commands, so the windows keep drawing meanwhile.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace shell {

// Commands whose bodies read or write whole workspaces or files and need no
// window: the same body and answer on this thread as on the main one.
bool runs_off_main(const std::string& command);

// One thread, jobs in arrival order. While it holds any, the page's other
// window-free commands queue behind them, so they keep their order and the
// main thread never waits on a workspace lock that a long command holds.
class CommandThread {
 public:
  CommandThread();
  ~CommandThread();  // finishes the job under way, drops the rest
  void post(std::function<void()> job);
  bool busy() const;

 private:
  void run();
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  size_t running_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace shell
