// Runs a piece of work in a child process under a memory watch, so a reader that runs away fails a test, not the machine.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace testing_support {

struct WatchedRun {
  bool killed = false;  // stopped for passing the limit
  long peak_mib = 0;    // the child's own peak resident size
  std::string answer;   // what the work returned, or "error: " and the exception's text
};

inline long status_kib(pid_t pid, const char* key) {
  std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
  const std::string k = std::string(key) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(k, 0) == 0) return std::stol(line.substr(k.size()));
  return 0;
}

// The child's peak counts from its start: the parent's pages at fork are
// not its own. Past `limit_mib` of resident memory the child is killed.
inline WatchedRun run_watched(const std::function<std::string()>& work, long limit_mib = 1024) {
  int fds[2];
  if (::pipe(fds) != 0) return {false, 0, "error: no pipe"};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // Resets the peak to the pages the child holds now.
    std::ofstream("/proc/self/clear_refs") << "5";
    std::string answer;
    try {
      answer = work();
    } catch (const std::exception& e) {
      answer = std::string("error: ") + e.what();
    }
    const std::string out = std::to_string(status_kib(0, "VmHWM") / 1024) + "\n" + answer;
    for (size_t at = 0; at < out.size();) {
      const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  WatchedRun run;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (status_kib(pid, "VmRSS") / 1024 > limit_mib) {
      ::kill(pid, SIGKILL);
      run.killed = true;
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  if (run.killed) {
    run.peak_mib = limit_mib;
    run.answer = "error: killed past " + std::to_string(limit_mib) + " MiB";
    return run;
  }
  const size_t nl = got.find('\n');
  if (nl == std::string::npos) return {false, 0, "error: the child gave no answer"};
  run.peak_mib = std::stol(got.substr(0, nl));
  run.answer = got.substr(nl + 1);
  return run;
}

}  // namespace testing_support
