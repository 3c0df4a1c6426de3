// Writing a growing file out to disk as it grows.
#include "import_export/writeback.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace db {

// If the file can't be opened, no thread starts and the object does nothing.
Writeback::Writeback(const std::filesystem::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (fd_ >= 0) thread_ = std::thread([this] { loop(); });
}

Writeback::~Writeback() {
  if (thread_.joinable()) {
    {
      std::lock_guard lk(m_);
      stop_ = true;
    }
    // Joined before the descriptor is closed, so the loop never uses a closed one.
    cv_.notify_all();
    thread_.join();
  }
  if (fd_ >= 0) ::close(fd_);
}

void Writeback::loop() {
  std::unique_lock lk(m_);
  // A timeout returns false and starts another round; offset 0 with length 0 covers the whole
  // file.
  while (!cv_.wait_for(lk, std::chrono::milliseconds(100), [this] { return stop_; }))
    if (::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) return;
}

}  // namespace db
