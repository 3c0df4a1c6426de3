// The stored team base and teammates' change marks.
#include <chrono>

#include "team/base_marks.hpp"
#include "team/fixture.hpp"
#include "team/hooks.hpp"
#include "team/side_conn.hpp"
#include "team/team.hpp"

namespace team_test {
namespace {

using BaseMarks = TeamFixture;

// Whole seconds since the epoch, the unit in which these tests hand times to put_marks.
int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Saved against the base as stored, only what differs is written, and the result is
// the new version whole; a store naming another base is written whole.
TEST_F(BaseMarks, ASaveAgainstTheStoredBaseGivesTheWholeNewVersion) {
  // Against this version the next one changes Orders, leaves Items alone, drops Old and adds New,
  // so one save covers all four cases, along with a changed manifest.
  auto a = snap({{"Orders", "id\n1\n"}, {"Items", "a\n"}, {"Old", "x\n"}});
  with([&](db::DbInner& d) { db::save_team_base(d, "c1", a); });
  const db::TeamBase stored{"c1", a};
  auto b = snap({{"Orders", "id\n2\n"}, {"Items", "a\n"}, {"New", "y\n"}}, Json{{"views", 1}});
  with([&](db::DbInner& d) { db::save_team_base(d, "c2", b, &stored); });
  auto got = with([](db::DbInner& d) { return db::team_base(d); });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, "c2");
  EXPECT_EQ(got->snap.manifest, b.manifest);
  EXPECT_EQ(got->snap.files, b.files);
  // One row for the manifest and one each for Orders, Items and New. A fifth row would mean that
  // the text of Old was left behind.
  EXPECT_EQ(count("SELECT count(*) FROM __team_base"), 4);
  // `stored` no longer names the store's base: its texts are not trusted.
  with([&](db::DbInner& d) { db::save_team_base(d, "c3", a, &stored); });
  // The version just saved equals the texts in `stored`, so a save that still compared with them
  // would find nothing to write and leave the texts of c2 under the id c3.
  got = with([](db::DbInner& d) { return db::team_base(d); });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->snap.manifest, a.manifest);
  EXPECT_EQ(got->snap.files, a.files);
  // Again the manifest and three files, now with Old back and New gone.
  EXPECT_EQ(count("SELECT count(*) FROM __team_base"), 4);
}

// Within one command the settings are held: a base saved there is the one read after it.
TEST_F(BaseMarks, ABaseSavedInACommandIsTheOneItReadsAfter) {
  auto a = snap({{"Orders", "id\n1\n"}});
  auto b = snap({{"Orders", "id\n2\n"}});
  with([&](db::DbInner& d) { db::save_team_base(d, "c1", a); });
  with([&](db::DbInner& d) {
    const db::HeldSettings held(d);
    // Reading c1 while the settings are held comes first on purpose: if the save below left the
    // held id alone, the second read would still say c1.
    auto first = db::team_base(d);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->id, "c1");
    db::save_team_base(d, "c2", b);
    auto after = db::team_base(d);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, "c2");
    EXPECT_EQ(after->snap.files, b.files);
  });
}

// The base written on a connection of its own while the workspace goes on: what the
// window writes meanwhile stays, nobody sees the new bodies before their id commits
// them, an unfinished write leaves the earlier base, and a base named meanwhile by
// someone else is never written over.
TEST_F(BaseMarks, AWriteOnItsOwnConnectionLeavesTheWorkspaceAlone) {
  const std::string orders = app.add_table("Orders", {"id", "qty"}, {{"1", "5"}});
  auto a = snap({{"Orders", "id,qty\n1,5\n"}, {"Items", "a\n"}});
  with([&](db::DbInner& d) { db::save_team_base(d, "c1", a); });
  const db::TeamBase stored{"c1", a};
  // The side connection is made from the open database inside the call but must outlive it, hence
  // the optional filled in place.
  std::optional<db::team::SideConn> side;
  with([&](db::DbInner& d) { side.emplace(d); });
  auto b = snap({{"Orders", "id,qty\n1,6\n"}, {"Items", "a\n"}});
  {
    // The write is prepared here and takes effect at commit("c2"). The block ends its life before
    // the next write is opened on the same connection.
    db::BaseWrite w(side->c(), b, &stored);
    // Column 1 is qty, counted from 0. The value 7 is neither the 5 of the old base nor the 6 of
    // the new one, so the table's text below shows that the edit survived the commit.
    app.ok("update_cell", {{"req", {{"id", orders}, {"rid", 1}, {"col", 1}, {"value", "7"}}}});
    with([](db::DbInner& d) { d.set_kv("elsewhere", "kept"); });
    // Read from the workspace's own connection while the write is open: both the id and the texts
    // must still be those of c1.
    auto seen = with([](db::DbInner& d) { return db::team_base(d); });
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->id, "c1");
    EXPECT_EQ(seen->snap.files, a.files);
    w.commit("c2");
  }
  auto got = with([](db::DbInner& d) { return db::team_base(d); });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, "c2");
  EXPECT_EQ(got->snap.manifest, b.manifest);
  EXPECT_EQ(got->snap.files, b.files);
  // The side connection itself must read the committed texts too, since the writes that follow
  // start from it.
  EXPECT_EQ(db::team_base(side->c())->snap.files, b.files);
  EXPECT_EQ(csv(orders), "id,qty\n1,7\n");
  EXPECT_EQ(query("SELECT v FROM __kv WHERE k = 'elsewhere'"), "kept");

  // This names the base as it now stands. The write opened against it is destroyed without a
  // commit, so the texts of b must still be there afterwards.
  const db::TeamBase now{"c2", b};
  { db::BaseWrite dropped(side->c(), a, &now); }
  EXPECT_EQ(with([](db::DbInner& d) { return db::team_base(d); })->snap.files, b.files);

  db::BaseWrite late(side->c(), a, &now);
  // Renames the base behind the open write, which was started against c2. Its commit must then
  // throw, leaving the new id c9 and the texts of b as they are.
  with([](db::DbInner& d) { d.set_kv("team_base", "c9"); });
  EXPECT_THROW(late.commit("c3"), duck::Error);
  got = with([](db::DbInner& d) { return db::team_base(d); });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->id, "c9");
  EXPECT_EQ(got->snap.files, b.files);
}

TEST_F(BaseMarks, BaseIsOneWholeVersion) {
  auto s = snap({{"Orders", "id\n1\n"}, {"Items", "a\n"}});
  with([&](db::DbInner& d) { db::save_team_base(d, "c1", s); });
  auto b = with([](db::DbInner& d) { return db::team_base(d); });
  ASSERT_TRUE(b);
  EXPECT_EQ(b->id, "c1");
  EXPECT_EQ(b->snap.manifest, s.manifest);
  EXPECT_EQ(b->snap.files, s.files);
  // A second save replaces the whole base.
  with([&](db::DbInner& d) { db::save_team_base(d, "c2", snap({{"Orders", "id\n2\n"}})); });
  b = with([](db::DbInner& d) { return db::team_base(d); });
  ASSERT_TRUE(b);
  // The manifest is not counted among the files, so 1 means Orders alone: the text of Items from
  // the first save is gone.
  EXPECT_EQ(b->snap.files.size(), 1u);
  // Stray rows are skipped; a missing manifest or an empty id means no base.
  app.exec("INSERT INTO __team_base VALUES ('kelvra/audit/x.jsonl', 'a')");
  EXPECT_EQ(with([](db::DbInner& d) { return db::team_base(d); })->snap.files.size(), 1u);
  app.exec("DELETE FROM __team_base WHERE path = 'kelvra/kelvra.json'");
  EXPECT_FALSE(with([](db::DbInner& d) { return db::team_base(d); }));
  with([&](db::DbInner& d) { db::save_team_base(d, "c3", s); });
  // The id lives in __kv under team_base, apart from the texts in __team_base. Blanking it is
  // enough for the base to count as missing, though its rows are still stored.
  with([](db::DbInner& d) { d.set_kv("team_base", ""); });
  EXPECT_FALSE(with([](db::DbInner& d) { return db::team_base(d); }));
  // Saved once more so that forgetting has something to remove. It must clear the rows as well,
  // which the count of 0 checks.
  with([&](db::DbInner& d) { db::save_team_base(d, "c3", s); });
  with([](db::DbInner& d) { db::forget_team_base(d); });
  EXPECT_FALSE(with([](db::DbInner& d) { return db::team_base(d); }));
  EXPECT_EQ(count("SELECT count(*) FROM __team_base"), 0);
}

TEST_F(BaseMarks, MarkingReplacesAndForgettingFindsQuotedNames) {
  with([](db::DbInner& d) {
    // A mark's cell is its row id, its column name and the value it had before. The quotes in
    // "it's" and "o'ld" check that both texts reach the database intact.
    db::put_marks(d, "ds1", {{1, "it's", "o'ld"}, {2, "qty", "5"}}, "anna", now(), "changed");
    // The same row and column as the first mark, so it replaces that one and two marks remain, not
    // three. The later time puts it first in the list.
    db::put_marks(d, "ds1", {{1, "it's", ""}}, "ben", now() + 1, "added");
  });
  auto marks = with([](db::DbInner& d) { return db::team_marks(d, "ds1"); });
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].who, "ben");  // newest first
  EXPECT_EQ(marks[0].how, "added");
  EXPECT_EQ(marks[1].was, "5");
  EXPECT_EQ(count("SELECT count(*) FROM __team_marks WHERE col = 'it''s'"), 1);
  with([](db::DbInner& d) { db::forget_marks(d, "ds1", {{1, "it's"}}); });
  EXPECT_EQ(count("SELECT count(*) FROM __team_marks"), 1);
  // Forgetting by row needs no column names: the mark left on row 2 goes with its row id alone.
  with([](db::DbInner& d) { db::forget_mark_rows(d, "ds1", {2}); });
  EXPECT_EQ(count("SELECT count(*) FROM __team_marks"), 0);
}

TEST_F(BaseMarks, ManyCellsGoInBatches) {
  std::vector<db::team::MarkCell> cells;
  // 1001 leaves a remainder for any batch size above one that divides 1000, so a last, partly
  // filled batch has to be written too.
  for (int i = 1; i <= 1001; ++i) cells.push_back({i, "c", ""});
  with([&](db::DbInner& d) { db::put_marks(d, "ds1", cells, "anna", now(), "changed"); });
  EXPECT_EQ(count("SELECT count(*) FROM __team_marks"), 1001);
  std::vector<std::pair<int64_t, std::string>> some;
  for (int i = 1; i <= 201; ++i) some.emplace_back(i, "c");
  // The same cells of another column or table are not forgotten with them.
  with([&](db::DbInner& d) {
    db::put_marks(d, "ds1", {{1, "d", ""}}, "anna", now(), "changed");
    db::put_marks(d, "ds2", {{1, "c", ""}}, "anna", now(), "changed");
  });
  with([&](db::DbInner& d) { db::forget_marks(d, "ds1", some); });
  // 1001 marks plus the two just added make 1003, and forgetting 201 leaves 802.
  EXPECT_EQ(count("SELECT count(*) FROM __team_marks"), 802);
  // On row 1 only the mark in column c of ds1 was named. The one in column d and the one in ds2
  // must both survive.
  EXPECT_EQ(count("SELECT count(*) FROM __team_marks WHERE rid = 1"), 2);
  // Clears those two, so that what is left belongs to ds1. The row list below runs from 1 to 1001
  // although rows 1 to 201 have no marks by then; such ids are simply passed over.
  app.exec("DELETE FROM __team_marks WHERE rid = 1");
  std::vector<int64_t> rows;
  for (int i = 1; i <= 1001; ++i) rows.push_back(i);
  with([&](db::DbInner& d) { db::forget_mark_rows(d, "ds1", rows); });
  EXPECT_EQ(count("SELECT count(*) FROM __team_marks"), 0);
}

TEST_F(BaseMarks, WindowsOfTheReads) {
  const int64_t t = now();
  with([&](db::DbInner& d) {
    // 604800 seconds are seven days, so this mark is at least a week old when read and is left
    // out. The next one is 800 seconds younger and still shows.
    db::put_marks(d, "ds1", {{1, "a", ""}}, "old", t - 604800, "changed");
    db::put_marks(d, "ds1", {{2, "a", ""}}, "week", t - 604000, "changed");
    // A mark for a whole table has row 0, an empty column and "table" as its kind. It is put twice
    // to check that the table is listed once.
    db::put_marks(d, "ds2", {{0, "", ""}}, "anna", t, "table");
    db::put_marks(d, "ds2", {{0, "", ""}}, "anna", t, "table");
  });
  auto marks = with([](db::DbInner& d) { return db::team_marks(d, "ds1"); });
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].who, "week");
  // Marks on whole tables are no cell marks, so team_marks leaves them out and fresh_tables
  // reports them.
  EXPECT_TRUE(with([](db::DbInner& d) { return db::team_marks(d, "ds2"); }).empty());
  auto fresh = with([](db::DbInner& d) { return db::fresh_tables(d); });
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(fresh[0].dsid, "ds2");
  EXPECT_EQ(fresh[0].who, "anna");
  // Through the command, as the grid asks.
  EXPECT_EQ(app.ok("team_marks", {{"id", "ds1"}}).size(), 1u);
}

TEST_F(BaseMarks, NewestTwentyThousand) {
  const int64_t t = now();
  // range stops before its end, giving rows 1 to 20010, each a second newer than the one before.
  // The oldest is 99999 seconds back, well inside the week, so only the limit on the number of
  // marks can drop any.
  app.exec("INSERT INTO __team_marks SELECT 'ds1', i, 'c', 'w', " + std::to_string(t - 100000) +
           " + i, '', 'changed' FROM range(1, 20011) r(i)");
  auto marks = with([](db::DbInner& d) { return db::team_marks(d, "ds1"); });
  ASSERT_EQ(marks.size(), 20000u);
  // Newest first: row 20010 leads, and with 20000 marks returned the ten oldest, rows 1 to 10,
  // fall away, so the list ends at row 11.
  EXPECT_EQ(marks.front().rid, 20010);
  EXPECT_EQ(marks.back().rid, 11);
}

}  // namespace
}  // namespace team_test
