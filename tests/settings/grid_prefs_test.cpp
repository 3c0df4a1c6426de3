// Grid settings stored byte for byte, malformed text refused, and a poisoned workspace lock.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "support/temp_dir.hpp"

using kelvra::Json;

namespace {

// Members are destroyed in reverse order: the dispatcher before the state it was built on, and the
// folder last, once nothing uses the data in it.
struct GridPrefs : ::testing::Test {
  testing_support::TempDir dir{"kelvra-gridprefs"};
  std::unique_ptr<kelvra::AppState> state;
  std::unique_ptr<dispatch::Dispatcher> d;
  void SetUp() override {
    // Secrets go to memory, set before the state is built, so the test needs no system key ring.
    kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
    state = std::make_unique<kelvra::AppState>(dir / "data");
    d = std::make_unique<dispatch::Dispatcher>(*state, nullptr);
  }
  dispatch::Outcome set(const std::string& text) { return d->call("grid_prefs_set", Json{{"json", text}}); }
  // Uses EXPECT because an ASSERT can't stand in a function that returns a value. The outcome's
  // text is JSON, so the record's text is unwrapped from a string.
  std::string get() {
    auto o = d->call("grid_prefs_get", Json::object());
    EXPECT_TRUE(o.ok) << o.text;
    return Json::parse(o.text).get<std::string>();
  }
};

}  // namespace

TEST_F(GridPrefs, NothingStoredReadsAsEmptyText) {
  auto o = d->call("grid_prefs_get", Json::object());
  EXPECT_TRUE(o.ok);
  EXPECT_EQ(o.text, "\"\"");
}

TEST_F(GridPrefs, AnyJsonValueIsStoredByteForByte) {
  // These would differ after a parse and rewrite: outer whitespace, "1.50", and the key "a" given
  // twice, which most parsers would fold into one.
  for (const char* text : {" {\n  \"Sales\": {\"totals\": {\"Amount\": \"sum\"}, \"n\": 1.50}\n}\t", "[]", "42",
           "\"x\"", "null", "{\"a\":1,\"a\":2}"}) {
    auto o = set(text);
    ASSERT_TRUE(o.ok) << text << " -> " << o.text;
    EXPECT_EQ(o.text, "null");
    EXPECT_EQ(get(), text);
  }
}

TEST_F(GridPrefs, MalformedTextIsRefusedAndThePreviousRecordStays) {
  // Gives the refusals something to damage. Without a stored record, the last check couldn't tell
  // "kept" from "never written".
  ASSERT_TRUE(set("{\"keep\":true}").ok);
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "Not a grid settings record: EOF while parsing a value at line 1 column 1"},
      {"{", "Not a grid settings record: EOF while parsing a value at line 1 column 2"},
      {"{} x", "Not a grid settings record: trailing characters at line 1 column 4"},
      {"{\n  \"a\": tru\n}", "Not a grid settings record: expected value at line 2 column 11"},
  };
  for (const auto& c : cases) {
    auto o = set(c.text);
    EXPECT_FALSE(o.ok) << c.text;
    EXPECT_EQ(o.text, c.message) << c.text;
  }
  EXPECT_EQ(get(), "{\"keep\":true}");
}

TEST_F(GridPrefs, PoisonedWorkspaceLock) {
  // The exception leaves the block while the guard is alive, and the guard's destruction during
  // unwinding marks the lock as poisoned. Catching it here lets the test go on to see what later
  // commands get.
  try {
    auto db = state->main_db()->lock();
    throw std::runtime_error("fail inside");
  } catch (const std::runtime_error&) {
  }
  // The text check comes first, so a malformed record still gets its own sentence.
  EXPECT_EQ(set("{").text, "Not a grid settings record: EOF while parsing a value at line 1 column 2");
  // Valid text passes the check and so reaches the lock. The read below needs the lock as well and
  // fails with the same sentence.
  auto w = set("{}");
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.text, "poisoned lock: another task failed inside");
  auto r = d->call("grid_prefs_get", Json::object());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "poisoned lock: another task failed inside");
}
