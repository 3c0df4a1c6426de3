// The time-clock commands against the Hourloom stand-in: connecting a key, the
// requests it authorises, the refusals that send nothing, and the key kept to
// its address, its workspace and the key ring.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes/hourloom/hourloom_stand_in.hpp"
#include "settings/key_scan.hpp"
#include "settings/timeclock/hourloom.hpp"
#include "support/test_app.hpp"
#include "util/utf8.hpp"

using kelvra::Json;

namespace {

const char* const kLater = "Kelvra will try again at the next look.";

// GoogleTest builds a new fixture for each test, so a test begins with an issued but unconnected
// key, and one that needs a stored key must call connect() first. The order of the members
// matters: `key` is initialised by calling `hl`, so it has to be declared after it.
struct Hourloom : ::testing::Test {
  testing_support::TestApp app;
  fake_hourloom::StandIn hl;
  std::string key = hl.add_key("org1", "Acme Books");

  // Runs a command that has to fail and gives back its error text as JSON. Parsing with exceptions
  // off turns bad text into a discarded value, so a refusal that isn't an object is recorded as a
  // failed expectation here and not thrown at this point.
  Json refusal(const std::string& cmd, const Json& args, const std::string& window = "main") {
    auto o = app.call(cmd, args, window);
    EXPECT_FALSE(o.ok) << cmd << " answered " << o.text;
    Json j = Json::parse(o.text, nullptr, false);
    EXPECT_TRUE(j.is_object()) << o.text;
    return j;
  }
  // An answer is a JSON string that holds the service's body, so this takes off the outer layer
  // only. A test that wants fields of the body parses the result again.
  std::string answer(const std::string& cmd, const Json& args, const std::string& window = "main") {
    auto j = app.ok(cmd, args, window);
    EXPECT_TRUE(j.is_string()) << j;
    return j.is_string() ? j.get<std::string>() : "";
  }
  // Reads the key ring entry directly, past the commands, so a test can compare the exact stored
  // text. It is nullopt when there is no entry.
  std::optional<std::string> secret() {
    return app.secrets->get(kelvra::kSecretService, hourloom::entry_user(*app.state));
  }
  // Uses the real command, which sends a request of its own to check the key. Tests that count or
  // index requests clear the log after this.
  void connect() { answer("hourloom_connect", {{"key", key}, {"base", hl.base()}}); }
};

TEST_F(Hourloom, ConnectChecksTheKeyAndKeepsItWithItsAddress) {
  EXPECT_EQ(app.ok("hourloom_has_key"), false);
  // The pasted key has spaces and a newline around it and the address ends in a slash. The header
  // and the stored entry checked below must have neither.
  std::string who = answer("hourloom_connect", {{"key", "  " + key + " \n"}, {"base", hl.base() + "/"}});
  Json w = Json::parse(who);
  EXPECT_EQ(w["org"]["name"], "Acme Books");
  EXPECT_EQ(w["key"]["label"], "Kelvra");
  auto log = hl.requests();
  // An assertion and not an expectation, because log[0] is read next. One request also means that
  // asking hourloom_has_key beforehand sent nothing.
  ASSERT_EQ(log.size(), 1u);
  const auto& r = log[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/v1/whoami");
  EXPECT_EQ(r.authorization(), "Bearer " + key) << "sent trimmed";
  bool agent = false;
  for (const auto& [k, v] : r.headers) agent = agent || (k == "User-Agent" && v == "Kelvra/1.12.0");
  EXPECT_TRUE(agent);
  // Key and address sit in one entry, so neither can be replaced without the other. The raw text
  // is compared, which fixes the field names, their order and the lack of spaces.
  EXPECT_EQ(secret(), R"({"base":")" + hl.base() + R"(","key":")" + key + R"("})");
  EXPECT_EQ(app.ok("hourloom_has_key"), true);
  EXPECT_EQ(app.secrets->get(kelvra::kSecretService, hourloom::entry_user(*app.state)).has_value(), true);
  // The entry's name is built from the account folder and the workspace id, which keeps the keys
  // of two accounts or two workspaces apart.
  EXPECT_EQ(hourloom::entry_user(*app.state), "hourloom:" + app.account().string() + "#ws1");
}

TEST_F(Hourloom, AFailedConnectKeepsTheEarlierKey) {
  connect();
  const auto kept = secret();
  std::string revoked = hl.add_key("org2", "Other");
  hl.revoke(revoked);
  // Status 0 marks a refusal Kelvra made itself, before any answer came: the blank key and the bad
  // address. The 401 and 403 are passed on from the service.
  struct Case {
    std::string key, base;
    int status;
    std::string code;
  } cases[] = {
      {"hlk_unknown", hl.base(), 401, "bad_key"},
      {revoked, hl.base(), 403, "revoked_key"},
      {"   ", hl.base(), 0, "no_key"},
      {key, "http://localhost.x", 0, "bad_address"},
  };
  for (const auto& c : cases) {
    Json r = refusal("hourloom_connect", {{"key", c.key}, {"base", c.base}});
    EXPECT_EQ(r["status"], c.status) << c.key;
    EXPECT_EQ(r["code"], c.code) << c.key;
  }
  EXPECT_EQ(
      refusal("hourloom_connect", {{"key", ""}, {"base", hl.base()}})["message"], "Paste the key Hourloom showed you.");
  // The entry must be unchanged after five refused connects, so a new key may only be written once
  // the service has accepted it.
  EXPECT_EQ(secret(), kept);
}

TEST_F(Hourloom, RequestsCarryTheKeyAndBringTheAnswerBack) {
  connect();
  hl.answer("GET", "/v1/shifts?week=1", {200, {}, R"({"shifts":[1,2]})"});
  hl.answer("POST", "/v1/shifts", {201, {}, R"({"id":"s9"})"});
  hl.answer("PUT", "/v1/shifts/s9", {200, {}, ""});
  // Drops the request that connect() made, so the log below holds GET, POST and PUT at 0, 1 and 2.
  hl.clear_log();
  EXPECT_EQ(answer("hourloom_get", {{"base", hl.base()}, {"path", "/v1/shifts?week=1"}}), R"({"shifts":[1,2]})");
  // The spaces in this body are deliberate. Parsing it and writing it out again would give
  // {"a":1}, and the check on log[1].body would fail. The 201 also shows that success isn't only
  // 200.
  EXPECT_EQ(answer("hourloom_post", {{"base", hl.base()}, {"path", "/v1/shifts"}, {"body", " {\"a\": 1} "}}),
      R"({"id":"s9"})");
  // The bare word null is a complete JSON document, so it passes the body check. The empty 200
  // comes back as an empty string, not as a refusal.
  EXPECT_EQ(answer("hourloom_put", {{"base", hl.base()}, {"path", "/v1/shifts/s9"}, {"body", "null"}}), "");
  auto log = hl.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1].method, "POST");
  EXPECT_EQ(log[1].body, " {\"a\": 1} ") << "the body goes as the page wrote it";
  EXPECT_EQ(log[2].method, "PUT");
  EXPECT_EQ(log[2].body, "null");
  for (const auto& r : log) EXPECT_EQ(r.authorization(), "Bearer " + key);
  bool json_type = false;
  for (const auto& [k, v] : log[1].headers) json_type = json_type || (k == "Content-Type" && v == "application/json");
  EXPECT_TRUE(json_type);
}

// The answer's text is escaped while the body arrives: the same bytes as writing the body read whole, for
// bodies the reading changes (another charset, broken UTF-8) and pieces that end inside a character.
TEST_F(Hourloom, AnswerTextIsTheBodysString) {
  connect();
  std::string big;
  // Each round holds characters of two, three and four bytes, an escaped quote, a tab and a
  // control byte. The counter gains digits as it grows, so the rounds change length and the
  // characters don't keep falling at the same offsets.
  for (size_t i = 0; big.size() < 300000; ++i) big += "{\"n\":\"é中😀\\\"" + std::to_string(i) + "\"\t\x01},";
  // The bytes ff and fe can't occur in UTF-8, and e2 82 is the start of a three-byte character cut
  // off by the end of the body. This covers both a bad byte in the middle and an unfinished one at
  // the end.
  const std::string broken = "broken \xff\xfe utf-8 \xe2\x82";
  // `type` is the content type sent with the body and `read` is the text expected after decoding.
  // In the last case the single byte e9 is é in iso-8859-1 and has to come out as UTF-8.
  const struct {
    std::string body, type, read;
  } cases[] = {
      {R"({"a":"b \"c\""})", "application/json", R"({"a":"b \"c\""})"},
      {"ctl \x01\x1f\n\r\t\b\f end", "application/json", "ctl \x01\x1f\n\r\t\b\f end"},
      {"", "application/json", ""},
      {big, "application/json; charset=UTF-8", big},
      {broken, "application/json", kelvra::lossy_utf8(broken)},
      {"caf\xe9", "text/plain; charset=iso-8859-1", "café"},
  };
  for (const auto& c : cases) {
    hl.answer("GET", "/v1/t", {200, {}, c.body, c.type});
    auto o = app.call("hourloom_get", {{"base", hl.base()}, {"path", "/v1/t"}});
    ASSERT_TRUE(o.ok) << o.text;
    EXPECT_EQ(o.text, kelvra::dump(Json(c.read))) << c.type << " " << c.read.size();
  }
}

TEST_F(Hourloom, TheServicesRefusals) {
  connect();
  const std::string server = std::string("Hourloom's server had a problem. ") + kLater;
  // An error object in the body supplies its own code and message. The HTML body of the next 404
  // has none, so that one falls back to http_404 and a general sentence.
  hl.answer("GET", "/v1/a", {404, {}, R"({"error":{"code":"no_week","message":"That week is gone."}})"});
  hl.answer("GET", "/v1/b", {404, {}, "<html>nope</html>", "text/html"});
  hl.answer("GET", "/v1/c", {502, {}, ""});
  // Retry-After is passed on as a number when it is whole, so "120" gives 120. The "1.5" of the
  // next answer gives null and changes nothing else in the refusal.
  hl.answer("GET", "/v1/d", {429, {{"Retry-After", "120"}}, ""});
  hl.answer("GET", "/v1/e", {429, {{"Retry-After", "1.5"}}, ""});
  hl.answer("GET", "/v1/f", {302, {{"Location", hl.base() + "/v1/a"}}, ""});
  struct Case {
    const char* path;
    Json want;
  } cases[] = {
      {"/v1/a", {{"status", 404}, {"code", "no_week"}, {"message", "That week is gone."}, {"retry_after", nullptr}}},
      {"/v1/b",
          {{"status", 404}, {"code", "http_404"}, {"message", "Hourloom refused that."}, {"retry_after", nullptr}}},
      {"/v1/c", {{"status", 502}, {"code", "http_502"}, {"message", server}, {"retry_after", nullptr}}},
      {"/v1/d", {{"status", 429}, {"code", "http_429"},
                    {"message", "Hourloom asked Kelvra to slow down. It'll try again shortly."}, {"retry_after", 120}}},
      {"/v1/e",
          {{"status", 429}, {"code", "http_429"},
              {"message", "Hourloom asked Kelvra to slow down. It'll try again shortly."}, {"retry_after", nullptr}}},
      // A redirect is an answer, never followed.
      {"/v1/f",
          {{"status", 302}, {"code", "http_302"}, {"message", "Hourloom refused that."}, {"retry_after", nullptr}}},
  };
  for (const auto& c : cases) {
    auto o = app.call("hourloom_get", {{"base", hl.base()}, {"path", c.path}});
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.text, kelvra::dump(c.want)) << c.path;
  }
  hl.clear_log();
  (void)app.call("hourloom_get", {{"base", hl.base()}, {"path", "/v1/f"}});
  EXPECT_EQ(hl.requests().size(), 1u);
}

TEST_F(Hourloom, RefusalsSendNothing) {
  // A missing key is reported with status 401 although nothing was sent. The other local refusals
  // in this test have status 0.
  const Json no_key = {{"status", 401}, {"code", "no_key"},
      {"message",
          "Hourloom isn't connected in this workspace. Paste a key under Payroll › Connect "
          "Hourloom."},
      {"retry_after", nullptr}};
  EXPECT_EQ(refusal("hourloom_get", {{"base", hl.base()}, {"path", "/v1/shifts"}}), no_key);
  // Address, path and body are all wrong here and the answer is still no_key, so the stored key is
  // looked up before the arguments are checked.
  EXPECT_EQ(refusal("hourloom_post", {{"base", "ftp://x"}, {"path", "v1"}, {"body", "{"}}), no_key) << "the key first";
  EXPECT_EQ(refusal("hourloom_put", {{"base", hl.base()}, {"path", "/v1/x"}, {"body", "{}"}}), no_key);
  // With a key stored, the calls below get as far as the address, path and body checks. The log is
  // cleared so that the zero at the end counts only what follows.
  connect();
  hl.clear_log();
  // `path` is a std::string because two cases contain a NUL byte. The explicit length 7 keeps
  // "/v1/a", the NUL and "b"; built from the literal alone, it would stop after five characters.
  // In the last address the text before "@" is user information, so the host is 127.0.0.2.
  struct Case {
    const char* cmd;
    std::string base, path, body;
    const char* code;
  } cases[] = {
      {"hourloom_get", "http://x", "/v1/shifts", "", "bad_address"},
      {"hourloom_get", hl.base(), "/v2/shifts", "", "bad_path"},
      {"hourloom_get", hl.base(), "/v1/a b", "", "bad_path"},
      {"hourloom_get", hl.base(), "/v1/a\r\nX-Other: 1", "", "bad_path"},
      // A request path, not a file path: the service's own refusal, not the file path sentence.
      {"hourloom_get", hl.base(), std::string("/v1/a\0b", 7), "", "bad_path"},
      {"hourloom_post", hl.base(), std::string("/v1/a\0b", 7), "{}", "bad_path"},
      {"hourloom_post", hl.base(), "/v1/x", "", "bad_body"},
      {"hourloom_post", hl.base(), "/v1/x", "{", "bad_body"},
      {"hourloom_put", hl.base(), "/v1/x", "{} x", "bad_body"},
      // The key was made for 127.0.0.1: another address gets nothing, even the same port.
      {"hourloom_get", "http://localhost:" + std::to_string(hl.port()), "/v1/x", "", "bad_address"},
      {"hourloom_get", "http://localhost:x@127.0.0.2:" + std::to_string(hl.port()), "/v1/whoami", "", "bad_address"},
  };
  for (const auto& c : cases) {
    Json args = {{"base", c.base}, {"path", c.path}};
    // The body is added only for post and put. The GET cases leave the argument out altogether.
    if (std::string(c.cmd) != "hourloom_get") args["body"] = c.body;
    Json r = refusal(c.cmd, args);
    EXPECT_EQ(r["code"], c.code) << c.base << c.path << c.body;
    EXPECT_EQ(r["status"], 0);
  }
  // The sentence names the address stored with the key, not the one asked for.
  EXPECT_EQ(refusal("hourloom_get",
                {{"base", "http://localhost:" + std::to_string(hl.port())}, {"path", "/v1/x"}})["message"],
      "This key was made for " + hl.base() + ". Connect again to use another address.");
  // Connecting names the address outright: a name before "@" never reaches another host.
  EXPECT_EQ(refusal("hourloom_connect",
                {{"key", key}, {"base", "http://localhost:x@127.0.0.2:" + std::to_string(hl.port())}})["code"],
      "bad_address");
  // A line break in a pasted key would make a header line of its own.
  Json broken = refusal("hourloom_connect", {{"key", key + "\r\nX-Injected: 1"}, {"base", hl.base()}});
  // The break is inside the pasted text, so trimming the ends can't remove it. The code is the
  // same as for a blank key, but the sentence adds "on one line".
  EXPECT_EQ(broken, Json({{"status", 0}, {"code", "no_key"},
                        {"message", "Paste the key Hourloom showed you, on one line."}, {"retry_after", nullptr}}));
  // This covers the connect with the line break too: its key check would have been logged here if
  // it had been sent.
  EXPECT_EQ(hl.requests().size(), 0u);
}

TEST_F(Hourloom, ABlankStoredKeyIsNoKey) {
  // Writes the entry directly, because hourloom_connect refuses a blank key. The address is the
  // right one, so the blank key alone must make the entry count as no key.
  app.secrets->set(
      kelvra::kSecretService, hourloom::entry_user(*app.state), R"({"base":")" + hl.base() + R"(","key":"   "})");
  EXPECT_EQ(app.ok("hourloom_has_key"), false);
  Json r = refusal("hourloom_get", {{"base", hl.base()}, {"path", "/v1/x"}});
  EXPECT_EQ(r["code"], "no_key");
  EXPECT_EQ(r["status"], 401);
  // A bare key with no address to keep it to is not used either.
  app.secrets->set(kelvra::kSecretService, hourloom::entry_user(*app.state), key);
  // The stored text is now the key alone, not an object with an address, and it has to read as not
  // connected.
  EXPECT_EQ(app.ok("hourloom_has_key"), false);
}

TEST_F(Hourloom, ForgetNeverFails) {
  // Forgetting with nothing stored gives the same null as forgetting a real key.
  EXPECT_EQ(app.ok("hourloom_forget"), nullptr);
  connect();
  EXPECT_EQ(app.ok("hourloom_forget"), nullptr);
  EXPECT_EQ(secret(), std::nullopt);
  EXPECT_EQ(app.ok("hourloom_has_key"), false);
  // From here the key ring itself fails. Forgetting still answers null and hourloom_has_key
  // answers false, so only connecting reports the trouble.
  app.secrets->set_unreachable(true);
  EXPECT_EQ(app.ok("hourloom_forget"), nullptr);
  EXPECT_EQ(app.ok("hourloom_has_key"), false);
  // Key and address are both good, so this refusal comes from storing the key. The text after the
  // colon gives the cause.
  Json r = refusal("hourloom_connect", {{"key", key}, {"base", hl.base()}});
  EXPECT_EQ(r["code"], "no_keyring");
  EXPECT_EQ(r["message"], "Couldn't keep the key securely: the key ring is not available");
}

TEST_F(Hourloom, AServiceThatDoesNotAnswer) {
  connect();
  hl.answer("GET", "/v1/slow", {200, {}, "{}"});
  hl.cut_off("/v1/cut", 1000, 10);
  Json cut = refusal("hourloom_get", {{"base", hl.base()}, {"path", "/v1/cut"}});
  EXPECT_EQ(cut["code"], "unreachable");
  // rfind with position 0 tests only how the message starts, since the detail in the bracket can
  // vary. The timeout and the stopped service below must give the sentence without any bracket.
  EXPECT_EQ(cut["message"].get<std::string>().rfind("Couldn't reach " + hl.host_port() + ". (", 0), 0u) << cut;

  // The limit of 300 ms is far below the 20 second delay, so the call ends by timeout. The
  // environment belongs to the whole process, so the variable is removed right after the call,
  // before it can shorten requests of later tests.
  setenv("KELVRA_HOURLOOM_TIMEOUT_MS", "300", 1);
  hl.slow_ms(20000);
  Json slow = refusal("hourloom_get", {{"base", hl.base()}, {"path", "/v1/slow"}});
  unsetenv("KELVRA_HOURLOOM_TIMEOUT_MS");
  EXPECT_EQ(slow["message"], "Couldn't reach " + hl.host_port() + ". " + kLater);

  // Stopping comes last, as no request can be answered after it.
  hl.stop();
  Json gone = refusal("hourloom_get", {{"base", hl.base()}, {"path", "/v1/slow"}});
  EXPECT_EQ(gone, Json({{"status", 0}, {"code", "unreachable"},
                      {"message", "Couldn't reach " + hl.host_port() + ". " + kLater}, {"retry_after", nullptr}}));
}

TEST_F(Hourloom, AnswersAreCapped) {
  connect();
  hl.huge("/v1/mib", 1u << 20, "{\"rows\":[]}");
  EXPECT_EQ(answer("hourloom_get", {{"base", hl.base()}, {"path", "/v1/mib"}}).size(), 1u << 20);
  // One byte over the limit is the smallest answer that must be refused. It is refused whole, not
  // cut down to the limit.
  hl.huge("/v1/huge", hourloom::kMaxAnswer + 1);
  EXPECT_EQ(refusal("hourloom_get", {{"base", hl.base()}, {"path", "/v1/huge"}}),
      Json({{"status", 0}, {"code", "too_big"},
          {"message", std::string("Hourloom sent more than Kelvra reads at once. ") + kLater},
          {"retry_after", nullptr}}));
}

TEST_F(Hourloom, HttpsWithTheTestsCa) {
  fake_hourloom::StandIn secure(true);
  std::string k = secure.add_key("org3", "Secure Books");
  // Has to run before the CA is set. A certificate that can't be verified ends as unreachable, the
  // same code as a service that is down.
  Json untrusted = refusal("hourloom_connect", {{"key", k}, {"base", secure.base()}});
  EXPECT_EQ(untrusted["code"], "unreachable");
  // Set after the app was built and expected to count for the next connect. It is removed straight
  // after, so other tests don't inherit it.
  setenv("KELVRA_HOURLOOM_CA", secure.ca_file().c_str(), 1);
  std::string who = answer("hourloom_connect", {{"key", k}, {"base", secure.base()}});
  unsetenv("KELVRA_HOURLOOM_CA");
  EXPECT_EQ(Json::parse(who)["org"]["id"], "org3");
  EXPECT_EQ(secret(), R"({"base":")" + secure.base() + R"(","key":")" + k + R"("})");
}

// Each window's key is its own workspace's; a side window never uses the main one's.
TEST_F(Hourloom, TheCallingWindowsWorkspace) {
  // Stores the key for ws1, the workspace the main window shows until the next line creates
  // another.
  connect();
  app.ok("workspace_create", {{"name", "Second"}});
  // Main now shows ws2, which has no key; the side window shows ws1.
  app.state->set_window_ws("w-side", "ws1");
  EXPECT_EQ(app.ok("hourloom_has_key"), false);
  EXPECT_EQ(app.ok("hourloom_has_key", {}, "w-side"), true);
  hl.answer("GET", "/v1/shifts", {200, {}, "[\"ws1 shifts\"]"});
  EXPECT_EQ(answer("hourloom_get", {{"base", hl.base()}, {"path", "/v1/shifts"}}, "w-side"), "[\"ws1 shifts\"]");
  // The same address and path just worked from the side window. Main is refused because its own
  // workspace has no key.
  EXPECT_EQ(refusal("hourloom_get", {{"base", hl.base()}, {"path", "/v1/shifts"}})["code"], "no_key");
  // Both workspaces now use the same address, so only the authorization header tells their
  // requests apart: log[0] is the side window's and log[1] is main's.
  std::string other = hl.add_key("org2", "Second Books");
  answer("hourloom_connect", {{"key", other}, {"base", hl.base()}});
  hl.clear_log();
  answer("hourloom_get", {{"base", hl.base()}, {"path", "/v1/shifts"}}, "w-side");
  answer("hourloom_get", {{"base", hl.base()}, {"path", "/v1/shifts"}});
  auto log = hl.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].authorization(), "Bearer " + key);
  EXPECT_EQ(log[1].authorization(), "Bearer " + other);
  // Forgetting from the side window removes the key of ws1 only, and main stays connected.
  app.ok("hourloom_forget", {}, "w-side");
  EXPECT_EQ(app.ok("hourloom_has_key", {}, "w-side"), false);
  EXPECT_EQ(app.ok("hourloom_has_key"), true);
}

// The key appears in no answer, refusal, log line or file of the data folder.
TEST_F(Hourloom, TheKeyIsKeptOnlyInTheKeyRing) {
  ::testing::internal::CaptureStderr();
  std::vector<std::string> said;
  // Keeps the text of each call whether it succeeded or was refused, so both kinds are searched at
  // the end.
  auto note = [&](const std::string& cmd, const Json& args) { said.push_back(app.call(cmd, args).text); };
  note("hourloom_connect", {{"key", key}, {"base", hl.base()}});
  // The wrong keys here and in the next call contain the real one, so a refusal that quoted what
  // was pasted would be caught by the search.
  note("hourloom_connect", {{"key", key + "x"}, {"base", hl.base()}});
  note("hourloom_connect", {{"key", key + "\n1"}, {"base", hl.base()}});
  note("hourloom_get", {{"base", hl.base()}, {"path", "/v1/whoami"}});
  note("hourloom_get", {{"base", hl.base()}, {"path", "/v1/none"}});
  note("hourloom_get", {{"base", "http://localhost:1"}, {"path", "/v1/none"}});
  note("hourloom_post", {{"base", hl.base()}, {"path", "/v1/none"}, {"body", "{"}});
  note("hourloom_has_key", Json::object());
  // With the service stopped, the next call adds an unreachable refusal to the texts searched.
  hl.stop();
  note("hourloom_get", {{"base", hl.base()}, {"path", "/v1/whoami"}});
  // Restarting before the checks lets the search cover what is logged or saved while the app
  // closes and opens again.
  app.restart();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find(key), std::string::npos) << err;
  for (const auto& s : said) EXPECT_EQ(s.find(key), std::string::npos) << s;
  EXPECT_EQ(settings_test::files_holding(app.root(), key), std::vector<std::filesystem::path>{});
}

}  // namespace
