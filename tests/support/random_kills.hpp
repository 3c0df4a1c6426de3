// Kill tests: a command run in a child process that is killed with SIGKILL at
// a random moment of its run, over copies of one data folder, so every reopen
// can be compared with the state before and after the command.
#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "db/db_inner.hpp"

namespace testing_support {

struct ChildRun {
  bool killed = false;             // by us, before the command ended
  std::chrono::microseconds took;  // the command's run, when it was not killed
};

// Forks a child that runs `body`; the body opens what it needs and calls
// `started` just before the command. With a delay the child is killed that
// long after it started; without one it runs to its end.
inline ChildRun run_child(const std::function<void(const std::function<void()>& started)>& body,
    std::optional<std::chrono::microseconds> delay) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::chrono::steady_clock::time_point t0;
    body([&] {
      char go = 'g';
      t0 = std::chrono::steady_clock::now();
      if (::write(fds[1], &go, 1) != 1) _exit(3);
    });
    int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    if (::write(fds[1], &us, sizeof us) != sizeof us) _exit(3);
    _exit(0);
  }
  ::close(fds[1]);
  ChildRun out{false, std::chrono::microseconds(0)};
  char go = 0;
  bool began = ::read(fds[0], &go, 1) == 1;
  if (began && delay) {
    std::this_thread::sleep_for(*delay);
    ::kill(pid, SIGKILL);
  }
  int64_t us = 0;
  bool ended = began && ::read(fds[0], &us, sizeof us) == sizeof us;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && !ended;
  out.took = std::chrono::microseconds(ended ? us : 0);
  return out;
}

inline void copy_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(
      from, to, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
}

// Everything a user sees of a workspace: its tables in list order with their
// columns, types and cells in display order, its settings and its branches.
inline std::string workspace_fingerprint(db::DbInner& d) {
  std::string out = "branch " + d.branch + "\n";
  for (const auto& ds : d.datasets) {
    out += "table " + ds.info.name + " (" + std::to_string(ds.info.rows) + " rows):";
    std::string cols;
    for (const auto& c : ds.info.columns) {
      out += " " + c.name + ":" + c.type;
      std::string q = "\"";
      for (char ch : c.name) q += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      cols += (cols.empty() ? "" : " || '|' || ") + std::string("coalesce(CAST(") + q + "\" AS VARCHAR), '')";
    }
    out += "\n";
    if (cols.empty()) continue;
    auto r = d.conn->query("SELECT string_agg(" + cols + ", chr(10) ORDER BY __ord) FROM \"" + ds.tbl + "\"");
    out += r.text(0, 0) + "\n";
  }
  for (const char* q : {"SELECT string_agg(k || '=' || coalesce(v, ''), chr(10) ORDER BY k) FROM __kv WHERE k IN "
                        "('relationships', 'branch', 'head')",
           "SELECT string_agg(branch || '=' || coalesce(head, ''), chr(10) ORDER BY branch) FROM __refs"})
    out += d.conn->query(q).text(0, 0) + "\n";
  return out;
}

// Kills spread over the command's whole run, from a seed printed with any failure.
class KillMoments {
 public:
  explicit KillMoments(std::chrono::microseconds took) : took_(took), seed_(std::random_device{}()), gen_(seed_) {}
  std::chrono::microseconds next() {
    std::uniform_int_distribution<int64_t> d(0, took_.count() + took_.count() / 5 + 1);
    return std::chrono::microseconds(d(gen_));
  }
  // A run that ended sooner narrows the spread to its length.
  void at_most(std::chrono::microseconds took) {
    if (took.count() > 0 && took < took_) took_ = took;
  }
  std::string said() const {
    return "seed " + std::to_string(seed_) + ", run " + std::to_string(took_.count()) + " us";
  }

 private:
  std::chrono::microseconds took_;
  unsigned seed_;
  std::mt19937 gen_;
};

}  // namespace testing_support
