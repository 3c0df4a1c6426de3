// Tab groups through the dispatcher: colours, names, moving, gathering, deleted tables, unreadable lists.
#include <gtest/gtest.h>

#include "organise/tab_groups.hpp"
#include "organise_fixture.hpp"

using kelvra::Json;
using organise_test::kv;
using organise_test::plant_kv;
using testing_support::TestApp;

namespace {

// Runs the tab group commands against a fresh app and checks both what they return and the JSON
// text stored under the tab_groups key. Tests either build groups with commands or plant a list
// straight into the store, which is how they reach states such as a missing colour or a repeated
// key. Reading goes through tab_groups_get, which is not purely a read: it can fill in a missing
// colour and save the list. A check of the stored text therefore depends on whether the groups
// were fetched before it.
Json groups(TestApp& app) { return app.ok("tab_groups_get")["groups"]; }

// Writes only id, name and colour, so a planted list also relies on the reader filling in the
// other keys. A null pointer gives a JSON null colour. Nothing is escaped, so ids must be free of
// quotes and backslashes.
std::string group_json(const std::string& id, const char* color) {
  return std::string(R"({"id":")") + id + R"(","name":")" + id + R"(","color":)" +
         (color ? std::string("\"") + color + "\"" : "null") + "}";
}

}  // namespace

TEST(TabGroups, EmptyAtFirstThenColoursInPaletteOrder) {
  TestApp app;
  EXPECT_EQ(app.ok("tab_groups_get"), Json::parse(R"({"groups":[]})"));
  // Fetching an empty list stores nothing; the key first appears when a group is created.
  EXPECT_FALSE(kv(app, "tab_groups"));
  std::string a = app.ok("tab_group_create", {{"name", "  Sales  "}});
  // A blank name is accepted on creation and becomes "Group", whereas renaming to a blank one is
  // refused.
  std::string b = app.ok("tab_group_create", {{"name", "   "}});
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("grp", 0), 0u);
  Json g = groups(app);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0]["name"], "Sales");
  EXPECT_EQ(g[0]["color"], "#3b6ef5");
  EXPECT_EQ(g[1]["name"], "Group");
  EXPECT_EQ(g[1]["color"], "#10b981");
  // The stored form carries all seven keys in order, compact.
  EXPECT_EQ(*kv(app, "tab_groups"),
      R"({"groups":[{"id":")" + a +
          R"(","name":"Sales","tables":[],"collapsed":false,"app":null,"seeded":[],"color":"#3b6ef5"},{"id":")" + b +
          R"(","name":"Group","tables":[],"collapsed":false,"app":null,"seeded":[],"color":"#10b981"}]})");
}

TEST(TabGroups, AllColoursUsedFallsBackToPositionInList) {
  TestApp app;
  std::string eight;
  // Gives each of the eight palette colours to one group, so no free colour is left for the next.
  for (int i = 0; i < 8; ++i) eight += (i ? "," : "") + group_json("g" + std::to_string(i), db::kBandPalette[i]);
  plant_kv(app, "tab_groups", R"({"groups":[)" + eight + "]}");
  std::string ninth = app.ok("tab_group_create", {{"name", "Ninth"}});
  EXPECT_EQ(groups(app)[8]["color"], "#3b6ef5");  // 8 groups before it: position 0

  // Nine groups, eight colours in use and one without: that one gets position 1.
  plant_kv(app, "tab_groups", R"({"groups":[)" + eight + "," + group_json("g8", nullptr) + "]}");
  // The group's own index is 8, which would wrap round to the first colour. The second is expected
  // because the length of the list counts: 9 modulo 8 is 1.
  EXPECT_EQ(groups(app)[8]["color"], "#10b981");
  // The fetch just above did the filling, so this check has to come after it.
  EXPECT_NE(kv(app, "tab_groups")->find("#10b981"), std::string::npos);  // filled and stored

  // A cleared colour is filled again with the first free one.
  plant_kv(app, "tab_groups", R"({"groups":[)" + group_json("x", "#3b6ef5") + "," + group_json("y", "#10b981") + "]}");
  // A blank colour clears the old one, which frees it. Group y holds only the second colour, so x
  // gets the first back.
  app.ok("tab_group_color", {{"id", "x"}, {"color", "  "}});
  EXPECT_EQ(groups(app)[0]["color"], "#3b6ef5");
  // Blanks around a colour are trimmed, but its capitals are kept.
  app.ok("tab_group_color", {{"id", "x"}, {"color", " #ABCDEF "}});
  EXPECT_EQ(groups(app)[0]["color"], "#ABCDEF");
}

TEST(TabGroups, RefusalsChangeNothing) {
  TestApp app;
  std::string id = app.ok("tab_group_create", {{"name", "A"}});
  // The create above guarantees that the key exists; dereferencing it in a fresh app would be
  // invalid.
  const std::string before = *kv(app, "tab_groups");
  // The first case is wrong in two ways, an unknown group and a blank name, and fixes the order of
  // the checks: the name is judged before the group is looked up.
  struct Case {
    const char* cmd;
    Json args;
    const char* sentence;
  } cases[] = {
      {"tab_group_rename", {{"id", "nope"}, {"name", "  "}}, "A group needs a name."},
      {"tab_group_rename", {{"id", id}, {"name", ""}}, "A group needs a name."},
      {"tab_group_rename", {{"id", "nope"}, {"name", "B"}}, "No such group."},
      {"tab_group_color", {{"id", "nope"}, {"color", "#000000"}}, "No such group."},
      {"tab_group_collapse", {{"id", "nope"}, {"collapsed", true}}, "No such group."},
      {"tab_group_move", {{"table", "ds1"}, {"group", "nope"}, {"at", 0}}, "No such group."},
      {"tab_group_gather", {{"app", " "}, {"name", "Sales"}, {"tables", {"ds1"}}, {"make", true}},
          "A band needs a plugin and a name."},
      {"tab_group_gather", {{"app", "crm"}, {"name", ""}, {"tables", {"ds1"}}, {"make", true}},
          "A band needs a plugin and a name."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app.err(c.cmd, c.args), c.sentence) << c.cmd << " " << c.args.dump();
    // Compares the whole stored text, so even a harmless rewrite after a refusal would fail.
    EXPECT_EQ(*kv(app, "tab_groups"), before) << c.cmd;
  }
  // Deleting an unknown group is not a refusal: it succeeds and leaves the list as it was.
  app.ok("tab_group_delete", {{"id", "nope"}});
  EXPECT_EQ(groups(app).size(), 1u);
}

TEST(TabGroups, MovingKeepsOneBandPerTable) {
  TestApp app;
  std::string a = app.ok("tab_group_create", {{"name", "A"}});
  std::string b = app.ok("tab_group_create", {{"name", "B"}});
  // A null position appends, so the three tables end up in the order they were moved.
  for (const char* t : {"ds1", "ds2", "ds3"}) app.ok("tab_group_move", {{"table", t}, {"group", a}, {"at", nullptr}});
  // The position counts after the table has been taken out. Removing ds1 leaves ds2, ds3, and
  // inserting at 2 puts it last; counted before removal, it would land between them.
  app.ok("tab_group_move", {{"table", "ds1"}, {"group", a}, {"at", 2}});
  EXPECT_EQ(groups(app)[0]["tables"], Json({"ds2", "ds3", "ds1"}));
  app.ok("tab_group_move", {{"table", "ds1"}, {"group", a}, {"at", 0}});
  EXPECT_EQ(groups(app)[0]["tables"], Json({"ds1", "ds2", "ds3"}));
  // A position past the end is cut to the end. Moving to another band also takes the table out of
  // the first one.
  app.ok("tab_group_move", {{"table", "ds1"}, {"group", b}, {"at", 99}});
  // Leaving the position out means the same as null, so ds2 goes after ds1.
  app.ok("tab_group_move", {{"table", "ds2"}, {"group", b}});
  Json g = groups(app);
  EXPECT_EQ(g[0]["tables"], Json({"ds3"}));
  EXPECT_EQ(g[1]["tables"], Json({"ds1", "ds2"}));
  // A null group takes the table out of its band without putting it in another.
  app.ok("tab_group_move", {{"table", "ds1"}, {"group", nullptr}});
  EXPECT_EQ(groups(app)[1]["tables"], Json({"ds2"}));
}

TEST(TabGroups, GatherFillsAnAppBandOnceAndRemembersWhatItSeeded) {
  TestApp app;
  EXPECT_TRUE(
      app.ok("tab_group_gather", {{"app", "crm"}, {"name", "Sales"}, {"tables", {"ds1"}}, {"make", false}}).is_null());
  // With make false and no band for the app yet, nothing is created and nothing is stored.
  EXPECT_FALSE(kv(app, "tab_groups"));
  Json id = app.ok(
      "tab_group_gather", {{"app", " crm "}, {"name", " Sales "}, {"tables", {"ds1", "ds1", "ds2"}}, {"make", true}});
  ASSERT_TRUE(id.is_string());
  Json g = groups(app)[0];
  EXPECT_EQ(g["tables"], Json({"ds1", "ds2"}));
  // The repeated ds1 is dropped from both lists. The seeded list records what was gathered once,
  // apart from what the band holds now.
  EXPECT_EQ(g["seeded"], Json({"ds1", "ds2"}));
  EXPECT_EQ(g["collapsed"], true);
  EXPECT_EQ(g["app"], "crm");
  EXPECT_EQ(g["name"], "Sales");

  // Stands for a user dragging the table out; the seeded list still names ds1, so the next gather
  // must not bring it back.
  app.ok("tab_group_move", {{"table", "ds1"}, {"group", nullptr}});
  EXPECT_TRUE(
      app.ok("tab_group_gather", {{"app", "crm"}, {"name", "x"}, {"tables", {"ds1"}}, {"make", true}}).is_null());
  EXPECT_EQ(groups(app)[0]["tables"], Json({"ds2"}));
  // make false only prevents a new band; the existing one still takes ds3. Since something was
  // added the id is returned, where the call before, with nothing to add, gave null.
  EXPECT_EQ(
      app.ok("tab_group_gather", {{"app", "crm"}, {"name", "x"}, {"tables", {"ds1", "ds3"}}, {"make", false}}), id);
  g = groups(app)[0];
  EXPECT_EQ(g["tables"], Json({"ds2", "ds3"}));
  EXPECT_EQ(g["seeded"], Json({"ds1", "ds2", "ds3"}));
  // Every table already in a band: no second band.
  EXPECT_TRUE(
      app.ok("tab_group_gather", {{"app", "hr"}, {"name", "HR"}, {"tables", {"ds2"}}, {"make", true}}).is_null());
  EXPECT_EQ(groups(app).size(), 1u);
}

TEST(TabGroups, DeletedTableLeavesTablesOnlyAndTheBandStays) {
  TestApp app;
  std::string t = app.add_table("Leads", {"x"}, {{"1"}});
  app.ok("tab_group_gather", {{"app", "crm"}, {"name", "Sales"}, {"tables", {t}}, {"make", true}});
  app.ok("delete_dataset", {{"id", t}});
  Json g = groups(app);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["tables"], Json::array());
  // The deleted table's id stays in the seeded list, and the band is kept even though it is now
  // empty.
  EXPECT_EQ(g[0]["seeded"], Json({t}));
}

TEST(TabGroups, AnUnreadableListIsSetAsideNotReplaced) {
  TestApp app;
  std::string t = app.add_table("Leads", {"x"}, {{"1"}});
  const std::string bad = R"({"groups":[{"id":"g1","name":"A","name":"B"}]})";  // a key twice
  plant_kv(app, "tab_groups", bad);
  EXPECT_EQ(groups(app), Json::array());
  // Silent writers leave it alone.
  EXPECT_TRUE(app.ok("tab_group_gather", {{"app", "crm"}, {"name", "S"}, {"tables", {t}}, {"make", true}}).is_null());
  // Deleting a table normally rewrites the band list, but one that can't be read must be left byte
  // for byte.
  app.ok("delete_dataset", {{"id", t}});
  EXPECT_EQ(*kv(app, "tab_groups"), bad);
  // A change sets it aside, says so once, and the next one starts a new list.
  EXPECT_EQ(app.err("tab_group_create", {{"name", "New"}}),
      "This workspace's tab groups couldn't be read, so they were set aside and a new list started.");
  // The old text is kept unchanged under a second key, so it can still be recovered.
  EXPECT_EQ(*kv(app, "tab_groups.unreadable"), bad);
  // The refused create above added no group, so this one is the only entry in the new list.
  app.ok("tab_group_create", {{"name", "New"}});
  EXPECT_EQ(groups(app).size(), 1u);
}

TEST(TabGroups, BandAndColourSurviveARestart) {
  TestApp app;
  std::string a = app.ok("tab_group_create", {{"name", "Q1"}});
  app.ok("tab_group_collapse", {{"id", a}, {"collapsed", true}});
  app.restart();
  Json g = groups(app);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]["collapsed"], true);
  EXPECT_EQ(g[0]["color"], "#3b6ef5");
}
