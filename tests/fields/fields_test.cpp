// Field definitions: defaults, order, the stored record's keys, strict reading and unreadable settings.
#include "fields/fields.hpp"

#include "fields_fixture.hpp"

using namespace fields_test;

namespace {

Json def(const std::string& table, const std::string& column, Json extra = Json::object()) {
  Json j = {{"table", table}, {"column", column}};
  for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
  return j;
}

// Keeps the order of the list, which is what the sorting tests compare.
std::vector<std::string> columns_of(const Json& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d["column"]);
  return out;
}

TEST(FieldsGet, DefaultsFollowColumnTypesAndPositions) {
  Workspace w;
  w.table("People", {"name", "#age", "note"});
  // "#age" makes a column named age whose recorded type is number, and the default kind follows
  // that type.
  Json got = w.ok("fields_get", {{"table", "People"}});
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["kind"], "text");
  EXPECT_EQ(got[1]["kind"], "number");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i]["order"], static_cast<int64_t>(i));
    EXPECT_EQ(got[i]["on_form"], true);
    EXPECT_EQ(got[i]["table"], "People");
    // A default definition carries the full set of 18 keys, just like a stored one.
    EXPECT_EQ(got[i].size(), 18u);
  }
  // Names are matched exactly: case or spaces give an empty list, not an error.
  EXPECT_EQ(w.ok("fields_get", {{"table", "people"}}), Json::array());
  EXPECT_EQ(w.ok("fields_get", {{"table", " People"}}), Json::array());
  EXPECT_TRUE(w.kv("fields") == std::nullopt) << "defaults are not stored";
}

TEST(FieldsGet, StoredDefinitionsSortStablyByOrder) {
  Workspace w;
  w.table("T", {"a", "b", "c"});
  // c's stored order of 0 ties with a's default of 0, and the tie goes to the earlier column. b
  // has its default of 1, hence a, c, b.
  w.ok("field_set", {{"def", def("T", "c", {{"order", 0}, {"kind", ""}})}});
  Json got = w.ok("fields_get", {{"table", "T"}});
  EXPECT_EQ(columns_of(got), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(got[1]["kind"], "") << "a blank kind is returned as stored";
  // Negative orders are accepted and sort ahead of the defaults.
  w.ok("field_set", {{"def", def("T", "b", {{"order", -1}})}});
  EXPECT_EQ(columns_of(w.ok("fields_get", {{"table", "T"}})), (std::vector<std::string>{"b", "a", "c"}));
}

TEST(FieldsStore, WritesAllEighteenKeysInOrder) {
  Workspace w;
  w.table("T", {"a"});
  // A key the record doesn't know is dropped without an error.
  w.ok("field_set", {{"def", def("T", "a",
                                 {{"kind", "choice"}, {"options", {"x", "y"}}, {"colors", {{"x", "#ff0000"}}},
                                     {"unknown_key", 5}})}});
  // The text is compared exactly, so the key order and the written-out defaults are part of what
  // is checked.
  EXPECT_EQ(*w.kv("fields"),
      R"({"defs":[{"table":"T","column":"a","label":"","kind":"choice","options":["x","y"],)"
      R"("colors":{"x":"#ff0000"},"depends_on":"","options_by":{},"group":"","order":0,"on_form":true,)"
      R"("required":false,"by":"","mine":false,"core":"","prefix":"","pad":0,"names_rows":false}]})");
}

TEST(FieldsStore, OneBadDefinitionEmptiesTheWholeRecord) {
  const std::string good = R"({"table":"T","column":"b","kind":"money"})";
  // Each entry breaks one rule of the strict reader. An order of 1e2 is a whole number in value
  // but is refused for how it is written, and null does not pass for a missing label.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"missing column", R"({"table":"T","kind":"date"})"},
      {"fractional order", R"({"table":"T","column":"a","order":2.5})"},
      {"exponent order", R"({"table":"T","column":"a","order":1e2})"},
      {"null label", R"({"table":"T","column":"a","label":null})"},
      {"kind twice", R"({"table":"T","column":"a","kind":"date","kind":"text"})"},
      {"options not strings", R"({"table":"T","column":"a","options":[1]})"},
  };
  Workspace w;
  w.table("T", {"a", "b"});
  for (const auto& [what, bad] : cases) {
    // The good definition comes first, so a reader that kept what it had read before the error
    // would show money for b.
    w.set_kv("fields", R"({"defs":[)" + good + "," + bad + "]}");
    // An unreadable record doesn't make the command fail: b falls back to the default kind of its
    // column.
    Json got = w.ok("fields_get", {{"table", "T"}});
    EXPECT_EQ(got[1]["kind"], "text") << what << ": the good definition must not survive either";
  }
}

TEST(FieldsStore, ReaderMessages) {
  // ADD_FAILURE is reached only if nothing was thrown. The exception is caught by hand because its
  // exact message is checked.
  try {
    db::read_fields_text(R"({"defs":[{"table":"T"}]})");
    ADD_FAILURE();
  } catch (const kelvra::JsonError& e) {
    EXPECT_EQ(std::string(e.what()), "missing field `column`");
  }
  try {
    db::read_fields_text(R"({"defs":[{"table":"T","column":"a","kind":"x","kind":"y"}]})");
    ADD_FAILURE();
  } catch (const kelvra::JsonError& e) {
    EXPECT_EQ(std::string(e.what()), "duplicate field `kind`");
  }
  EXPECT_THROW(db::read_fields_text(R"({"defs":[],"defs":[]})"), kelvra::JsonError);
  // A missing on_form means true, while a stored false is kept.
  auto f = db::read_fields_text(R"({"defs":[{"table":"T","column":"a"},{"table":"T","column":"b","on_form":false}]})");
  EXPECT_TRUE(f.defs[0].on_form);
  EXPECT_FALSE(f.defs[1].on_form);

  // As a command argument the dispatcher refuses before anything runs.
  Workspace w;
  w.table("T", {"a"});
  // find is used because the refusal may hold more text than the reader's own message.
  EXPECT_NE(w.err("field_set", {{"def", {{"table", "T"}}}}).find("missing field `column`"), std::string::npos);
  EXPECT_FALSE(w.kv("fields"));
}

TEST(FieldsStore, UnreadableLocksAndGuardedColumnsAreSetAsideToo) {
  Workspace w;
  w.table("T", {"a"});
  struct Case {
    const char* key;
    const char* cmd;
    const char* what;
  } cases[] = {{"locks", "lock_column", "lock settings"}, {"guarded", "guarded_set", "guarded-column settings"}};
  // The first call meets the broken setting, moves its text under the ".unreadable" key and
  // refuses. The same call with the same arguments then succeeds on a fresh list.
  for (const auto& c : cases) {
    w.set_kv(c.key, "{oops");
    const Json args = {{"table", "T"}, {"column", "a"}, {"on", true}};
    EXPECT_EQ(w.err(c.cmd, args), std::string("This workspace's ") + c.what +
                                      " couldn't be read, so they were set aside and a new list started.");
    EXPECT_EQ(*w.kv(std::string(c.key) + ".unreadable"), "{oops");
    w.ok(c.cmd, args);
  }
}

TEST(FieldsStore, UnreadableSettingIsSetAsideByTheFirstChange) {
  Workspace w;
  w.table("T", {"a"});
  // This is well-formed JSON; it can't be read because order is a string.
  const std::string broken = R"({"defs":[{"table":"T","column":"a","order":"x"}]})";
  w.set_kv("fields", broken);
  // A read gives the defaults instead of the error that the changing commands below return.
  EXPECT_EQ(w.ok("fields_get", {{"table", "T"}})[0]["kind"], "text");
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
           {"field_set", {{"def", def("T", "a")}}},
           {"field_forget", {{"table", "T"}, {"column", "a"}}},
           {"field_declare", {{"def", def("T", "a")}, {"by", "Shop"}}},
           {"row_key_set", {{"table", "T"}, {"column", "a"}}},
           {"field_add", {{"table", "T"}, {"label", "b"}, {"kind", "text"}}},
       }) {
    // Each command starts from the same broken record. The set-aside copy is deleted as well, so
    // one left by the previous command can't satisfy the check.
    w.set_kv("fields", broken);
    w.sql("DELETE FROM __kv WHERE k = 'fields.unreadable'");
    EXPECT_EQ(w.err(cmd, args),
        "This workspace's field settings couldn't be read, so they were set aside and a new list started.")
        << cmd;
    EXPECT_EQ(*w.kv("fields.unreadable"), broken) << cmd;
    // The refused change itself must not be saved: the setting is gone, not replaced by a new
    // record.
    EXPECT_FALSE(w.kv("fields")) << cmd;
  }
  EXPECT_EQ(w.dataset("T").info.columns.size(), 1u) << "field_add must refuse before adding its column";
  // With the broken text set aside, the same kind of change is accepted.
  w.ok("field_set", {{"def", def("T", "a")}});
  // A refusal is not a failure inside: the workspace still answers.
  EXPECT_TRUE(w.call("fields_get", {{"table", "T"}}).ok);
}

}  // namespace
