// The business apps' settings records as one family: each member keeps its
// own text byte for byte and refuses malformed text with its own sentence.
#include <gtest/gtest.h>

#include "support/test_app.hpp"

using kelvra::Json;

namespace {

// The refusal ends in a colon and a space because the parser's own message follows it directly.
struct Member {
  const char* get;
  const char* set;
  const char* refusal;
};
// Tests pick members by position: index 1 is the CRM settings and index 4 the time-clock state.
// Add new members at the end, or change those indexes too.
const Member kMembers[] = {
    {"grid_prefs_get", "grid_prefs_set", "Not a grid settings record: "},
    {"crm_settings_get", "crm_settings_set", "Not a settings store: "},
    {"doc_templates_get", "doc_templates_set", "Not a template store: "},
    {"quote_templates_get", "quote_templates_set", "Not a template store: "},
    {"hourloom_state_get", "hourloom_state_set", "Not Hourloom's state: "},
    {"grown_get", "grown_set", "Not a parts record: "},
};

struct Family : ::testing::Test {
  testing_support::TestApp app;
  // The command answers with a JSON string whose content is the record's text, so one layer is
  // unwrapped and the record itself isn't parsed.
  std::string get(const Member& m, const std::string& window = "main") {
    return app.ok(m.get, {}, window).get<std::string>();
  }
};

TEST_F(Family, EveryMemberKeepsItsTextAndRefusesItsOwnWay) {
  for (const auto& m : kMembers) {
    SCOPED_TRACE(m.set);
    EXPECT_EQ(app.call(m.get).text, "\"\"") << "nothing stored reads as the empty text";
    // Spaces, line breaks and "1.50" would change if a setter parsed and rewrote the text. The
    // last entry is also what the check after the refusals expects to find, so keep the two in
    // step.
    for (const char* text : {" [1, 2] ", "[]", "3", "\"x\"", "null", "{\n \"a\": {\"b\": 1.50}\n}"}) {
      EXPECT_EQ(app.ok(m.set, {{"json", text}}), nullptr);
      EXPECT_EQ(get(m), text);
    }
    struct Bad {
      const char* text;
      const char* why;
    } bad[] = {{"", "EOF while parsing a value at line 1 column 1"},
        {"{", "EOF while parsing a value at line 1 column 2"}, {"{}x", "trailing characters at line 1 column 3"}};
    // The whole message is compared: the member's sentence, then the reason with its position.
    for (const auto& b : bad) EXPECT_EQ(app.err(m.set, {{"json", b.text}}), std::string(m.refusal) + b.why);
    EXPECT_EQ(get(m), "{\n \"a\": {\"b\": 1.50}\n}") << "the previous record stays";
  }
}

TEST_F(Family, MembersAndWorkspacesAreApart) {
  app.ok("crm_settings_set", {{"json", "{\"crm\":1}"}});
  for (const auto& m : kMembers)
    if (std::string(m.get) != "crm_settings_get") {
      EXPECT_EQ(get(m), "") << m.get;
    }
  EXPECT_EQ(app.state->db_here()->lock()->get_kv("crm_settings"), "{\"crm\":1}");
  app.ok("workspace_create", {{"name", "Second"}});
  // The main window is now in the new workspace. The side window is tied to "ws1", where the CRM
  // record was written.
  app.state->set_window_ws("w-side", "ws1");
  EXPECT_EQ(get(kMembers[1]), "");
  EXPECT_EQ(get(kMembers[1], "w-side"), "{\"crm\":1}");
  // Written from the main window, so it lands in the second workspace and the side window still
  // reads the empty text.
  app.ok("hourloom_state_set", {{"json", "{\"base\":\"https://x\"}"}});
  EXPECT_EQ(get(kMembers[4], "w-side"), "");
}

TEST_F(Family, AWriteThatFailsIsRefusedAndTheOldTextStays) {
  for (const auto& m : kMembers) {
    SCOPED_TRACE(m.set);
    app.ok(m.set, {{"json", "[1]"}});
    // With its table renamed, the key-value write has nowhere to go and fails. The lock is a
    // temporary released at the end of the statement, so the command after it can take the lock
    // itself.
    app.state->db_here()->lock()->c().query("ALTER TABLE __kv RENAME TO __kv_away");
    EXPECT_EQ(app.err(m.set, {{"json", "[2]"}}).rfind("Couldn't save it: ", 0), 0u);
    // The table has to be back before the read, which goes through it too.
    app.state->db_here()->lock()->c().query("ALTER TABLE __kv_away RENAME TO __kv");
    EXPECT_EQ(get(m), "[1]");
  }
}

}  // namespace
