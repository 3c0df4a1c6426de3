// Signing in and out moves the whole application between account folders: run
// through the dispatcher on a real application state and the stand-in service.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "account/service.hpp"
#include "account/session.hpp"
#include "account/tours.hpp"
#include "fakes/account_service/account_service.hpp"
#include "store/app_state.hpp"
#include "support/test_app.hpp"

namespace authtest {
namespace {

namespace fs = std::filesystem;
using kelvra::Json;
using Names = std::vector<std::string>;

// Each test gets a fresh service and application. The service is declared first, so it is
// destroyed after the application that talks to it.
class AccountSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Started first because the settings below take the address and certificate from the service.
    svc.start();
    auth::set_service({svc.base(), "", svc.cert_pem(), 20});
    auth::set_lan_link({});
    svc.add_account("a@example.org", "pw-a-123456");
    svc.add_account("b@example.org", "pw-b-123456");
  }
  void TearDown() override {
    // Waits up to 5 seconds (500 times 10 ms) for check-ins still under way, so the service isn't
    // stopped beneath them and their protocol errors are counted.
    for (int i = 0; i < 500 && auth::checkins_in_flight() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(svc.protocol_errors(), 0);
    svc.stop();
  }

  // The password is chosen by the first letter of the address, so this fits only the two accounts
  // made in SetUp.
  Json sign_in(const std::string& who) {
    std::string pw = who[0] == 'a' ? "pw-a-123456" : "pw-b-123456";
    return app.ok("auth_login", {{"email", who}, {"password", pw}, {"remember", false}});
  }
  // Names keep the order of the reply, so the comparisons in the tests check order as well. The
  // window matters because each can be on its own workspace.
  Names workspaces(const std::string& window = "main") {
    Names out;
    for (const auto& w : app.ok("workspace_list", Json::object(), window)) out.push_back(w["name"]);
    return out;
  }
  Names tables(const std::string& window = "main") {
    Names out;
    for (const auto& d : app.ok("list_datasets", Json::object(), window)) out.push_back(d["name"]);
    return out;
  }
  // The account noted in the open database, checked beside the folder to show that both moved
  // together.
  std::string db_account() { return app.state->main_db()->lock()->account_email; }
  fs::path folder(const std::string& name) { return app.root() / "accounts" / name; }

  fakes::AccountService svc;
  testing_support::TestApp app;
};

TEST_F(AccountSwitch, FirstSignInTakesTheSignedOutWorkWithIt) {
  app.ok("workspace_create", {{"name", "Drafts"}});
  app.add_table("Draft table", {"A"}, {{"1"}});

  auto r = sign_in("a@example.org");
  EXPECT_EQ(r["state"], "ok");
  EXPECT_EQ(app.account(), folder("a@example.org"));
  // The signed-out folder is gone, so the work was moved into the account and not copied.
  EXPECT_FALSE(fs::exists(folder("_signedout")));
  EXPECT_EQ(workspaces(), (Names{"Default", "Drafts"}));
  EXPECT_EQ(tables(), Names{"Draft table"});
  EXPECT_EQ(db_account(), "a@example.org");
  // The sign-in is recorded in the account's own store, with no token in it.
  auto st = kelvra::AppStore::load(folder("a@example.org") / "app.json");
  EXPECT_EQ(st.auth.email, "a@example.org");
  EXPECT_EQ(st.auth.token, "");

  // The next account starts from what was made while signed out since: nothing.
  app.ok("auth_logout");
  sign_in("b@example.org");
  EXPECT_EQ(app.account(), folder("b@example.org"));
  // The drafts went with the first account, so the second one finds only the default workspace and
  // no tables.
  EXPECT_EQ(workspaces(), Names{"Default"});
  EXPECT_EQ(tables(), Names{});
}

// Goes from the first account to the second and back, with data made in both, so a leak in either
// direction would show up in the lists.
TEST_F(AccountSwitch, TwoAccountsNeverMix) {
  sign_in("a@example.org");
  app.ok("workspace_create", {{"name", "A books"}});
  app.add_table("A ledger", {"Amount"}, {{"10"}});
  app.ok("auth_logout");

  sign_in("b@example.org");
  EXPECT_EQ(workspaces(), Names{"Default"});
  EXPECT_EQ(tables(), Names{});
  // Gives the second account something of its own that must be missing when the first one returns.
  app.add_table("B list", {"X"}, {});
  app.ok("auth_logout");

  sign_in("a@example.org");
  EXPECT_EQ(workspaces(), (Names{"Default", "A books"}));
  EXPECT_EQ(tables(), Names{"A ledger"});
  EXPECT_EQ(db_account(), "a@example.org");
  // The ledger belongs to a single workspace, so after switching to this one the list is empty
  // though the account still has the table.
  app.ok("workspace_switch", {{"id", "ws1"}});
  EXPECT_EQ(tables(), Names{});

  // And so after a restart, from the files alone.
  app.restart();
  // Nobody signs in again here: the restarted application has to find the account by itself.
  EXPECT_EQ(app.account(), folder("a@example.org"));
  EXPECT_EQ(workspaces(), (Names{"Default", "A books"}));
}

// Both ways a session ends: the user signs out, or the service refuses the session.
TEST_F(AccountSwitch, AnEndedSessionNoLongerReadsTheAccountsData) {
  // Both rounds share one application and account, so the second signs in to an account that
  // already holds the first round's data.
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused by the service" : "signed out");
    sign_in("a@example.org");
    app.ok("workspace_create", {{"name", "Private"}});
    // Kept while signed in, because the same id is tried again once the session has ended.
    std::string ws = *app.state->main_ws.lock();
    app.add_table("Salaries", {"Pay"}, {{"100"}});
    // A side window bound to the private workspace would be a second way to the data if its
    // binding outlived the session.
    app.state->set_window_ws("w-side", ws);
    // Shows that the side window could read the table beforehand; without this the empty list
    // later would prove nothing.
    ASSERT_EQ(tables("w-side"), Names{"Salaries"});

    if (refused) {
      // Revoking happens at the service alone. The application learns of it through the status
      // call that follows, which must also move it out of the account's folder.
      svc.revoke_sessions("a@example.org");
      auto r = app.ok("auth_status");
      EXPECT_EQ(r["state"], "signedout");
      EXPECT_EQ(r["reason"], "Please sign in again.");
    } else {
      EXPECT_EQ(app.ok("auth_logout")["state"], "signedout");
    }
    EXPECT_EQ(app.account(), folder("_signedout"));
    EXPECT_EQ(db_account(), "");
    // Both windows must land on the signed-out default, including the one that was bound to the
    // private workspace.
    for (const char* window : {"main", "w-side"}) {
      SCOPED_TRACE(window);
      EXPECT_EQ(workspaces(window), Names{"Default"});
      EXPECT_EQ(tables(window), Names{});
    }
    // The old id must be unknown now, even though the account's files remain.
    EXPECT_EQ(app.err("workspace_switch", {{"id", ws}}), "Unknown workspace");
    // The account's data is still on disk for its next sign-in.
    EXPECT_TRUE(fs::exists(folder("a@example.org") / "app.json"));
    // The session is already over in both rounds, so this signs out once more with nobody signed
    // in.
    app.ok("auth_logout");
  }
}

}  // namespace
}  // namespace authtest
