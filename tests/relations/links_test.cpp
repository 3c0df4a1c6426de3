// Links: setting and removing, choices with search, limits and hiding, labels
// of values, and moving along links (peek, back-references, delete impact).
#include "rel_fixture.hpp"

using namespace rel_test;

namespace {

Json link(const std::string& ft, const std::string& fc, const std::string& tt, const std::string& tc,
    const std::string& display = "") {
  return {
      {"link", {{"from_table", ft}, {"from_column", fc}, {"to_table", tt}, {"to_column", tc}, {"display", display}}}};
}

Json choices(Workspace& w, const std::string& query, Json extra = Json::object()) {
  Json a = {{"fromTable", "Orders"}, {"fromColumn", "customer"}, {"query", query}};
  for (auto it = extra.begin(); it != extra.end(); ++it) a[it.key()] = it.value();
  return w.ok("link_choices", a);
}

TEST(Links, SetRefusesBlanksAndReplacesOnlyTheExactColumn) {
  Workspace w;
  // All but the table name is blank here, yet the answer speaks of the source column: it is
  // checked before the target. Spaces alone count as blank.
  EXPECT_EQ(w.err("link_set", link("Orders", "  ", "", "")), "Pick the column that holds the link.");
  EXPECT_EQ(w.err("link_set", link("Orders", "c", "Customers", " ")), "Pick the table and column to link to.");
  w.ok("link_set", link("Orders", "c", "Customers", "id"));
  w.ok("link_set", link("Orders", "d", "Customers", "id"));
  w.ok("link_set", link("Orders", "C", "Customers", "id"));
  // Setting c again drops its old link and appends the new one, so c, d, C turns into d, C, c.
  // Tests that depend on the order of links rely on this.
  Json rel = w.ok("link_set", link("Orders", "c", "People", "id"));
  std::vector<std::string> order;
  for (const auto& l : rel["links"])
    order.push_back(l["from_column"].get<std::string>() + ">" + l["to_table"].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"d>Customers", "C>Customers", "c>People"}));

  // Removing takes the lookups through that link with it, not their columns.
  w.set_kv("relationships",
      kelvra::dump(Json{{"links", rel["links"]},
          {"lookups", Json::array({{{"table", "Orders"}, {"column", "x"}, {"via", "c"}, {"field", "f"}},
                          {{"table", "Orders"}, {"column", "y"}, {"via", "d"}, {"field", "f"}}})}}));
  // The link from C stays, which shows that removal compares case as well. Of the lookups, x went
  // via c and goes with it; y goes via d and stays.
  rel = w.ok("link_remove", {{"fromTable", "Orders"}, {"fromColumn", "c"}});
  EXPECT_EQ(rel["links"].size(), 2u);
  ASSERT_EQ(rel["lookups"].size(), 1u);
  EXPECT_EQ(rel["lookups"][0]["column"], "y");
}

TEST(Links, ChoicesSearchLimitAndHide) {
  Workspace w;
  w.table("Orders", {"customer"});
  std::vector<std::vector<Cell>> rows = {cells({"C1", "Ann", "active"}), cells({"C2", "50% off", "active"}),
      cells({"C3", "5000", " ARCHIVED "}), cells({"C4", "a_b", "active"}), cells({"C5", "axb", ""}),
      cells({"C4", "Zed", "active"}), cells({"  ", "blank key", "active"}), cells({"C6", "O'Neil", "active"})};
  // K100 to K159 bring the table to 68 rows, or 66 distinct keys once the second C4 and the blank
  // key are left out. That is more than the default limit of 50.
  for (int i = 0; i < 60; ++i) rows.push_back({S(("K" + std::to_string(100 + i)).c_str()), S("zz"), S("active")});
  w.table("Customers", {"id", "name", "status"}, rows);
  EXPECT_EQ(w.ok("link_choices", {{"fromTable", "Orders"}, {"fromColumn", "customer"}, {"query", ""}}), Json::array());

  w.ok("link_set", link("Orders", "customer", "Nowhere", "id"));
  EXPECT_EQ(w.err("link_choices", {{"fromTable", "Orders"}, {"fromColumn", "customer"}, {"query", ""}}),
      "\u201cNowhere\u201d isn't open in this workspace.");
  w.ok("link_set", link("Orders", "customer", "Customers", "id", "gone"));
  EXPECT_EQ(w.err("link_choices", {{"fromTable", "Orders"}, {"fromColumn", "customer"}, {"query", ""}}),
      "The link into \u201cCustomers\u201d points at a column that's gone.");
  w.ok("link_set", link("Orders", "customer", "Customers", "id", "name"));

  auto keys = [](const Json& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c["key"]);
    return out;
  };
  // % and _ are searched as plain characters. As LIKE wildcards, 50% would also find 5000 and a_b
  // would also find axb.
  EXPECT_EQ(keys(choices(w, "50%")), std::vector<std::string>{"C2"});
  EXPECT_EQ(keys(choices(w, "a_b")), std::vector<std::string>{"C4"});
  EXPECT_EQ(choices(w, " o'neil ")[0], Json::parse("{\"key\":\"C6\",\"label\":\"O'Neil\"}"));
  // Two rows share C4, labelled a_b and Zed. Z sorts before a by byte value, so Zed is taken.
  EXPECT_EQ(choices(w, "c4"), Json::parse("[{\"key\":\"C4\",\"label\":\"Zed\"}]"));  // the least label
  EXPECT_EQ(choices(w, "   ").size(), 49u);  // 50 candidates, the blank key among them dropped
  EXPECT_EQ(choices(w, "", {{"limit", 0}}).size(), 1u);
  EXPECT_EQ(choices(w, "", {{"limit", 1000}}).size(), 66u);
  // Status is compared trimmed and without case, so Archived hides the row holding " ARCHIVED ":
  // 66 choices less C3 leave 65.
  Json hidden = choices(w, "", {{"hide", {"status", "Archived"}}, {"limit", 500}});
  EXPECT_EQ(hidden.size(), 65u);
  for (const auto& c : hidden) EXPECT_NE(c["key"], "C3");
  // An empty value hides rows whose status is blank, here C5. With a single element instead of a
  // column and a value, as below, nothing is hidden.
  EXPECT_EQ(keys(choices(w, "", {{"hide", {"status", ""}}, {"limit", 500}})).size(), 65u);
  EXPECT_EQ(choices(w, "", {{"hide", {"status"}}, {"limit", 500}}).size(), 66u);
}

TEST(Links, ResolveTrimsRepeatsAndMatchesExactly) {
  Workspace w;
  w.table("Orders", {"customer"});
  w.table("Customers", {"id", "name"}, {cells({"A1", "Acme"}), cells({"a1", "lower"}), cells({"O'Neil", "Pat"})});
  // After trimming, A1 comes twice and gives one entry; the blank and the unmatched x give none.
  // The a1 row isn't taken for A1, since keys compare with case.
  Json a = {{"fromTable", "Orders"}, {"fromColumn", "customer"}, {"values", {"A1", " A1 ", "", "O'Neil", "x"}}};
  EXPECT_EQ(w.ok("link_resolve", a), Json::object());
  w.ok("link_set", link("Orders", "customer", "Customers", "id", "name"));
  EXPECT_EQ(w.ok("link_resolve", a), Json::parse("{\"A1\":\"Acme\",\"O'Neil\":\"Pat\"}"));
}

TEST(Navigation, PeekShowsTheFirstRecordAndCountsItsTwins) {
  Workspace w;
  w.table("Orders", {"customer"});
  // Three rows hold exactly A1. The asked key is trimmed but the cells are not, so "A1 " is left
  // out and matches is 3. The first in row order supplies label and fields.
  w.table("Customers", {"id", "name"},
      {cells({"B2", "Second"}), cells({"A1", "First"}), cells({"A1", "Other"}), cells({"A1", ""}),
          cells({"A1 ", "spaced"}), cells({"C3", " "})});
  Json a = {{"fromTable", "Orders"}, {"fromColumn", "customer"}, {"key", " A1 "}};
  EXPECT_EQ(w.err("link_peek", a), "That column isn't linked to anything.");
  w.ok("link_set", link("Orders", "customer", "Customers", "id", "name"));
  Json p = w.ok("link_peek", a);
  EXPECT_EQ(p, Json::parse("{\"table\":\"Customers\",\"key\":\"A1\",\"label\":\"First\",\"fields\":[{\"name\":\"id\","
                           "\"value\":\"A1\"},{\"name\":\"name\",\"value\":\"First\"}],\"matches\":3}"));
  a["key"] = "C3";
  EXPECT_EQ(w.ok("link_peek", a)["label"], "C3");  // a blank label falls back to the key
  a["key"] = "Z9";
  EXPECT_EQ(w.err("link_peek", a), "No row in \u201cCustomers\u201d has Z9.");
  w.ok("delete_column", {{"id", w.id("Customers")}, {"col", 1}});
  // The key is still Z9, so the missing column is reported before the missing row.
  w.ok("link_set", link("Orders", "customer", "Customers", "gone"));
  EXPECT_EQ(w.err("link_peek", a), "The link points at a column that's no longer in \u201cCustomers\u201d.");
}

TEST(Navigation, BackrefsLimitsAndDeleteImpactIncludingSelfLinks) {
  Workspace w;
  std::vector<std::vector<Cell>> orders;
  // Odd i gives A1 and even i gives B2, 3000 each. The " A1" row added below isn't counted,
  // because cells compare as stored.
  for (int i = 0; i < 6000; ++i) orders.push_back({S(i % 2 ? "A1" : "B2"), S(std::to_string(i).c_str())});
  orders.push_back(cells({" A1", "spaced"}));
  w.table("Orders", {"customer", "n"}, orders);
  w.table("Notes", {"who"});
  w.table("People", {"id", "boss"}, {cells({"A1", ""}), cells({"B2", "A1"}), cells({"C3", "A1"}), cells({" ", ""})});
  // The answers follow the order in which the links are set here: b[0] is Orders, b[1] Notes and
  // b[2] the link from People to itself.
  w.ok("link_set", link("Orders", "customer", "People", "id"));
  w.ok("link_set", link("Notes", "who", "People", "id"));
  w.ok("link_set", link("People", "boss", "People", "id"));

  auto back = [&](Json extra) {
    Json a = {{"table", "People"}, {"key", " A1 "}};
    for (auto it = extra.begin(); it != extra.end(); ++it) a[it.key()] = it.value();
    return w.ok("link_backrefs", a);
  };
  Json b = back(Json::object());
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0]["rows"].size(), 200u);
  EXPECT_EQ(b[0]["total"], 3000);
  EXPECT_EQ(b[0]["rows"][0], Json::parse("[\"A1\",\"1\"]"));
  // A linked table with no matching rows keeps its entry here; delete_impact leaves it out.
  EXPECT_EQ(b[1]["total"], 0);
  EXPECT_EQ(b[1]["rows"], Json::array());
  EXPECT_EQ(b[2]["total"], 2);
  EXPECT_EQ(back({{"limit", 0}})[0]["rows"].size(), 1u);
  EXPECT_EQ(back({{"limit", 9000}})[0]["rows"].size(), 3000u);
  EXPECT_EQ(w.ok("link_backrefs", {{"table", "Nobody"}, {"key", "A1"}}), Json::array());

  // Deleting A1 (rid 1) and the blank-keyed row: a self-link counts its own rows.
  Json imp = w.ok("delete_impact", {{"id", w.id("People")}, {"rids", {1, 4}}});
  // B2 and C3 have A1 as boss, hence 2. The blank-keyed row adds nothing, though the boss cell of
  // A1 is blank too.
  EXPECT_EQ(imp, Json::parse("[{\"table\":\"Orders\",\"via_column\":\"customer\",\"total\":3000},"
                             "{\"table\":\"People\",\"via_column\":\"boss\",\"total\":2}]"));
  // With no rows given the answer is empty and the unknown id doesn't matter; with one row the
  // same id is an error.
  EXPECT_EQ(w.ok("delete_impact", {{"id", "ds404"}, {"rids", Json::array()}}), Json::array());
  EXPECT_EQ(w.err("delete_impact", {{"id", "ds404"}, {"rids", {1}}}), "Unknown dataset");
  EXPECT_EQ(w.ok("delete_impact", {{"id", w.id("People")}, {"rids", {4}}}), Json::array());
}

}  // namespace
