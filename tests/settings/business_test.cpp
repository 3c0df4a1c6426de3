// The business profile through its commands: the seventeen keys, what the
// argument reader refuses, what a stored text that doesn't read gives, and one
// profile per workspace.
#include <gtest/gtest.h>

#include "db/here.hpp"
#include "support/test_app.hpp"

using kelvra::Json;

namespace {

// The order matters as well as the names: empty_profile inserts the keys in this order, and the
// tests compare dumped text, so a key moved here has to move in the stored record too.
const char* const kKeys[] = {"name", "address", "email", "phone", "note", "pay_days", "pay_details", "currency",
    "tax_name", "tax_rate", "tax_number", "logo", "letterhead", "accent", "page_size", "type_style", "terms"};

// Keys without a value are present as empty strings, not left out. Tests fill in values by
// assigning to keys that already exist, which leaves the key set as it is.
Json empty_profile() {
  Json j = Json::object();
  for (const char* k : kKeys) j[k] = "";
  return j;
}

struct Profile : ::testing::Test {
  testing_support::TestApp app;
  // Reads the raw text under the "business" key, so a test can tell "nothing stored" (nullopt)
  // from a stored empty profile, which business_get answers alike. The current label is switched
  // for the read and put back before returning, so later calls in the test see the workspace they
  // had. "main" stands for the default label.
  std::optional<std::string> stored(const std::string& window = "main") {
    auto prev = db::set_here(window == "main" ? db::Label{} : db::Label{window});
    auto text = app.state->db_here()->lock()->get_kv("business");
    db::restore_here(prev);
    return text;
  }
  // Goes past business_set and its argument checks, which is how a test plants text the command
  // itself would refuse.
  void store(const std::string& text) { app.state->db_here()->lock()->set_kv("business", text); }
};

TEST_F(Profile, NothingStoredIsTheEmptyProfile) {
  auto got = app.ok("business_get");
  EXPECT_EQ(kelvra::dump(got), kelvra::dump(empty_profile()));
  EXPECT_EQ(stored(), std::nullopt) << "reading writes nothing";
}

TEST_F(Profile, WrittenWithAllKeysInOrder) {
  // An empty name is enough: the field has to be present, not filled. The other sixteen keys are
  // then written out as empty strings.
  auto answer = app.ok("business_set", {{"business", {{"name", ""}}}});
  EXPECT_EQ(kelvra::dump(answer), kelvra::dump(empty_profile()));
  EXPECT_EQ(stored(), kelvra::dump(empty_profile()));
  EXPECT_EQ(kelvra::dump(app.ok("business_get")), kelvra::dump(empty_profile()));

  // Keys in another order and one the record doesn't know: the table's order, the stranger gone.
  Json given = {{"terms", "Net 14"}, {"logo", "data:image/png;base64,AAAA"}, {"colour", "teal"}, {"name", "Acme"},
      {"accent", "teal"}, {"page_size", "a4 "}};
  // Values come back exactly as given: "a4 " keeps its trailing space, and "teal" is taken as an
  // accent without being checked as a colour.
  Json want = empty_profile();
  want["name"] = "Acme";
  want["logo"] = "data:image/png;base64,AAAA";
  want["accent"] = "teal";
  want["page_size"] = "a4 ";
  want["terms"] = "Net 14";
  EXPECT_EQ(kelvra::dump(app.ok("business_set", {{"business", given}})), kelvra::dump(want));
  EXPECT_EQ(stored(), kelvra::dump(want));
  EXPECT_EQ(kelvra::dump(app.ok("business_get")), kelvra::dump(want));
}

TEST_F(Profile, RefusedArgumentsLeaveTheStoredProfile) {
  app.ok("business_set", {{"business", {{"name", "Keep"}}}});
  // Taken after a successful write, so a refusal that blanked or partly replaced the record would
  // show in the comparison at the end.
  const auto before = stored();
  // The field "why" is a fragment looked for anywhere in the message. {"Name": "Acme"} counts as a
  // missing name because keys match by exact case, and optional fields still have to be strings:
  // null and 30 are both refused.
  struct Case {
    Json business;
    const char* why;
  } cases[] = {
      {Json::object(), "missing field `name`"},
      {{{"Name", "Acme"}}, "missing field `name`"},
      {{{"name", "Acme"}, {"logo", nullptr}}, "invalid type: null, expected a string"},
      {{{"name", "Acme"}, {"pay_days", 30}}, "invalid type: integer `30`, expected a string"},
      {"Acme", "invalid type"},
      {nullptr, "invalid type"},
  };
  for (const auto& c : cases) {
    auto e = app.err("business_set", {{"business", c.business}});
    // rfind with position 0 can match at the very start alone, so this tests that the message
    // begins with the prefix.
    EXPECT_EQ(e.rfind("invalid args `business` for command `business_set`: ", 0), 0u) << e;
    EXPECT_NE(e.find(c.why), std::string::npos) << kelvra::dump(c.business) << " -> " << e;
  }
  EXPECT_EQ(stored(), before);
}

TEST_F(Profile, StoredTextThatDoesNotReadGivesTheEmptyProfileAndStays) {
  // Each text fails in its own way: no JSON, no name, a number for phone, the name given twice,
  // text after the object, and a value that isn't an object.
  for (const char* text : {"not json", "{\"address\":\"x\"}", "{\"name\":\"A\",\"phone\":5}",
           "{\"name\":\"A\",\"name\":\"B\"}", "{\"name\":\"A\"} x", "null"}) {
    store(text);
    EXPECT_EQ(kelvra::dump(app.ok("business_get")), kelvra::dump(empty_profile())) << text;
    // Reading doesn't repair the record: the unreadable text is still there, byte for byte, after
    // the empty answer.
    EXPECT_EQ(stored(), text);
  }
  store("{\"name\":\"A\",\"extra\":1}");
  EXPECT_EQ(app.ok("business_get")["name"], "A") << "keys it doesn't know are passed over";
  app.ok("business_set", {{"business", {{"name", "B"}}}});
  // The write stores the known keys alone, so "extra" is lost at the first save, though reading
  // tolerated it.
  EXPECT_EQ(stored()->find("extra"), std::string::npos);
}

TEST_F(Profile, EachWorkspaceHasItsOwn) {
  app.ok("business_set", {{"business", {{"name", "First"}}}});
  app.ok("workspace_create", {{"name", "Second"}});
  // Creating a workspace moved the main window to it, so the first profile is reached through a
  // side window tied to "ws1".
  app.state->set_window_ws("w-side", "ws1");
  EXPECT_EQ(app.ok("business_get")["name"], "");
  app.ok("business_set", {{"business", {{"name", "Second"}}}});
  EXPECT_EQ(app.ok("business_get", {}, "w-side")["name"], "First");
  EXPECT_EQ(app.ok("business_get")["name"], "Second");
}

}  // namespace
