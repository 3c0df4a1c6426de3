// A stand-in account service, an in-memory key ring, a captured opener and a
// small host with real account folders and app.json files.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "account/host.hpp"
#include "account/service.hpp"
#include "account/session.hpp"
#include "account/tours.hpp"
#include "fakes/account_service/account_service.hpp"
#include "platform/opener/opener.hpp"
#include "platform/secrets/secret_store.hpp"
#include "util/error.hpp"

namespace authtest {

namespace fs = std::filesystem;

// Gives each test a fake service, a memory key ring, a recorded opener and a host whose account
// folders lie under one temporary root. SetUp installs the process-wide replacements before it
// builds the host, and TearDown waits for background check-ins before it takes them out. TestHost
// changes folder and store together on a switch, and current.json tells the next host which
// account to load. A restart builds a new host on the same root.
inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Folders by lower-cased e-mail; enough to see which account's store is in use.
class TestHost : public auth::Host {
 public:
  // Starts in the account that current.json names, so a restart resumes where the last switch
  // ended. Without that file the e-mail is "" and the signed-out folder is loaded.
  explicit TestHost(fs::path root) : root_(std::move(root)) { load(folder_for(current_email())); }

  kelvra::Guarded<std::optional<std::string>>& session_token() override { return token_; }
  kelvra::Guarded<kelvra::AppStore>& store() override { return store_; }
  fs::path store_path() override { return folder_ / "app.json"; }
  void switch_account(const std::string& email) override {
    // Recorded before the possible failure, so a switch that throws counts as an attempt too,
    // while folder, store and current.json stay as they were.
    switches.push_back(email);
    if (fail_switch) throw kelvra::UserError("poisoned lock: another task failed inside");
    load(folder_for(email));
    write_current_email(email);
  }
  void set_db_account(const std::string& email) override { db_accounts.push_back(email); }
  void write_current_email(const std::string& email) override {
    std::ofstream(root_ / "current.json") << kelvra::dump(kelvra::Json{{"email", email}});
  }

  fs::path folder() const { return folder_; }
  fs::path folder_for(const std::string& email) const {
    std::string key = auth::trim(email);
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    return root_ / "accounts" / (key.empty() ? "_signedout" : key);
  }

  std::vector<std::string> switches, db_accounts;
  bool fail_switch = false;

 private:
  std::string current_email() const {
    // A missing file reads as "", which parses to a discarded value instead of throwing. It is no
    // object, so the result is "".
    auto j = kelvra::Json::parse(slurp(root_ / "current.json"), nullptr, false);
    return j.is_object() && j.value("email", kelvra::Json()).is_string() ? j["email"].get<std::string>() : "";
  }
  void load(const fs::path& folder) {
    fs::create_directories(folder);
    folder_ = folder;
    *store_.lock() = kelvra::AppStore::load(folder / "app.json");
  }
  fs::path root_, folder_;
  kelvra::Guarded<std::optional<std::string>> token_;
  kelvra::Guarded<kelvra::AppStore> store_;
};

struct LanCalls {
  int stops = 0;
  std::vector<std::pair<std::string, std::string>> kept;
  std::vector<std::string> dropped;
};

class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep parallel runs apart. The folder is removed first in case an
    // earlier run left it behind.
    root = fs::temp_directory_path() / ("kelvra-auth-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    keyring = std::make_shared<kelvra::MemorySecretStore>();
    kelvra::set_secrets_for_testing(keyring);
    svc.start();
    auth::set_service({svc.base(), "", svc.cert_pem(), 20});
    platform::set_opener_for_testing([this](const std::string& url) {
      // The address is recorded before on_open decides, so a refused opening shows up in the list
      // as well.
      opened.push_back(url);
      return on_open ? on_open(url) : true;
    });
    auth::set_lan_link({[this] { ++lan.stops; },
        [this](const std::string& e, const std::string& s) {
          lan.kept.push_back({e, s});
        },
        [this](const std::string& e) { lan.dropped.push_back(e); }});
    host = std::make_unique<TestHost>(root);
  }
  void TearDown() override {
    settle();
    EXPECT_EQ(svc.protocol_errors(), 0) << "a request left the table's shape";
    // The LAN and opener callbacks capture this fixture, so they must be gone before it is
    // destroyed.
    auth::set_lan_link({});
    platform::set_opener_for_testing({});
    kelvra::set_secrets_for_testing(nullptr);
    svc.stop();
    fs::remove_all(root);
  }
  // Waits for background check-ins, which nobody else waits for.
  void settle() {
    // Waits at most 500 times 10 ms, about five seconds, then goes on without reporting a failure.
    for (int i = 0; i < 500 && auth::checkins_in_flight() > 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The process ends and starts again on the same data: nothing in memory survives.
  void restart() {
    settle();
    // The key ring object and the service stay, so a token held just by the old host is lost while
    // a remembered one is found again.
    host = std::make_unique<TestHost>(root);
  }
  std::optional<std::string> kept_token() { return keyring->get(kelvra::kSecretService, "session-token"); }

  fs::path root;
  std::shared_ptr<kelvra::MemorySecretStore> keyring;
  fakes::AccountService svc;
  std::unique_ptr<TestHost> host;
  std::vector<std::string> opened;
  std::function<bool(const std::string&)> on_open;
  LanCalls lan;
};

}  // namespace authtest
