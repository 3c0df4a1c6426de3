// The service's one folder: the state file written whole and atomically, a lock
// shared with the administration commands, and a damaged file never started over.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "account_service/accounts.hpp"

namespace account_service {

// A sentence for the person running the service; the service or command stops.
struct Refusal : std::runtime_error {
  explicit Refusal(const std::string& s) : std::runtime_error(s) {}
};

class StateFolder {
 public:
  // Makes the folder (mode 0700) when missing and tightens it when it is looser.
  // Throws Refusal.
  explicit StateFolder(std::filesystem::path dir);
  ~StateFolder();
  StateFolder(const StateFolder&) = delete;
  StateFolder& operator=(const StateFolder&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::filesystem::path state_file() const { return dir_ / "state.json"; }

  // The state as it stands on disk (another process may have changed it).
  // A file that does not read is copied aside as "state.json.bad-{unix seconds}",
  // left where it is, and reported by a Refusal naming both.
  State read();
  // Runs `f` on the current state under the folder's lock; when it returns true
  // the state is written (temporary file, fsync, rename, mode 0600).
  void change(const std::function<bool(State&)>& f);

 private:
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    long long mtime_ns = 0;
    bool operator==(const Identity&) const = default;
  };
  // Caller holds m_ and the file lock.
  void refresh();
  void write(const State& s);
  [[noreturn]] void refuse_damaged(const std::string& why);

  std::filesystem::path dir_;
  int lock_fd_ = -1;
  std::mutex m_;
  State cached_;
  Identity seen_;
  bool loaded_ = false;
};

}  // namespace account_service
