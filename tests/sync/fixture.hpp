// The sync tests' fixture: a test app, the GitHub and relay stand-ins on loopback, places and tokens set up in a line.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "db/here.hpp"
#include "db/sql.hpp"
#include "fakes/github/github_stand_in.hpp"
#include "fakes/relay/relay_stand_in.hpp"
#include "github/gh.hpp"
#include "places/place_config.hpp"
#include "places/push_places.hpp"
#include "store/workspace_call.hpp"
#include "support/deadline.hpp"
#include "support/test_app.hpp"

namespace sync_test {

using kelvra::Json;
using J = nlohmann::ordered_json;

inline db::Label label_of(const std::string& window) { return window == "main" ? db::Label{} : db::Label{window}; }

struct SyncFixture : ::testing::Test {
  fake_github::StandIn gh;
  fake_relay::StandIn relay;
  testing_support::TestApp app;
  testing_support::Deadline deadline{"sync", std::chrono::seconds(240)};

  SyncFixture() {
    db::gh::set_endpoints_for_testing({gh.base(), gh.base(), "", gh.ca_pem()});
    db::gh::set_sleeper_for_testing([](std::chrono::milliseconds) {});
  }
  ~SyncFixture() override {
    db::gh::set_endpoints_for_testing({"https://127.0.0.1:9", "https://127.0.0.1:9", "", ""});
    db::gh::set_sleeper_for_testing({});
  }

  // Saves a token and answers its id.
  std::string token(const std::string& secret) {
    Json list = app.ok("token_add", {{"name", "t"}, {"secret", secret}});
    Json all = app.ok("token_list");
    return all.back()["id"].get<std::string>();
  }
  static db::PlaceConfig github(
      const std::string& repo, const std::string& branch = "main", const std::string& owner = "") {
    db::PlaceConfig c;
    c.kind = "github";
    c.owner = owner;
    c.repo = repo;
    c.branch = branch;
    return c;
  }
  std::string relay_key;  // the key of the last relay place made
  // A relay place in a new space of the stand-in, its key saved.
  db::PlaceConfig relay_place(const std::string& space_name = "Books") {
    std::string key = relay_key = relay.add_space(space_name);
    db::PlaceConfig c;
    c.kind = "relay";
    c.url = relay.base();
    c.repo = relay.space_of(key);
    c.branch = "main";
    c.token_id = token(key);
    return c;
  }

  void set_config(const db::PlaceConfig& c, const std::string& window = "main") {
    db::HereGuard here(label_of(window));
    db::with_db(app.state->db_here(), [&](db::DbInner& d) { db::gh_save_config(d, c); });
  }
  db::PlaceConfig config(const std::string& window = "main") {
    db::HereGuard here(label_of(window));
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) { return db::gh_load_config(d); });
  }
  db::SyncLog log(const std::string& window = "main") {
    db::HereGuard here(label_of(window));
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) { return db::sync_log(d); });
  }
  std::string orders(const std::string& window = "main", size_t rows = 2) {
    std::vector<std::vector<std::string>> r;
    for (size_t i = 1; i <= rows; ++i) r.push_back({"o" + std::to_string(i), std::to_string(i * 10)});
    return app.add_table("Orders", {"id", "total"}, r, window);
  }
  // One text from the workspace database.
  std::string query(const std::string& sql, const std::string& window = "main") {
    db::HereGuard here(label_of(window));
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) {
      auto r = d.c().query(sql);
      return r.rows() ? r.text(0, 0) : std::string();
    });
  }
  // The id of the workspace with that name (token ids share the counter).
  std::string ws_id(const std::string& name) {
    for (const auto& w : app.ok("workspace_list"))
      if (w["name"] == name) return w["id"].get<std::string>();
    return "";
  }
  std::vector<std::string> names(const Json& tables) {
    std::vector<std::string> out;
    for (const auto& t : tables) out.push_back(t["name"].get<std::string>());
    return out;
  }
};

}  // namespace sync_test
