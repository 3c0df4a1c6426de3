// Bringing a back-up into a new workspace, killed at random moments: reopened,
// the account shows the new workspace with all its tables, made current, or
// shows only what it had before.
#include <memory>
#include <optional>

#include "fakes/sync/fake_backend.hpp"
#include "places/place_config.hpp"
#include "places/hooks.hpp"
#include "support/kill_fixture.hpp"

namespace edit_test {
namespace {

struct HistoryKills : Kills {
  std::shared_ptr<fake_sync::Store> store = std::make_shared<fake_sync::Store>();
  std::optional<fake_sync::Installed> on;

  void SetUp() override {
    Kills::SetUp();
    on.emplace(store);
    db::set_ready_place_for_testing(
        [](const db::PlaceConfig& stored, const std::optional<std::string>&, db::PlaceConfig& chosen, bool& mirror) {
          chosen = stored;
          mirror = false;
          return std::optional<std::string>{};
        });
  }
  void TearDown() override {
    db::set_ready_place_for_testing({});
    on.reset();
    Kills::TearDown();
  }
};

TEST_F(HistoryKills, ANewWorkspaceIsShownOnlyWithAllItsTables) {
  table("Mine", {"a"}, {{"1"}});
  Json list = Json::array();
  std::map<std::string, std::string> files;
  for (const char* name : {"A", "B", "C", "D"}) {
    std::string text = "id,item,qty\n";
    for (int i = 0; i < 4000; ++i)
      text += std::to_string(i) + ",item " + std::to_string(i) + "," + std::to_string(i % 7) + "\n";
    files[std::string("kelvra/tables/") + name + ".csv"] = text;
    list.push_back({{"name", name}, {"file", std::string(name) + ".csv"}});
  }
  files["kelvra/kelvra.json"] = Json{{"tables", list}}.dump();
  const std::string commit = store->add("main", files, "a back-up");
  // Which workspace is shown, then every listed one with its tables.
  seen = [this] {
    std::string out;
    for (const auto& w : call("workspace_list"))
      if (w["current"] == true) out += "shown: " + w["name"].get<std::string>() + "\n";
    return out + every_workspace();
  };
  expect_whole("sync_history_restore", {{"commit", commit}, {"into", "new"}, {"name", "Back"}}, 10);
}

}  // namespace
}  // namespace edit_test
