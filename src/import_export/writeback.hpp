// A file an engine is writing, started out to disk as it grows, so the flush after it waits for less.
#pragma once
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace db {

// Every tenth of a second, starts writing out what has been written to the
// file so far, without waiting for it, until its scope ends. A failure here
// loses nothing: the flush that follows says why.
class Writeback {
 public:
  explicit Writeback(const std::filesystem::path& p);
  ~Writeback();
  Writeback(const Writeback&) = delete;
  Writeback& operator=(const Writeback&) = delete;

 private:
  void loop();
  int fd_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace db
