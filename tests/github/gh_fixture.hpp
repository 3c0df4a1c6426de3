// The GitHub tests' fixture: a stand-in on loopback https, the client pointed at it, waits counted instead of slept.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "fakes/github/github_stand_in.hpp"
#include "github/gh.hpp"
#include "support/deadline.hpp"

namespace gh_test {

using J = nlohmann::ordered_json;
using kelvra::Json;

inline db::gh::Endpoints closed_port() { return {"https://127.0.0.1:9", "https://127.0.0.1:9", "", ""}; }

struct GhFixture : ::testing::Test {
  fake_github::StandIn server;
  std::mutex wm;
  std::vector<std::chrono::milliseconds> waits;
  testing_support::Deadline deadline{"github", std::chrono::seconds(180)};

  GhFixture() {
    db::gh::set_endpoints_for_testing({server.base(), server.base(), "Iv1.kelvra0test0id00", server.ca_pem()});
    db::gh::set_sleeper_for_testing([this](std::chrono::milliseconds d) {
      std::lock_guard<std::mutex> g(wm);
      waits.push_back(d);
    });
  }
  ~GhFixture() override {
    db::gh::set_endpoints_for_testing(closed_port());
    db::gh::set_sleeper_for_testing({});
  }

  static db::PlaceConfig place(const std::string& owner, const std::string& repo, const std::string& branch = "main") {
    db::PlaceConfig c;
    c.kind = "github";
    c.owner = owner;
    c.repo = repo;
    c.branch = branch;
    c.token = "ghp_secret_for_tests";
    return c;
  }
  db::Gh client(const std::string& owner = "ann", const std::string& repo = "r", const std::string& branch = "main") {
    return db::Gh(place(owner, repo, branch));
  }

  // The error sentence of f, or "(no error)".
  template <class F>
  static std::string error_of(F&& f) {
    try {
      f();
    } catch (const kelvra::UserError& e) {
      return e.what();
    }
    return "(no error)";
  }
  size_t wait_count() {
    std::lock_guard<std::mutex> g(wm);
    return waits.size();
  }
};

}  // namespace gh_test
