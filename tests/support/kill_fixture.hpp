// A workspace whose data folder is kept as a seed, and a command run again and
// again from that seed in a child killed at random moments: every reopen must
// show one of the states the command may leave (before or after it, unless the
// test says otherwise).
#pragma once
#include <functional>
#include <set>
#include <string>

#include "support/edit_fixture.hpp"
#include "support/random_kills.hpp"

namespace edit_test {

class Kills : public Workspace {
 protected:
  std::filesystem::path data() { return dir / "data"; }
  std::filesystem::path seed() { return dir / "seed"; }
  void close() {
    disp.reset();
    if (state) state->checkpoint();
    state.reset();
  }
  // The folder as it is now becomes the state every run starts from.
  void keep_seed() {
    close();
    testing_support::copy_folder(data(), seed());
    open();
  }
  void from_seed() {
    close();
    testing_support::copy_folder(seed(), data());
    open();
  }
  // Each listed workspace with its tables' names and row counts, in list order
  // (switching to each in turn).
  std::string every_workspace() {
    std::string out;
    for (const auto& w : call("workspace_list")) {
      call("workspace_switch", {{"id", w["id"]}});
      out += w["name"].get<std::string>() + ":";
      for (const auto& t : call("list_datasets")) out += " " + t["name"].get<std::string>() + "/" + t["rows"].dump();
      out += "\n";
    }
    return out;
  }
  // What the checks compare; the main workspace's tables, settings and branches unless a test says more.
  std::function<std::string()> seen = [this] {
    auto d = db();
    return testing_support::workspace_fingerprint(*d);
  };

  // Runs the command uninterrupted (its states are `before` and the returned
  // `after`), then `kills` times from the seed, killed at a random moment.
  // Each reopen must be one of `allowed` (by default before and after).
  // The moments follow the quickest run seen, so a slow first run on a busy
  // machine can't put every kill past the end; while no run has been cut
  // short, runs go on (up to four times as many) until one is.
  void expect_whole(const std::string& cmd, const Json& args, int kills = 10, std::set<std::string> allowed = {}) {
    keep_seed();
    const std::string before = seen();
    call(cmd, args);
    const std::string after = seen();
    ASSERT_NE(before, after) << cmd << " changed nothing to look for";
    if (allowed.empty()) allowed = {before, after};
    auto child = [&](const std::function<void()>& started) {
      open();
      started();
      disp->call(cmd, args);
    };
    close();
    testing_support::copy_folder(seed(), data());
    auto run = testing_support::run_child(child, std::nullopt);
    ASSERT_GT(run.took.count(), 0) << cmd << " did not run in the child";
    testing_support::KillMoments moments(run.took);
    int killed = 0;
    for (int i = 0; i < kills || (killed == 0 && i < 4 * kills); ++i) {
      close();
      testing_support::copy_folder(seed(), data());
      auto one = testing_support::run_child(child, moments.next());
      if (one.killed) ++killed;
      else moments.at_most(one.took);
      open();
      EXPECT_TRUE(allowed.count(seen())) << cmd << " left a state it never shows, " << moments.said() << ":\n"
                                         << seen();
    }
    // Some runs must have been cut short, or the test showed nothing.
    EXPECT_GT(killed, 0) << cmd << ", " << moments.said();
    from_seed();
  }
};

}  // namespace edit_test
