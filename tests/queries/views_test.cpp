// Saved views through the dispatcher.
#include "support/grid_fixture.hpp"

namespace {

using namespace grid_test;

// Saves, lists and forgets views through commands, then looks at the replies, the audit table and
// the stored "views" value. The helper fills in a table, a name and the "grid" scope, and its
// extra fields override these. Saving returns the list for the view's table and scope, so the
// tests read positions straight from that reply. Each test has its own workspace, and the order of
// saves within it decides the expected positions and audit counts.
Json view(const std::string& name, Json extra = Json::object()) {
  Json v = {{"table", "Sales"}, {"name", name}, {"scope", "grid"}};
  v.update(extra);
  return Json{{"view", v}};
}

std::vector<std::string> names(const Json& list) {
  std::vector<std::string> out;
  for (const auto& v : list) out.push_back(v.at("name").get<std::string>());
  return out;
}

int64_t audit_count(GridWorkspace& ws, const std::string& action) {
  return ws.with_db(
      [&](db::DbInner& d) { return d.c().query("SELECT count(*) FROM __audit WHERE action = ?", {action}).i64(0, 0); });
}

TEST(SavedViews, KeysReplaceInPlaceAndScopes) {
  GridWorkspace ws;
  // The spaces around the name, the no-break space included, are trimmed before it is stored,
  // which lets "BIG DEALS" match it later.
  ws.ok(
      "view_save", view("  Big deals \u00a0", {{"conds", {{{"column", "amt"}, {"op", "at_least"}, {"value", "9"}}}}}));
  ws.ok("view_save", view("Ünits"));
  ws.ok("view_save", view("Open"));
  // ASCII letters fold; the stored name takes the new case, the place is kept.
  Json list = ws.ok("view_save", view("BIG DEALS", {{"sort_column", "amt"}}));
  EXPECT_EQ(names(list), (std::vector<std::string>{"BIG DEALS", "Ünits", "Open"}));
  // A save replaces the whole view and merges nothing: the condition from the first save is gone
  // because the second sent none.
  EXPECT_EQ(list.at(0).at("conds"), Json::array());
  EXPECT_EQ(list.at(0).at("sort_column"), "amt");
  // Non-ASCII letters do not fold; another scope or table case is another view.
  ws.ok("view_save", view("ünits"));
  ws.ok("view_save", view("Open", {{"scope", ""}}));
  ws.ok("view_save", view("Open", {{"table", "sales"}}));
  EXPECT_EQ(names(ws.ok("views_get", Json{{"table", "Sales"}, {"scope", "grid"}})),
      (std::vector<std::string>{"BIG DEALS", "Ünits", "Open", "ünits"}));
  // A missing scope and a null one both read the empty scope, so only the "Open" saved there is
  // listed.
  EXPECT_EQ(names(ws.ok("views_get", Json{{"table", "Sales"}})), (std::vector<std::string>{"Open"}));
  EXPECT_EQ(
      names(ws.ok("views_get", Json{{"table", "Sales"}, {"scope", nullptr}})), (std::vector<std::string>{"Open"}));
  // Seven saves were made, and the one that replaced "Big deals" counts like the rest.
  EXPECT_EQ(audit_count(ws, "Saved a view"), 7);
  EXPECT_EQ(ws.with_db([](db::DbInner& d) {
    return d.c().query("SELECT detail FROM __audit ORDER BY seq LIMIT 1").text(0, 0);
  }),
      "Big deals");

  // Forget: exact name folding as saving, untrimmed, always rewritten and audited.
  EXPECT_EQ(names(ws.ok("view_forget", Json{{"table", "Sales"}, {"name", " open"}, {"scope", "grid"}})).size(), 4u);
  EXPECT_EQ(names(ws.ok("view_forget", Json{{"table", "Sales"}, {"name", "OPEN"}, {"scope", "grid"}})),
      (std::vector<std::string>{"BIG DEALS", "Ünits", "ünits"}));
  EXPECT_EQ(audit_count(ws, "Forgot a view"), 2);
}

TEST(SavedViews, LayoutDisplayAndGroupKeptAsSent) {
  GridWorkspace ws;
  Json extra = {{"group", {{"column", "d"}, {"by", "month"}}},
      {"layout", {{"order", {"b", "a"}}, {"hidden", {"c"}}, {"frozen", 1}}},
      {"display", {{"mode", "board"}, {"stack", "stage"}, {"fields", {"a"}}, {"date", ""}}}, {"extra_key", "dropped"}};
  Json saved = ws.ok("view_save", view("Board", extra)).at(0);
  // List fields left out of the group come back as empty lists, and the unknown extra_key is
  // dropped.
  EXPECT_EQ(saved, (Json{{"table", "Sales"}, {"name", "Board"}, {"conds", Json::array()}, {"sort_column", ""},
                       {"sort_dir", ""}, {"show_retired", false}, {"scope", "grid"},
                       {"group", {{"column", "d"}, {"by", "month"}, {"order", Json::array()}, {"folded", Json::array()},
                                     {"sums", Json::array()}}},
                       {"layout", {{"order", {"b", "a"}}, {"hidden", {"c"}}, {"frozen", 1}}},
                       {"display", {{"mode", "board"}, {"stack", "stage"}, {"fields", {"a"}}, {"date", ""}}}}));
  EXPECT_EQ(ws.ok("views_get", Json{{"table", "Sales"}, {"scope", "grid"}}).at(0), saved);
  // A null layout counts as none and its key is left out, whereas the empty object below is kept
  // and filled with defaults.
  Json plain = ws.ok("view_save", view("Plain", {{"layout", nullptr}})).at(1);
  EXPECT_FALSE(plain.contains("layout"));
  EXPECT_EQ(ws.ok("view_save", view("Empty", {{"layout", Json::object()}})).at(2).at("layout"),
      (Json{{"order", Json::array()}, {"hidden", Json::array()}, {"frozen", 0}}));
  // Stored compact, one object under "views".
  std::string stored = ws.with_db([](db::DbInner& d) { return *d.get_kv("views"); });
  // rfind with start 0 can match only at the beginning, so this tests a prefix, including the
  // order of the keys and the lack of spaces.
  EXPECT_EQ(stored.rfind("{\"views\":[{\"table\":\"Sales\",\"name\":\"Board\"", 0), 0u);
}

TEST(SavedViews, RefusalsAndUnreadableValues) {
  GridWorkspace ws;
  // The ideographic space counts as blank too, so the second name trims to nothing.
  for (std::string name : {"", " \t\u3000"}) EXPECT_EQ(ws.fail("view_save", view(name)), "Give the view a name first.");
  EXPECT_EQ(audit_count(ws, "Saved a view"), 0);
  // A refused save leaves the key unset, not holding an empty list.
  EXPECT_FALSE(ws.with_db([](db::DbInner& d) { return d.get_kv("views").has_value(); }));
  // frozen must be a whole number of zero or more written as an integer, so even 2.0 is refused.
  for (Json frozen : {Json(-1), Json(2.5), Json(2.0)})
    EXPECT_FALSE(ws.call("view_save", view("x", {{"layout", {{"frozen", frozen}}}})).ok) << frozen;
  EXPECT_FALSE(ws.call("view_save", Json{{"view", {{"name", "x"}}}}).ok);

  // A stored value nobody can read lists no views, and is kept aside, not lost, by the next save.
  ws.with_db([](db::DbInner& d) {
    // This is valid JSON, but its view has no table, which is enough to make the whole value
    // unreadable.
    d.set_kv("views", "{\"views\":[{\"name\":\"no table\"}]}");
    return 0;
  });
  EXPECT_EQ(ws.ok("views_get", Json{{"table", "Sales"}}), Json::array());
  ws.ok("view_save", view("New"));
  int64_t kept = ws.with_db([](db::DbInner& d) {
    // An underscore in LIKE matches any one character, so it is escaped to stand for itself. The
    // second pattern shows that the old text was kept under the new key.
    return d.c()
        .query("SELECT count(*) FROM __kv WHERE k LIKE 'views\\_unreadable/%' ESCAPE '\\' AND v LIKE '%no table%'")
        .i64(0, 0);
  });
  EXPECT_EQ(kept, 1);
}

}  // namespace
