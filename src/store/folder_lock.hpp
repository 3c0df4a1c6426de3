// The lock that keeps one process on a data folder for as long as it runs.
#pragma once
#include <filesystem>

namespace kelvra {

// Held from start-up to exit: two processes on one folder would each write
// app.json from their own memory and drop what the other acknowledged. The
// lock goes with the process, so a killed one never leaves it behind.
class FolderLock {
 public:
  // Throws UserError "Kelvra is already using this data folder (process {pid})."
  explicit FolderLock(const std::filesystem::path& root);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace kelvra
