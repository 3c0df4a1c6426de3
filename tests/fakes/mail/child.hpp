// Stopping a stand-in process the test started: a polite signal, then a kill when it lingers.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace fake_mail {

inline void stop_child(pid_t pid, int sig) {
  if (pid <= 0) return;
  if (sig) ::kill(pid, sig);
  int st = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (::waitpid(pid, &st, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace fake_mail
