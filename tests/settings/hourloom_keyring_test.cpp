// The time-clock key against the system's key ring: kept there under the
// workspace's entry, and nowhere in clear when no key ring answers. Run by
// ctest under with-keyring.sh and on a bus with no Secret Service.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes/hourloom/hourloom_stand_in.hpp"
#include "settings/key_scan.hpp"
#include "settings/timeclock/hourloom.hpp"
#include "support/test_app.hpp"

using kelvra::Json;

namespace {

struct HourloomRealKeyRing : ::testing::Test {
  testing_support::TestApp app;
  fake_hourloom::StandIn hl;
  std::string key = hl.add_key("org1", "Acme Books");
  std::shared_ptr<kelvra::LibsecretStore> real = std::make_shared<kelvra::LibsecretStore>();
  void SetUp() override { kelvra::set_secrets_for_testing(real); }
};

TEST_F(HourloomRealKeyRing, TheKeyLivesInTheKeyRing) {
  if (!std::getenv("KELVRA_TEST_KEYRING")) GTEST_SKIP() << "no key ring daemon in this run";
  app.ok("hourloom_connect", {{"key", key}, {"base", hl.base()}});
  const std::string user = "hourloom:" + app.account().string() + "#ws1";
  EXPECT_EQ(real->get(kelvra::kSecretService, user), R"({"base":")" + hl.base() + R"(","key":")" + key + R"("})");
  EXPECT_EQ(app.ok("hourloom_has_key"), true);
  hl.answer("GET", "/v1/week", {200, {}, "[]"});
  EXPECT_EQ(app.ok("hourloom_get", {{"base", hl.base()}, {"path", "/v1/week"}}), "[]");
  EXPECT_EQ(app.ok("hourloom_forget"), nullptr);
  EXPECT_EQ(real->get(kelvra::kSecretService, user), std::nullopt);
  EXPECT_EQ(app.ok("hourloom_has_key"), false);
}

TEST_F(HourloomRealKeyRing, NoSecretServiceKeepsNothing) {
  if (std::getenv("KELVRA_TEST_KEYRING")) GTEST_SKIP() << "a key ring daemon runs";
  if (!std::getenv("KELVRA_TEST_BUS_ONLY")) {
    // No session bus at all; no display to autolaunch one from.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");
  }
  ::testing::internal::CaptureStderr();
  auto o = app.call("hourloom_connect", {{"key", key}, {"base", hl.base()}});
  EXPECT_FALSE(o.ok);
  Json r = Json::parse(o.text, nullptr, false);
  EXPECT_EQ(r["code"], "no_keyring") << o.text;
  EXPECT_EQ(r["message"].get<std::string>().rfind("Couldn't keep the key securely: ", 0), 0u) << o.text;
  EXPECT_EQ(app.ok("hourloom_has_key"), false);
  EXPECT_EQ(app.ok("hourloom_forget"), nullptr);
  app.restart();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find(key), std::string::npos) << err;
  EXPECT_EQ(settings_test::files_holding(app.root(), key), std::vector<std::filesystem::path>{});
}

}  // namespace
