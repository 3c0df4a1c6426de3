// The work on top of the tables (links, worked-out columns, fields, locks, views, bands, bindings, closed tables) through project files and back-ups.
#include <gtest/gtest.h>

#include <fstream>

#include "db/here.hpp"
#include "db/sql.hpp"
#include "settings/business.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using kelvra::Json;
using testing_support::TestApp;

// The keys a user's work on top of the tables lives under.
const char* const kRecords[] = {"fields", "locks", "guarded", "views", "relationships", "bindings", "business"};

// Runs f on the database of the app's current workspace. The guard lives until f has returned, and
// the plain auto return type hands the result back by value, so nothing returned refers into the
// database.
template <class F>
auto on_db(TestApp& app, F&& f) {
  db::HereGuard here(db::Label{});
  return db::with_db(app.state->db_here(), f);
}

// Gives an empty string when no table has the name. The match is exact in case, which the test
// with both "Sales" and "sales" depends on.
std::string id_of(TestApp& app, const std::string& name) {
  return on_db(app, [&](db::DbInner& d) {
    for (const auto& t : d.datasets)
      if (t.info.name == name) return t.info.id;
    return std::string();
  });
}

// Every record of the workspace, with table ids given as names so two
// workspaces compare.
Json records(TestApp& app) {
  return on_db(app, [&](db::DbInner& d) {
    std::map<std::string, std::string> names;
    for (const auto& t : d.datasets) names[t.info.id] = t.info.name;
    Json out = Json::object();
    // A key with no record is left out instead of given as null, so a record lost on the way shows
    // up as a difference.
    for (const char* k : kRecords)
      if (auto v = d.get_kv(k)) out[k] = kelvra::parse_strict(*v);
    if (auto v = d.get_kv("tab_groups")) {
      Json g = kelvra::parse_strict(*v);
      for (Json& grp : g["groups"]) {
        // A band's own id may differ in another workspace, so it is dropped, and its tables are
        // given by name. The order of bands and of tables within them still counts.
        grp.erase("id");
        for (Json& t : grp["tables"]) t = names[t.get<std::string>()];
      }
      out["tab_groups"] = g;
    }
    Json closed = Json::array();
    for (const auto& id : d.closed) closed.push_back(names[id]);
    out["closed"] = closed;
    return out;
  });
}

// Reads the values in display order, with NULL as an empty string, so a column that was never
// worked out compares as blanks.
std::vector<std::string> column(TestApp& app, const std::string& table, const std::string& col) {
  return on_db(app, [&](db::DbInner& d) {
    std::vector<std::string> out;
    auto r = d.c().query(
        "SELECT coalesce(" + db::qident(col) + ", '') FROM " + db::qident(d.physical(table)) + " ORDER BY __ord");
    for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  });
}

// A workspace with something of every kind on top of its tables.
void dress(TestApp& app) {
  // Customers.Orders, Orders.Total and Orders.Who start blank and are filled by the rules set
  // further down. The rows are chosen for easy sums: the products are 2×3, 1×5 and 4×1, and C1 has
  // two orders while C2 has one.
  app.add_table(
      "Customers", {"id", "name", "card", "Orders"}, {{"C1", "Ann", "4111 1111 1111 6789", ""}, {"C2", "Bo", "", ""}});
  app.add_table("Orders", {"customer", "qty", "price", "Total", "Who"},
      {{"C1", "2", "3", "", ""}, {"C1", "1", "5", "", ""}, {"C2", "4", "1", "", ""}});
  const std::string notes = app.add_table("Notes", {"x"}, {{"kept"}});
  // The link comes first: the lookup names only the column it goes via, and it is the link that
  // says this column leads to Customers.id.
  app.ok("link_set", {{"link", {{"from_table", "Orders"}, {"from_column", "customer"}, {"to_table", "Customers"},
                                   {"to_column", "id"}, {"display", "name"}}}});
  app.ok("lookup_set", {{"lookup", {{"table", "Orders"}, {"column", "Who"}, {"via", "customer"}, {"field", "name"}}}});
  app.ok("rollup_set", {{"rollup", {{"table", "Customers"}, {"column", "Orders"}, {"from_table", "Orders"},
                                       {"via_column", "customer"}, {"op", "count"}, {"field", ""}}},
                           {"force", true}});
  app.ok("derived_set", {{"derived", {{"table", "Orders"}, {"column", "Total"}, {"op", "product"}, {"field", "qty"},
                                         {"field2", "price"}}}});
  app.ok("field_set", {{"def", {{"table", "Customers"}, {"column", "card"}, {"kind", "sensitive"}}}});
  app.ok("row_key_set", {{"table", "Customers"}, {"column", "id"}});
  // Three kinds of protection are set so that each record has content: one row lock on C1, a lock
  // on the whole price column, and a guard on the name column.
  app.ok("lock_rows", {{"id", id_of(app, "Customers")}, {"rids", {1}}, {"on", true}});
  app.ok("lock_values", {{"table", "Orders"}, {"column", "price"}, {"on", true}});
  app.ok("guarded_set", {{"table", "Customers"}, {"column", "name"}, {"on", true}});
  app.ok("view_save", {{"view", {{"table", "Orders"}, {"name", "Big"}, {"scope", "grid"}, {"sort_column", "qty"}}}});
  const std::string band = app.ok("tab_group_create", {{"name", "Sales"}});
  app.ok("tab_group_move", {{"table", id_of(app, "Orders")}, {"group", band}});
  app.ok("binding_set", {{"table", "Customers"}, {"app", "crm"}, {"role", "contacts"}, {"columns", Json::object()},
                            {"shape", "crm:contacts"}});
  // The business details are written straight to the database, not through a command as the others
  // are.
  on_db(app, [](db::DbInner& d) {
    db::Business b;
    b.name = "Shop & Co";
    db::save_business(d, b);
  });
  // Notes is closed last so that the list of closed tables isn't empty; the files must carry a
  // closed table as well as the open ones.
  app.ok("close_dataset", {{"id", notes}});
}

// Checks the current workspace against records taken before the round trip. It compares first and
// edits after, and it leaves the first order's quantity at 10, so call it once for each restored
// workspace.
void expect_dressed(TestApp& app, const Json& before) {
  // Both sides are compared as indented text, so a mismatch prints as lines that can be told
  // apart.
  EXPECT_EQ(records(app).dump(2), before.dump(2));
  // The worked-out column follows its inputs again, the rollup counts the rows.
  EXPECT_EQ(column(app, "Orders", "Total"), (std::vector<std::string>{"6.0", "5.0", "4.0"}));
  EXPECT_EQ(column(app, "Customers", "Orders"), (std::vector<std::string>{"2", "1"}));
  // Column 1 is qty, counted from 0. Setting it to 10 with the price at 3 must give 30, which
  // proves the rule itself came back and not just its last results.
  app.ok("set_cells",
      {{"req", {{"id", id_of(app, "Orders")}, {"edits", Json::array({{{"rid", 1}, {"col", 1}, {"value", "10"}}})}}}});
  EXPECT_EQ(column(app, "Orders", "Total")[0], "30.0");
  // The locks hold and the sensitive value comes back as it was stored.
  EXPECT_NE(app.err("set_cells", {{"req", {{"id", id_of(app, "Orders")},
                                              {"edits", Json::array({{{"rid", 1}, {"col", 2}, {"value", "9"}}})}}}}),
      "");
  // The stored value must be the full number: masking a sensitive column is for display and CSV
  // export, and a back-up that masked it would lose data.
  EXPECT_EQ(column(app, "Customers", "card")[0], "4111 1111 1111 6789");
}

TEST(CarriedSettings, ProjectFileBringsTheWorkBack) {
  TestApp app;
  dress(app);
  const Json before = records(app);
  // Makes sure dress() really recorded the worked-out column; otherwise the comparison could pass
  // with nothing on either side.
  ASSERT_TRUE(before["relationships"]["derived"].size() == 1);
  const fs::path path = app.root() / "shop.kvr";
  app.ok("save_project", {{"path", path.string()}});
  // The new workspace becomes the current one, so the project opens into an empty place and
  // nothing left from dress() can satisfy the checks.
  app.ok("workspace_create", {{"name", "Elsewhere"}});
  Json added = app.ok("open_project", {{"path", path.string()}});
  // Three tables are added: Customers, Orders and the closed Notes.
  ASSERT_EQ(added.size(), 3u);
  expect_dressed(app, before);
}

TEST(CarriedSettings, WorkspaceWorkbookAndDeskBackUpBringTheWorkBack) {
  for (const char* how : {"workbook", "desk"}) {
    SCOPED_TRACE(how);
    // Each way gets an app of its own, because a restore leaves a second workspace behind and the
    // check below expects it to be ws2.
    TestApp app;
    dress(app);
    const Json before = records(app);
    const fs::path path = app.root() / (std::string(how) == "desk" ? "all.zip" : "ws.xlsx");
    if (std::string(how) == "desk") app.ok("backup_desk", {{"path", path.string()}});
    else app.ok("backup_workspace_xlsx", {{"name", "Default"}, {"path", path.string()}});
    Json r = app.ok("restore_backup", {{"path", path.string()}});
    // The restore must have made a new workspace and switched to it. Without that, expect_dressed
    // would look at the original and pass for the wrong reason.
    ASSERT_EQ(app.state->store.lock()->current, "ws2") << r.dump();
    expect_dressed(app, before);
  }
}

TEST(CarriedSettings, DeskBackUpCarriesAttachedFiles) {
  TestApp app;
  app.add_table("Invoices", {"no"}, {{"INV-1"}});
  const fs::path src = app.root() / "scan.pdf";
  // The length is given because the text has a zero byte in it: 4 + 1 + 5 makes 10, and without
  // the length the string would stop after "%PDF".
  std::ofstream(src, std::ios::binary) << std::string("%PDF\0bytes", 10);
  // A file whose name looks like a workbook is still only a file.
  const fs::path book = app.root() / "sheet.xlsx";
  std::ofstream(book, std::ios::binary) << "not a workbook";
  app.ok("attach_add", {{"table", "Invoices"}, {"row", "INV-1"}, {"paths", {src.string(), book.string()}}});
  const fs::path path = app.root() / "all.zip";
  app.ok("backup_desk", {{"path", path.string()}});
  Json r = app.ok("restore_backup", {{"path", path.string()}});
  // The count is the check on sheet.xlsx: had the attached file been taken for a workspace's
  // workbook, the restore would have counted it or failed on it.
  EXPECT_EQ(r["message"], "Restored 1 workspace from the Desk backup.");
  ASSERT_EQ(app.state->store.lock()->current, "ws2");
  Json list = app.ok("attach_list", {{"table", "Invoices"}, {"row", "INV-1"}});
  ASSERT_EQ(list.size(), 2u);
  const fs::path folder = app.ok("attach_dir").get<std::string>();
  // Attached files lie in the folder under their id, not their own name. The first in the list is
  // the first path given, scan.pdf.
  std::ifstream in(folder / list[0]["id"].get<std::string>(), std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
      std::string("%PDF\0bytes", 10));
}

// The two names differ only in case, and the restore renames the second to "sales (restored)".
// Every record that names it must follow, and those of "Sales" must stay where they are.
TEST(CarriedSettings, RecordsFollowTheNamesARestoreGives) {
  TestApp app;
  app.add_table("Sales", {"x"}, {{"1"}});
  app.add_table("sales", {"y"}, {{"1"}});
  app.ok("link_set", {{"link", {{"from_table", "Sales"}, {"from_column", "x"}, {"to_table", "sales"},
                                   {"to_column", "y"}, {"display", ""}}}});
  app.ok("view_save", {{"view", {{"table", "sales"}, {"name", "Mine"}, {"scope", "grid"}}}});
  app.ok("field_set", {{"def", {{"table", "sales"}, {"column", "y"}, {"kind", "sensitive"}}}});
  const fs::path path = app.root() / "ws.xlsx";
  app.ok("backup_workspace_xlsx", {{"name", "Default"}, {"path", path.string()}});
  app.ok("restore_backup", {{"path", path.string()}});
  ASSERT_EQ(app.state->store.lock()->current, "ws2");
  ASSERT_NE(id_of(app, "sales (restored)"), "");
  Json rel = app.ok("relationships_get");
  ASSERT_EQ(rel["links"].size(), 1u);
  EXPECT_EQ(rel["links"][0]["from_table"], "Sales");
  EXPECT_EQ(rel["links"][0]["to_table"], "sales (restored)");
  // A link whose target kept the old name would not find its table and would be reported as
  // broken.
  EXPECT_EQ(rel["links"][0]["broken"], false);
  EXPECT_EQ(app.ok("views_get", {{"table", "sales (restored)"}, {"scope", "grid"}}).size(), 1u);
  // The view must not slip over to the table whose name differs only in case.
  EXPECT_EQ(app.ok("views_get", {{"table", "Sales"}, {"scope", "grid"}}).size(), 0u);
  EXPECT_EQ(records(app)["fields"]["defs"][0]["table"], "sales (restored)");
}

TEST(CarriedSettings, AWorkspaceRecordThatCantBeReadIsLeftAlone) {
  TestApp app;
  dress(app);
  const fs::path path = app.root() / "shop.kvr";
  app.ok("save_project", {{"path", path.string()}});
  app.ok("workspace_create", {{"name", "Elsewhere"}});
  // The damage is done in the workspace that receives the project, after it is created and before
  // the project is opened. The file itself holds sound views.
  on_db(app, [](db::DbInner& d) { d.set_kv("views", "{oops"); });
  app.ok("open_project", {{"path", path.string()}});
  // The text must still be there byte for byte: opening a project may not replace a record it
  // can't read, since merging or overwriting would destroy what is left of it.
  EXPECT_EQ(on_db(app, [](db::DbInner& d) { return *d.get_kv("views"); }), "{oops");
  // The others came back all the same.
  EXPECT_EQ(app.ok("relationships_get")["derived"].size(), 1u);
}

}  // namespace
