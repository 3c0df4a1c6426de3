// Whole-row edits: bulk insert, insert, append, delete, duplicate, move and copy, with undo and locks.
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "editing/rows_txn.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using Strings = std::vector<std::string>;

// Runs whole-row edits at three levels: insert_rows_bulk writes straight into a table, RowsTxn
// groups appends and audit entries into one commit, and the commands add undo steps, locks and
// recovery. A row is known by its __rid and placed by its __ord, a fractional number that lets a
// row stand between two neighbours. The helpers read these pairs back with SQL, build append
// requests and count undo steps. Where a db() handle is kept in a variable, its block ends before
// the next command or sql call.
class Rows : public Workspace {
 protected:
  // (rid, ord) in display order.
  std::vector<std::pair<int64_t, double>> order(const std::string& id) {
    auto r = sql("SELECT __rid, __ord FROM " + tbl(id) + " ORDER BY __ord");
    std::vector<std::pair<int64_t, double>> out;
    for (size_t i = 0; i < r.rows(); ++i) out.emplace_back(r.i64(i, 0), r.f64(i, 1));
    return out;
  }
  std::vector<int64_t> rids(const std::string& id) {
    std::vector<int64_t> out;
    for (auto [r, o] : order(id)) out.push_back(r);
    return out;
  }
  Json req(const std::string& id, const Json& rows, int start = 0) {
    return {{"req", {{"id", id}, {"rows", rows}, {"start_col", start}}}};
  }
  size_t undo_depth(const std::string& id) {
    auto d = db();
    return d->datasets[d->idx(id)].undo.size();
  }
};

TEST_F(Rows, BulkInsertFillsFromStartColumnAndKeepsBytes) {
  std::string id = table("T", {"a", "b", "c", "d"}, {});
  std::string t = tbl(id);
  {
    auto d = db();
    // Over two appender flush-sized batches, ids and orders one apart.
    std::vector<Strings> many(1001, Strings{"x"});
    // The last three arguments are the start column, the first rid and the first order, so 1001
    // rows from 41 and 8 end at 1041 and 1008.
    d->insert_rows_bulk(t, {"a", "b", "c", "d"}, many, 0, 41, 8);
    d->insert_rows_bulk(t, {"a", "b", "c", "d"}, {{"a", "O'Brien", "dropped"}}, 2, 2000, 5000);
    // A start column past the last one still adds the row, with nothing of its text.
    d->insert_rows_bulk(t, {"a", "b", "c", "d"}, {{"gone"}}, 9, 3000, 6000);
    d->insert_rows_bulk(t, {"a", "b", "c", "d"}, {}, 0, 1, 1);  // nothing at all
  }
  auto r = sql("SELECT min(__rid), max(__rid), min(__ord), max(__ord), count(*) FROM " + t + " WHERE __rid < 2000");
  EXPECT_EQ(r.i64(0, 0), 41);
  EXPECT_EQ(r.i64(0, 1), 1041);
  EXPECT_EQ(r.f64(0, 2), 8);
  EXPECT_EQ(r.f64(0, 3), 1008);
  EXPECT_EQ(r.i64(0, 4), 1001);
  auto row = sql("SELECT a, b, c, d FROM " + t + " WHERE __rid = 2000");
  EXPECT_EQ(row.text(0, 0), "");
  EXPECT_EQ(row.text(0, 1), "");
  EXPECT_EQ(row.text(0, 2), "a");
  EXPECT_EQ(row.text(0, 3), "O'Brien");  // the third value fell past the last column
  // Cells that got no value hold '' rather than NULL, which the text comparison alone would not
  // tell apart.
  auto blank = sql("SELECT a IS NULL, a, d FROM " + t + " WHERE __rid = 3000");
  EXPECT_FALSE(blank.i64(0, 0));
  EXPECT_EQ(blank.text(0, 1) + blank.text(0, 2), "");

  // A failing insert leaves nothing behind.
  {
    auto d = db();
    EXPECT_THROW(
        d->insert_rows_bulk(t, {"a", "nope"}, std::vector<Strings>(1200, Strings{"1"}), 0, 5000, 1), duck::Error);
  }
  // 1001 rows from the batch plus the single rows 2000 and 3000; none of the 1200 refused ones.
  EXPECT_EQ(sql("SELECT count(*) FROM " + t).i64(0, 0), 1003);
}

// A few rows take a bound INSERT, many the staging table: both keep every byte of UTF-8 text, and
// both refuse text that isn't UTF-8, writing nothing.
TEST_F(Rows, FewAndManyRowsKeepTheSameBytes) {
  std::string id = table("T", {"a", "b"}, {});
  std::string t = tbl(id);
  // The length 3 is needed because the text holds a NUL byte; without it the string would end
  // after x.
  const std::string nul("x\0y", 3), wide = "\xe2\x80\xaf \xc3\xbc";
  for (const size_t n : {size_t(2), size_t(400)}) {
    auto d = db();
    std::vector<Strings> rows(n, Strings{wide, "p"});
    rows[0] = {nul, "q"};
    d->insert_rows_bulk(t, {"a", "b"}, rows, 0, int64_t(n) * 1000, 1);
    // The refused batch starts 500 ids higher, at 2500 or 400500, so the throw can't come from ids
    // already taken by the first batch.
    rows[1] = {"caf\xe9", "r"};
    EXPECT_THROW(d->insert_rows_bulk(t, {"a", "b"}, rows, 0, int64_t(n) * 1000 + 500, 1), duck::Error) << n;
  }
  for (const int64_t base : {2000, 400000}) {
    auto r = sql("SELECT a, b FROM " + t + " WHERE __rid IN (" + std::to_string(base) + ", " +
                 std::to_string(base + 1) + ") ORDER BY __rid");
    ASSERT_EQ(r.rows(), 2u) << base;
    EXPECT_EQ(r.text(0, 0) + r.text(0, 1), nul + "q") << base;
    EXPECT_EQ(r.text(1, 0) + r.text(1, 1), wide + "p") << base;
  }
  // A bad column fails the few rows' way too.
  EXPECT_THROW(db()->insert_rows_bulk(t, {"a", "nope"}, {{"1"}}, 0, 9000000, 1), duck::Error);
  // 2 and 400 rows from the accepted batches.
  EXPECT_EQ(sql("SELECT count(*) FROM " + t).i64(0, 0), 402);
}

// The entries of one write, few and many at once, numbered in the order they were asked for and
// written whole at the commit; a write left uncommitted leaves the log and its number as they were.
TEST_F(Rows, WriteAuditsInOrderAndAllOrNothing) {
  const std::string id = table("T", {"a"}, {});
  uint64_t seq0 = 0;
  int64_t rows0 = 0;
  {
    auto d = db();
    seq0 = d->audit_seq;
    rows0 = d->conn->query("SELECT count(*) FROM __audit").i64(0, 0);
    // Declared after d, so txn is destroyed first, while the handle is still held; leaving the
    // block without a commit undoes the work.
    db::RowsTxn txn(*d, "test.commit");
    txn.append("T", {{{"a", "1"}}, {{"a", "2"}}});
    txn.audit("T", "Did a thing", "the detail");
    txn.append("T", std::vector<db::RowsTxn::Pairs>(70, {{"a", "x"}}));
    // The number moves as entries are asked for, before any commit: 2 appended rows, 1 explicit
    // entry and 70 more rows make 73.
    EXPECT_EQ(d->audit_seq, seq0 + 73);
  }
  EXPECT_EQ(db()->audit_seq, seq0);
  EXPECT_EQ(sql("SELECT count(*) FROM __audit").i64(0, 0), rows0);
  EXPECT_EQ(sql("SELECT count(*) FROM " + tbl(id)).i64(0, 0), 0);
  for (const size_t many : {size_t(2), size_t(70)}) {
    uint64_t first = 0;
    {
      auto d = db();
      first = d->audit_seq + 1;
      db::RowsTxn txn(*d, "test.commit");
      txn.append("T", {{{"a", "1"}}, {{"a", "2"}}});
      txn.audit("T", "Did a thing", "the detail");
      txn.append("T", std::vector<db::RowsTxn::Pairs>(many, {{"a", "x"}}));
      txn.commit();
      // The stored number is that of the last entry: with first = 10 and many = 2, the five
      // entries run from 10 to 14.
      EXPECT_EQ(d->get_kv("audit_seq"), std::to_string(first + 3 + many - 1));
    }
    auto r =
        sql("SELECT seq, action, detail, uid FROM __audit WHERE seq >= " + std::to_string(first) + " ORDER BY seq");
    ASSERT_EQ(r.rows(), 3 + many) << many;
    const std::string install = db()->install_id;
    // Each appended row has an entry of its own, so index 2 is the explicit one, standing between
    // the two appends.
    for (size_t i = 0; i < r.rows(); ++i) {
      EXPECT_EQ(uint64_t(r.i64(i, 0)), first + i);
      EXPECT_EQ(r.text(i, 1), i == 2 ? "Did a thing" : "Added rows") << i;
      EXPECT_EQ(r.text(i, 2), i == 2 ? "the detail" : "1 row") << i;
      EXPECT_EQ(r.text(i, 3), install + ":" + std::to_string(first + i));
    }
  }
}

// An added row takes the next id and order after the highest ones, wherever in the table they are,
// and whatever the kept row count says.
TEST_F(Rows, AppendTakesTheNextIdAndOrderWhereverTheHighestLie) {
  // The {} in a shape stands for the table's name, and want is the new row's rid and order. Rid
  // and order are taken separately: rids times 100 peak at 300 and give 301 while the order stays
  // 4, and orders -1, -2, -3 peak at -1 and give 0.
  const struct {
    const char* shape;
    std::pair<int64_t, double> want;
  } cases[] = {
      {"", {4, 4.0}},
      {"UPDATE {} SET __ord = 10.5 WHERE __rid = 1", {4, 11.5}},
      {"UPDATE {} SET __rid = __rid * 100", {301, 4.0}},
      {"DELETE FROM {} WHERE __rid > 1", {2, 2.0}},
      {"UPDATE {} SET __ord = -__ord", {4, 0.0}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = table("T" + std::to_string(++n), {"a"}, {{"1"}, {"2"}, {"3"}});
    std::string shape = c.shape;
    // This SQL goes round the edit commands, so after the DELETE the kept row count no longer
    // matches the table.
    if (!shape.empty()) sql(shape.replace(shape.find("{}"), 2, tbl(id)));
    {
      auto d = db();
      db::RowsTxn txn(*d, "test.commit");
      txn.append("T" + std::to_string(n), {{{"a", "new"}}});
      txn.commit();
    }
    auto r = sql("SELECT __rid, __ord FROM " + tbl(id) + " WHERE a = 'new'");
    ASSERT_EQ(r.rows(), 1u) << c.shape;
    EXPECT_EQ((std::pair<int64_t, double>{r.i64(0, 0), r.f64(0, 1)}), c.want) << c.shape;
  }
}

TEST_F(Rows, InsertPlacesByNeighboursAndMissingAnchorRecordsNothing) {
  std::string id = table("T", {"a"}, {{"1"}, {"2"}, {"3"}});
  // Row 4 goes halfway between orders 2 and 3, at 2.5; the next call has no anchor, so row 5 goes
  // to the end at 3 + 1.
  call("insert_row", {{"id", id}, {"afterRid", 2}});
  call("insert_row", {{"id", id}});
  auto o = order(id);
  ASSERT_EQ(o.size(), 5u);
  EXPECT_EQ(o[2], (std::pair<int64_t, double>{4, 2.5}));
  EXPECT_EQ(o[4], (std::pair<int64_t, double>{5, 4.0}));
  Json a = last_audit();
  EXPECT_EQ(a["action"], "Inserted row");
  EXPECT_EQ(a["detail"], "1 blank row");
  EXPECT_EQ(a["rid"], 5);

  // Taken before the refusals, to show that they leave neither an undo step nor an audit entry.
  size_t depth = undo_depth(id);
  int64_t audits = audit_count();
  EXPECT_EQ(fails("insert_row", {{"id", id}, {"afterRid", 99}}),
      "That row isn't in this table any more. It may have been deleted; reload and try again.");
  EXPECT_EQ(fails("duplicate_rows", {{"id", id}, {"rids", {1, 99}}}),
      "That row isn't in this table any more. It may have been deleted; reload and try again.");
  EXPECT_EQ(undo_depth(id), depth);
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(order(id).size(), 5u);  // the copy of row 1 was not kept either
  EXPECT_EQ(fails("insert_row", {{"id", "ds99"}}), "Unknown dataset");

  std::string empty = table("E", {"a"}, {});
  // A null anchor acts like a missing one, and in an empty table both rid and order start at 1.
  call("insert_row", {{"id", empty}, {"afterRid", nullptr}});
  EXPECT_EQ(order(empty), (std::vector<std::pair<int64_t, double>>{{1, 1.0}}));
}

TEST_F(Rows, AppendOneStepOneEntry) {
  std::string id = table("T", {"a", "b", "c"}, {{"x", "y", "z"}});
  // From start column 1, "a" and "b" land in b and c and the third value is dropped; the empty
  // list still adds a blank row, making 4 rows in all.
  Json info = call("append_rows", req(id, {{"a", "b", "c"}, {"d"}, Json::array()}, 1));
  EXPECT_EQ(info["rows"], 4);
  EXPECT_EQ(column(id, "b"), (Strings{"y", "a", "d", ""}));
  EXPECT_EQ(column(id, "c"), (Strings{"z", "b", "", ""}));
  EXPECT_EQ(last_audit()["action"], "Added rows");
  EXPECT_EQ(last_audit()["detail"], "3 rows");
  call("undo", {{"id", id}});
  EXPECT_EQ(column(id, "a"), (Strings{"x"}));

  int64_t audits = audit_count();
  // Appending no rows must not count as a step: a new step would throw away the redo left by the
  // undo above.
  call("append_rows", req(id, Json::array()));
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(call("can_undo", {{"id", id}}), Json::array({false, true}));  // redo kept
}

TEST_F(Rows, DeleteRecordsRecoversAndRefusesLockedRows) {
  std::string id = table("T", {"code", "v"}, {{"A", "1"}, {"B", "2"}, {"C", "3"}});
  // Unlike duplicate_rows, deleting passes over a rid that isn't there instead of refusing the
  // whole request.
  call("delete_rows", {{"id", id}, {"rids", {2, 99}}});
  EXPECT_EQ(column(id, "code"), (Strings{"A", "C"}));
  EXPECT_EQ(last_audit()["detail"], "2 rows");
  auto rec = sql("SELECT kind, label, columns, payload FROM __recovery");
  ASSERT_EQ(rec.rows(), 1u);
  EXPECT_EQ(rec.text(0, 1), "Recovered rows \u00b7 T");
  EXPECT_EQ(rec.text(0, 3), R"([["B","2"]])");
  call("undo", {{"id", id}});
  // Undo gives the row its old rid and order back, not the next free ones.
  EXPECT_EQ(order(id), (std::vector<std::pair<int64_t, double>>{{1, 1}, {2, 2}, {3, 3}}));

  call("lock_rows", {{"id", id}, {"rids", {3}}, {"on", true}});
  // One locked row refuses the whole request, so row 1 stays too; the message names the locked row
  // by its first cell.
  EXPECT_EQ(fails("delete_rows", {{"id", id}, {"rids", {1, 3}}}),
      "Row C is locked, so it can't be changed or removed. Unlock it first if you're sure.");
  EXPECT_EQ(column(id, "code"), (Strings{"A", "B", "C"}));
}

TEST_F(Rows, UndoOfDeleteRefusesIdsThatAreBack) {
  std::string id = table("T", {"a"}, {{"x"}, {"y"}});
  call("delete_rows", {{"id", id}, {"rids", {2}}});
  // Puts rid 2 back behind the undo history, so undoing the delete would give two rows the same
  // id.
  sql("INSERT INTO " + tbl(id) + " VALUES (2, 9, 'other')");
  EXPECT_EQ(fails("undo", {{"id", id}}), "That change can't be undone: some of its rows are in the table again.");
  EXPECT_EQ(sql("SELECT count(*) FROM " + tbl(id) + " WHERE __rid = 2").i64(0, 0), 1);
}

TEST_F(Rows, DuplicateStandsBelowItsSource) {
  std::string id = table("T", {"a"}, {{"x"}, {"y"}, {"z"}});
  // The first copy of 1 is rid 4 at 1.5, between 1 and 2; the second is rid 5 at 1.25, between 1
  // and 1.5. The copy of the last row goes to 3 + 1.
  call("duplicate_rows", {{"id", id}, {"rids", {1, 1, 3}}});
  // The second copy of 1 lands between 1 and its first copy.
  EXPECT_EQ(rids(id), (std::vector<int64_t>{1, 5, 4, 2, 3, 6}));
  auto o = order(id);
  EXPECT_EQ(o[1].second, 1.25);
  EXPECT_EQ(o[2].second, 1.5);
  EXPECT_EQ(o[5].second, 4.0);
  EXPECT_EQ(column(id, "a"), (Strings{"x", "x", "x", "y", "z", "z"}));
  EXPECT_EQ(last_audit()["detail"], "3 rows");
  call("undo", {{"id", id}});
  EXPECT_EQ(rids(id), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(Rows, MoveSpreadsOverTheGap) {
  // Moved rows take the order of the move list, not their old one; a null target leaves "before"
  // out of the request and sends them to the end.
  struct Case {
    std::vector<int64_t> move;
    Json before;
    std::vector<int64_t> order;
  } cases[] = {
      {{3, 1}, 2, {3, 1, 2}}, {{2}, nullptr, {1, 3, 2}}, {{3, 2, 1}, nullptr, {3, 2, 1}},
      {{1, 2}, 2, {1, 2, 3}},  // the target among the moved rows still bounds them
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string id = table("T" + std::to_string(++n), {"a"}, {{"x"}, {"y"}, {"z"}});
    Json r = {{"id", id}, {"rids", c.move}};
    if (!c.before.is_null()) r["before"] = c.before;
    call("move_rows", {{"req", r}});
    EXPECT_EQ(rids(id), c.order);
  }
  {
    // Rows dropped in front of a section's first row all land inside that section.
    std::string id = table("S", {"a"}, {{"w"}, {"x"}, {"y"}, {"z"}});
    // The divider after row 2 stands at 2.5, halfway to row 3.
    call("insert_divider", {{"id", id}, {"afterRid", 2}, {"above", false}, {"label", "B"}, {"color", ""}});
    call("move_rows", {{"req", {{"id", id}, {"rids", {1, 4}}, {"before", 3}}}});
    EXPECT_EQ(rids(id), (std::vector<int64_t>{2, 1, 4, 3}));
    auto o = order(id);
    // Starts at 1 because row 2 comes before the divider and keeps its order of 2.
    for (size_t k = 1; k < o.size(); ++k) EXPECT_GT(o[k].second, 2.5) << o[k].first;
  }
  std::string id = table("M", {"a"}, {{"x"}, {"y"}, {"z"}});
  call("move_rows", {{"req", {{"id", id}, {"rids", {3, 1}}, {"before", 2}}}});
  auto o = order(id);
  // The two rows split the gap from 1 to 2 in three, giving 1 + 1/3 and 1 + 2/3. Row 1 still sets
  // the lower bound although it is moved itself.
  EXPECT_DOUBLE_EQ(o[0].second, 4.0 / 3);
  EXPECT_DOUBLE_EQ(o[1].second, 5.0 / 3);
  EXPECT_EQ(last_audit()["action"], "Moved rows");
  call("undo", {{"id", id}});
  EXPECT_EQ(rids(id), (std::vector<int64_t>{1, 2, 3}));
  // A missing target changes nothing, but its snapshot step stays.
  EXPECT_EQ(fails("move_rows", {{"req", {{"id", id}, {"rids", {1}}, {"before", 42}}}}),
      "That row isn't in this table any more. It may have been deleted; reload and try again.");
  EXPECT_EQ(rids(id), (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(Rows, CopyInDisplayOrderAndRecordByName) {
  std::string id = table("T", {"a", "b"}, {{"x", "1"}, {"y", "2"}});
  sql("UPDATE " + tbl(id) + " SET b = NULL WHERE __rid = 1");
  // The copy follows display order, not the order asked for, skips the missing rid 7 and shows
  // NULL as empty text.
  EXPECT_EQ(call("copy_rows", {{"id", id}, {"rids", {2, 1, 7}}}), Json::parse(R"([["x",""],["y","2"]])"));

  {
    auto d = db();
    // When a column is named twice, the first value wins, as the check at the end shows.
    d->insert_row_into("T", {{"b", "first"}, {"b", "second"}});
    // The table name must match in case: "t" doesn't find "T".
    EXPECT_THROW(d->insert_row_into("t", {}), kelvra::UserError);
    try {
      d->insert_row_into("T", {{"zz", "1"}});
      ADD_FAILURE();
    } catch (const kelvra::UserError& e) {
      EXPECT_STREQ(e.what(), "\u201cT\u201d has no column called \u201czz\u201d.");
    }
  }
  EXPECT_EQ(column(id, "b"), (Strings{"", "2", "first"}));
}

}  // namespace
}  // namespace edit_test
