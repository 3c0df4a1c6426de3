// Taking the shared version in: merged tables written in place with marks and audit, new and removed tables, settings.
#include "fields/fields.hpp"
#include "team/base_marks.hpp"
#include "team/fixture.hpp"
#include "team/side_conn.hpp"
#include "team/take_in.hpp"

namespace team_test {
namespace {

struct TakeIn : TeamFixture {
  std::string orders;
  const std::string base_csv = "id,item,qty\n1,pen,1\n2,ink,5\n3,pad,10\n";
  TakeIn() {
    orders = app.add_table("Orders", {"id", "item", "qty"}, {{"1", "pen", "1"}, {"2", "ink", "5"}, {"3", "pad", "10"}});
  }

  db::TakenIn take(const std::optional<db::sync::Snapshot>& base, const db::sync::Snapshot& shared, bool mark = true) {
    return with([&](db::DbInner& d) {
      return db::take_in(
          d, base, shared, [](const std::string&) { return std::string("anna"); }, "Came in from the team", mark);
    });
  }
  db::sync::Snapshot base() { return snap({{"Orders", base_csv}}); }
};

TEST_F(TakeIn, ATeammatesCellArrivesMarkedAndAudited) {
  auto r = take(base(), snap({{"Orders", "id,item,qty\n1,pen,1\n2,ink,7\n3,pad,10\n"}}));
  ASSERT_EQ(r.arrived.size(), 1u);
  EXPECT_EQ(Json(r.arrived[0]).dump(), R"({"table":"Orders","dsid":")" + orders +
                                           R"(","who":"anna","changed":1,"added":0,"removed":0,"new_table":false})");
  EXPECT_EQ(csv(orders), "id,item,qty\n1,pen,1\n2,ink,7\n3,pad,10\n");
  auto marks = with([&](db::DbInner& d) { return db::team_marks(d, orders); });
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].col, "qty");
  EXPECT_EQ(marks[0].was, "5");
  EXPECT_EQ(marks[0].how, "changed");
  EXPECT_EQ(query("SELECT actor || ' | ' || action || ' | ' || detail FROM __audit ORDER BY seq DESC LIMIT 1"),
      "anna | Came in from the team | 1 row changed");
  EXPECT_EQ(app.ok("can_undo", {{"id", orders}}), Json::parse("[false,false]"));
  // The user's own edit of that cell drops the mark.
  app.ok("update_cell", {{"req", {{"id", orders}, {"rid", 2}, {"col", 2}, {"value", "8"}}}});
  EXPECT_TRUE(with([&](db::DbInner& d) { return db::team_marks(d, orders); }).empty());
}

// The plans are made with the lock let go: an edit landing between the read and the
// write is read again and merged, never written over; a table made meanwhile merges too.
TEST_F(TakeIn, AnEditBetweenTheReadAndTheWriteStays) {
  const auto b = base();
  const auto shared = snap({{"Orders", "id,item,qty\n1,pen,1\n2,ink,7\n3,pad,10\n"}, {"Notes", "id,text\n1,team's\n"}});
  const db::team::WhoFn who = [](const std::string&) { return std::string("anna"); };
  auto work = with([&](db::DbInner& d) { return db::take_in_read(d, &b, shared, who); });
  db::take_in_plan(work);
  app.ok("update_cell", {{"req", {{"id", orders}, {"rid", 3}, {"col", 1}, {"value", "pads"}}}});
  const std::string notes = app.add_table("Notes", {"id", "text"}, {{"1", "team's"}, {"2", "mine"}});
  auto r = with([&](db::DbInner& d) { return db::take_in_write(d, work, "Came in from the team", true); });
  EXPECT_EQ(csv(orders), "id,item,qty\n1,pen,1\n2,ink,7\n3,pads,10\n");
  EXPECT_EQ(csv(notes), "id,text\n1,team's\n2,mine\n");
  ASSERT_EQ(r.arrived.size(), 1u) << "Notes already holds the team's row";
  EXPECT_EQ(r.arrived[0].table, "Orders");
}

// Read on a connection of its own after the hold: the text is the table as it was
// in the hold, and an edit made after it is still found and merged at the write.
TEST_F(TakeIn, AnEditAfterTheViewIsTakenStays) {
  const auto b = base();
  const auto shared = snap({{"Orders", "id,item,qty\n1,pen,1\n2,ink,7\n3,pad,10\n"}});
  const db::team::WhoFn who = [](const std::string&) { return std::string("anna"); };
  std::optional<db::team::SideConn> side;
  auto work = with([&](db::DbInner& d) {
    side.emplace(d);
    side->begin_read();
    return db::take_in_read(d, &b, shared, who, true);
  });
  app.ok("update_cell", {{"req", {{"id", orders}, {"rid", 3}, {"col", 1}, {"value", "pads"}}}});
  db::take_in_fetch(work, side->c());
  side->end_read();
  ASSERT_EQ(work.tables.size(), 1u);
  EXPECT_EQ(work.tables[0].local, base_csv);
  db::take_in_plan(work);
  auto r = with([&](db::DbInner& d) { return db::take_in_write(d, work, "Came in from the team", true); });
  EXPECT_EQ(csv(orders), "id,item,qty\n1,pen,1\n2,ink,7\n3,pads,10\n");
  ASSERT_EQ(r.arrived.size(), 1u);
  EXPECT_EQ(r.arrived[0].changed, 1u);
}

TEST_F(TakeIn, RowsAndColumnsStandWhereTheirsHasThem) {
  auto r = take(base(), snap({{"Orders", "id,item,note,qty\n1,pen,,1\n9,cap,new,2\n2,ink,,5\n3,pad,,10\n"}}));
  ASSERT_EQ(r.arrived.size(), 1u);
  EXPECT_EQ(r.arrived[0].added, 1u);
  EXPECT_EQ(csv(orders), "id,item,note,qty\n1,pen,,1\n9,cap,new,2\n2,ink,,5\n3,pad,,10\n");
  EXPECT_EQ(query("SELECT detail FROM __audit ORDER BY seq DESC LIMIT 1"), "1 added · column “note” added");
  // New rows get marks on their non-empty cells only; ids follow the largest.
  EXPECT_EQ(count("SELECT count(*) FROM __team_marks WHERE how = 'added' AND rid = 4"), 4);
  // Rows before every other row, and several in one gap, keep theirs' order.
  take(snap({{"Orders", "id,item,note,qty\n1,pen,,1\n9,cap,new,2\n2,ink,,5\n3,pad,,10\n"}}),
      snap({{"Orders", "id,item,note,qty\n0,a,,0\n1,pen,,1\n9,cap,new,2\n7,b,,0\n8,c,,0\n2,ink,,5\n3,pad,,10\n"}}));
  EXPECT_EQ(csv(orders), "id,item,note,qty\n0,a,,0\n1,pen,,1\n9,cap,new,2\n7,b,,0\n8,c,,0\n2,ink,,5\n3,pad,,10\n");
}

TEST_F(TakeIn, WhatIsSkipped) {
  app.ok("update_cell", {{"req", {{"id", orders}, {"rid", 1}, {"col", 2}, {"value", "4"}}}});
  const std::string mine = csv(orders);
  // The team left the table as the base had it: the user's change waits to be sent.
  EXPECT_TRUE(take(base(), base()).arrived.empty());
  EXPECT_EQ(csv(orders), mine);
  // The local text already equals theirs.
  EXPECT_TRUE(take(base(), snap({{"Orders", mine}})).arrived.empty());
}

TEST_F(TakeIn, ClashesAndKeptRowsWriteNothing) {
  app.ok("update_cell", {{"req", {{"id", orders}, {"rid", 3}, {"col", 2}, {"value", "11"}}}});
  const int64_t audits = count("SELECT count(*) FROM __audit");
  auto r = take(base(), snap({{"Orders", "id,item,qty\n1,pen,1\n2,ink,5\n3,pad,12\n"}}));
  EXPECT_TRUE(r.arrived.empty());
  ASSERT_EQ(r.clashes.size(), 1u);
  EXPECT_EQ(r.clashes[0].key, "3");
  EXPECT_EQ(r.clashes[0].mine, "11");
  EXPECT_EQ(r.clashes[0].theirs, "12");
  EXPECT_EQ(r.clashes[0].who, "anna");
  EXPECT_EQ(count("SELECT count(*) FROM __audit"), audits);
  EXPECT_EQ(count("SELECT count(*) FROM __team_marks"), 0);
  // The team removed a row the user changed: kept, with the note.
  auto k = take(base(), snap({{"Orders", "id,item,qty\n1,pen,1\n2,ink,5\n"}}));
  ASSERT_EQ(k.notes.size(), 1u);
  EXPECT_EQ(k.notes[0], "Orders: 1 row kept — one of you removed a row the other had changed.");
}

TEST_F(TakeIn, NewAndRemovedTables) {
  auto r = take(base(), snap({{"Orders", base_csv}, {"Items", "sku,price\na,1\n"}}));
  ASSERT_EQ(r.arrived.size(), 1u);
  EXPECT_TRUE(r.arrived[0].new_table);
  EXPECT_EQ(r.arrived[0].added, 1u);
  EXPECT_EQ(query("SELECT detail FROM __audit ORDER BY seq DESC LIMIT 1"), "new table · 1 row");
  EXPECT_EQ(query("SELECT how FROM __team_marks WHERE rid = 0"), "table");
  const std::string items = r.arrived[0].dsid;
  EXPECT_EQ(csv(items), "sku,price\na,1\n");
  // Removed by the team and untouched here: gone. Changed here: kept with the note.
  auto both = snap({{"Orders", base_csv}, {"Items", "sku,price\na,1\n"}});
  app.ok("update_cell", {{"req", {{"id", orders}, {"rid", 1}, {"col", 2}, {"value", "4"}}}});
  auto gone = take(both, snap({}, Json::object()));
  ASSERT_EQ(gone.arrived.size(), 1u);
  EXPECT_EQ(gone.arrived[0].table, "Items");
  EXPECT_EQ(gone.arrived[0].removed, 1u);
  ASSERT_EQ(gone.notes.size(), 1u);
  EXPECT_EQ(gone.notes[0], "“Orders” was removed by the team, but you'd changed it, so it's kept here.");
  EXPECT_EQ(count("SELECT count(*) FROM __team_marks WHERE dsid = '" + items + "'"), 0);
}

TEST_F(TakeIn, WithoutABaseTablesMergeTwoWay) {
  app.ok("update_cell", {{"req", {{"id", orders}, {"rid", 1}, {"col", 2}, {"value", ""}}}});
  auto r = take(std::nullopt, snap({{"Orders", "id,item,qty\n1,pen,3\n2,ink,5\n"}}));
  ASSERT_EQ(r.arrived.size(), 1u);
  // An empty cell here takes theirs; no row goes without a base.
  EXPECT_EQ(csv(orders), "id,item,qty\n1,pen,3\n2,ink,5\n3,pad,10\n");
}

TEST_F(TakeIn, AnUnreadableTableListIsRefused) {
  for (const char* m : {"not json", "{}", R"({"tables":{}})"}) {
    db::sync::Snapshot s;
    s.manifest = m;
    EXPECT_THROW(
        {
          try {
            take(base(), s);
          } catch (const kelvra::UserError& e) {
            EXPECT_STREQ(e.what(), "The team's version can't be read, so nothing came in.");
            throw;
          }
        },
        kelvra::UserError);
  }
  EXPECT_EQ(csv(orders), base_csv);
}

// A version listing a table whose file didn't come (or is no plain name) is
// refused before anything is written: taken in as empty, it would drop every
// row and column but the key.
TEST_F(TakeIn, AVersionWithoutOneOfItsTableFilesIsRefused) {
  for (const char* file : {"orders.csv", "../orders.csv"}) {
    db::sync::Snapshot s = snap({{"Items", "sku\na\n"}});
    s.manifest =
        Json{{"tables", {{{"name", "Items"}, {"file", "Items.csv"}}, {{"name", "Orders"}, {"file", file}}}}}.dump();
    if (std::string(file) != "orders.csv") s.files[file] = "id\n";
    try {
      take(base(), s);
      ADD_FAILURE() << file << " was taken in";
    } catch (const kelvra::UserError& e) {
      EXPECT_STREQ(e.what(), "That change is missing “Orders” — ask anna to send it again.") << file;
    }
    EXPECT_EQ(csv(orders), base_csv);
    EXPECT_EQ(app.ok("list_datasets").size(), 1u) << "Items did not come in either";
  }
}

TEST_F(TakeIn, SettingsComeInOnlyWhereTheTeamChangedThem) {
  Json bs = {{"settings", {{"crm_settings", {{"a", 1}}}, {"bank_rules", {{"r", 1}}}}}, {"business", {{"name", "Old"}}}};
  Json ss = {{"settings", {{"crm_settings", {{"a", 1}}}, {"bank_rules", {{"r", 2}}}}}, {"business", {{"name", " "}}}};
  with([](db::DbInner& d) { d.set_kv("crm_settings", R"({"mine":true})"); });
  take(snap({{"Orders", base_csv}}, bs), snap({{"Orders", base_csv}}, ss));
  EXPECT_EQ(query("SELECT v FROM __kv WHERE k = 'crm_settings'"), R"({"mine":true})");
  EXPECT_EQ(query("SELECT v FROM __kv WHERE k = 'bank_rules'"), R"({"r":2})");
  EXPECT_EQ(count("SELECT count(*) FROM __kv WHERE k = 'business'"), 0);
}

TEST_F(TakeIn, PlanDetails) {
  std::vector<std::vector<std::string>> rows;
  std::string before = "id,secret\n", after = "id,secret\n";
  for (int i = 1; i <= 250; ++i) {
    rows.push_back({std::to_string(i), "s" + std::to_string(i)});
    before += std::to_string(i) + ",s" + std::to_string(i) + "\n";
    after += std::to_string(i) + ",t" + std::to_string(i) + "\n";
  }
  std::string big = app.add_table("Big", {"id", "secret"}, rows);
  with([](db::DbInner& d) {
    db::Fields f;
    db::FieldDef def;
    def.table = "Big";
    def.column = "secret";
    def.kind = "sensitive";
    f.defs.push_back(def);
    d.save_fields(f);
  });
  take(snap({{"Big", before}}), snap({{"Big", after}}));
  EXPECT_EQ(query("SELECT changed_n FROM __audit ORDER BY seq DESC LIMIT 1"), "250");
  EXPECT_EQ(count("SELECT json_array_length(changes) FROM __audit ORDER BY seq DESC LIMIT 1"), 200);
  EXPECT_EQ(query("SELECT DISTINCT was FROM __team_marks WHERE dsid = '" + big + "'"), "••••");
  // Without the mark flag no marks are written; removed rows' marks still go.
  take(snap({{"Big", after}}), snap({{"Big", "id,secret\n1,t1\n"}}), false);
  EXPECT_EQ(count("SELECT count(*) FROM __team_marks WHERE dsid = '" + big + "'"), 1);
  EXPECT_EQ(query("SELECT label FROM __recovery ORDER BY seq DESC LIMIT 1"), "Removed by anna · Big");
}

}  // namespace
}  // namespace team_test
