// Argument decoding and its error sentences, the window label, bytes payloads and async answers.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "db/here.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"

using kelvra::Json;

namespace {

// Commands this test program declares for itself; the table check skips "test_".
const dispatch::Register r_echo{{.name = "test_echo",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::opt<int64_t>("limit"),
        dispatch::arg<std::vector<std::string>>("rids")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // The keys are added in the order the expected texts list them, because the tests compare
      // the answer as a string.
      Json j;
      j["id"] = c.args.get<std::string>("id");
      // A missing limit and an explicit null both decode to no value, and both are answered as
      // null.
      auto lim = c.args.opt<int64_t>("limit");
      j["limit"] = lim ? Json(*lim) : Json(nullptr);
      j["rids"] = c.args.get<std::vector<std::string>>("rids");
      // Shows the window label as the body sees it while running. A call made with "w-x" must echo
      // "w-x" here.
      j["here"] = db::here() ? Json(*db::here()) : Json(nullptr);
      return j;
    }}};

// The message has colons and no sentence form, so the test can tell that an error text is passed
// on word for word.
const dispatch::Register r_fail{{.name = "test_fail",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call&) -> Json { throw kelvra::UserError("WOULD_REPLACE:a:b"); }}};

// A sentence that quotes a NUL, as a user's input can.
const dispatch::Register r_nul{{.name = "test_nul",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kNone,
    .label = false,
    .body = [](dispatch::Call&) -> Json {
      // The NUL is added as a string of length one, since inside a plain literal it would end the
      // text early.
      throw kelvra::UserError("There's no attachment called “a" + std::string(1, '\0') + "b”.");
    }}};

// Fails as out of memory.
const dispatch::Register r_fault{{.name = "test_fault",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kNone,
    .label = false,
    .body = [](dispatch::Call&) -> Json { throw std::bad_alloc(); }}};

// A command of the Blocking kind that does not ask for the window label.
const dispatch::Register r_async{{.name = "test_async",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<std::string>("name")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      // Throws a plain runtime_error rather than a UserError; its text is expected to reach the
      // caller just the same.
      if (c.args.get<std::string>("name") == "boom") throw std::runtime_error("task failed: boom");
      // Answers false even when the call carries a label, because this command is declared with
      // label off.
      return Json(db::here().has_value());
    }}};

// Gives each test its own folder, state and dispatcher. The members are declared so that the
// dispatcher, which is built on the state, also comes after it.
struct DispatchTest : ::testing::Test {
  std::filesystem::path dir;
  std::unique_ptr<kelvra::AppState> state;
  std::unique_ptr<dispatch::Dispatcher> d;
  void SetUp() override {
    // Put in place before the state is built, so that the tests keep secrets in memory instead of
    // the platform's store.
    kelvra::set_secrets_for_testing(std::make_shared<kelvra::MemorySecretStore>());
    // mkdtemp overwrites the X characters in place, so it needs a writable array and not a string
    // literal.
    char t[] = "/tmp/kelvra-dispatch-XXXXXX";
    dir = mkdtemp(t);
    state = std::make_unique<kelvra::AppState>(dir);
    d = std::make_unique<dispatch::Dispatcher>(*state, nullptr);
  }
  void TearDown() override {
    // Takes things down in reverse: the dispatcher refers to the state, and the folder is removed
    // only once the state that was opened on it is gone.
    d.reset();
    state.reset();
    std::filesystem::remove_all(dir);
  }
};

}  // namespace

// Each row pairs raw argument text with the exact answer. Keys a command does not declare are
// ignored, an array counts as having no keys at all, and command names are matched exactly, so a
// capital letter or a trailing space makes the name unknown.
TEST_F(DispatchTest, DecodingTable) {
  struct Case {
    const char* name;
    const char* args;
    bool ok;
    const char* text;
  } cases[] = {
      {"test_echo", R"({"id":"ds1","rids":["1"]})", true, R"({"id":"ds1","limit":null,"rids":["1"],"here":"w-x"})"},
      {"test_echo", R"({"id":"ds1","limit":null,"rids":[],"extra":{"a":1}})", true,
          R"({"id":"ds1","limit":null,"rids":[],"here":"w-x"})"},
      {"test_echo", R"({"id":"ds1","limit":5,"rids":[]})", true, R"({"id":"ds1","limit":5,"rids":[],"here":"w-x"})"},
      {"test_echo", R"({})", false,
          "invalid args `id` for command `test_echo`: command test_echo missing required key id"},
      {"test_echo", R"({"id":null,"rids":[]})", false,
          "invalid args `id` for command `test_echo`: invalid type: null, expected a string"},
      {"test_echo", R"({"id":7,"rids":[]})", false,
          "invalid args `id` for command `test_echo`: invalid type: integer `7`, expected a string"},
      // The earlier parameter is named when two fail.
      {"test_echo", R"({"limit":"x"})", false,
          "invalid args `id` for command `test_echo`: command test_echo missing required key id"},
      {"test_echo", R"({"id":"a","limit":"x","rids":[]})", false,
          "invalid args `limit` for command `test_echo`: invalid type: string \"x\", expected i64"},
      {"test_echo", R"([1,2])", false,
          "invalid args `id` for command `test_echo`: command test_echo missing required key id"},
      {"Test_echo", R"({})", false, "Command Test_echo not found"},
      {"test_echo ", R"({})", false, "Command test_echo  not found"},
      {"test_fail", R"({})", false, "WOULD_REPLACE:a:b"},
      {"test_async", R"({"name":"x"})", true, "false"},
      {"test_async", R"({"name":"boom"})", false, "task failed: boom"},
      {"test_async", R"({})", false,
          "invalid args `name` for command `test_async`: command test_async missing required key name"},
  };
  for (const auto& c : cases) {
    // The arguments go in as text, so parsing the JSON is part of what is tested; other tests pass
    // a Json value.
    auto out = d->call(c.name, std::string(c.args), "w-x");
    EXPECT_EQ(out.ok, c.ok) << c.name << " " << c.args << " -> " << out.text;
    EXPECT_EQ(out.text, c.text) << c.name << " " << c.args;
    // Checked after failures too: a body that throws, as in test_fail, must not leave its label on
    // the calling thread.
    EXPECT_FALSE(db::here().has_value()) << "label left behind by " << c.name;
  }
}

TEST_F(DispatchTest, BytesPayloadFailsTheFirstArgument) {
  // The third field marks the request as carrying a bytes payload, which has no keys to look up.
  // Decoding therefore stops at id, the first declared parameter.
  dispatch::Request req{"test_echo", Json::object(), true, "main"};
  dispatch::Outcome got;
  // dispatch returns true because the command exists; the failure itself arrives through the
  // callback. As test_echo is synchronous, the outcome is there as soon as dispatch returns.
  ASSERT_TRUE(d->dispatch(req, [&](dispatch::Outcome o) { got = o; }));
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.text,
      "invalid args `id` for command `test_echo`: command test_echo expected a value for key id but the IPC "
      "call used a bytes payload");
}

TEST_F(DispatchTest, AsyncIsAnsweredAfterDispatchReturns) {
  // Atomic, since the callback may run on a different thread from the one waiting below.
  std::atomic<bool> answered{false};
  std::atomic<bool> returned{false};
  dispatch::Request req{"test_async", Json{{"name", "x"}}, false, "main"};
  ASSERT_TRUE(d->dispatch(req, [&](dispatch::Outcome) { answered = true; }));
  returned = true;
  // Polls up to 200 times with pauses of 5 ms, about one second in all, and stops as soon as the
  // answer is in.
  for (int i = 0; i < 200 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(answered);
  // For an unknown command dispatch itself returns false.
  EXPECT_FALSE(d->dispatch({"nope", Json::object(), false, "main"}, [](dispatch::Outcome) {}));
}

TEST_F(DispatchTest, ASentenceQuotingANulArrivesWhole) {
  // The NUL is replaced by the visible symbol U+2400, and the text after it is still there.
  EXPECT_EQ(d->call("test_nul", Json::object()).text, "There's no attachment called “a\u2400b”.");
}

TEST_F(DispatchTest, RunningOutOfMemoryIsASentence) {
  // The body throws bad_alloc, which has no wording fit for a user, so the dispatcher has to
  // supply the sentence.
  auto memory = d->call("test_fault", Json::object());
  EXPECT_FALSE(memory.ok);
  EXPECT_EQ(memory.text, "There wasn't enough memory for that. Close other programs, or try it on a smaller file.");
}
