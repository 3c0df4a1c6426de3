// Working with a comparison: accepting rows and taking values into A, the next difference, the editable copy, the report.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "db/cell_file.hpp"
#include "support/edit_fixture.hpp"

namespace {

using kelvra::Json;

// Runs the comparison commands against a real workspace and checks what they leave in A, in the
// comparison's own table, in the undo steps and in the audit log. A test usually builds A and B,
// compares them by key, finds comparison rows by __rid and then accepts rows or takes a cell.
// Those ids belong to the comparison, not to A. The comparison shows each side's columns as "name
// (A)" and "name (B)", with the outcome in __status and the differing columns in __diffs.
class CmpWork : public edit_test::Workspace {
 protected:
  // The key column is named for each side, as the two may differ. The reply's id is the
  // comparison's own dataset, which the later commands take.
  Json keyed(const std::string& a, const std::string& b, const std::string& ka, const std::string& kb,
      Json opts = Json::object()) {
    return call("compare", {{"req", {{"id_a", a}, {"id_b", b}, {"key_a", ka}, {"key_b", kb}, {"opts", opts}}}});
  }
  // __rid of the comparison row whose column holds the value.
  int64_t rid_where(const std::string& id, const std::string& col, const std::string& v) {
    // Reads the first row with no ORDER BY, so v has to be present and should occur once. It is
    // pasted into the SQL, so it must not contain a single quote.
    return sql("SELECT __rid FROM " + tbl(id) + " WHERE \"" + col + "\" = '" + v + "'").i64(0, 0);
  }
  // Ids come as text in the comparison's display order; callers turn them into numbers.
  std::vector<std::string> all_rids(const std::string& id) {
    std::vector<std::string> out;
    auto r = sql("SELECT __rid FROM " + tbl(id) + " ORDER BY __ord");
    for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  }
  // The counts the comparison keeps, as the table list gives them.
  std::map<std::string, int64_t> stored_counts(const std::string& cid) {
    // A status without a stored count has no entry, and an unknown id gives an empty map.
    std::map<std::string, int64_t> m;
    for (const auto& d : call("list_datasets"))
      if (d["id"] == cid)
        for (const auto& sc : d["cmp"]["counts"]) m[sc["status"]] = sc["count"];
    return m;
  }
  std::string read(const std::filesystem::path& p) {
    // Binary mode keeps the line ends exactly as they are on disk.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(CmpWork, AcceptUpdatesRepeatedKeysAddsOnlyBRowsAndUndoesInOneStep) {
  // Key 1 is in A twice and in B once, so one accepted value has to reach both rows. B has no
  // Note, which shows what becomes of columns that aren't pulled.
  const std::string a =
      table("A", {"ID", "Email", "Note"}, {{"1", "old@x", "n1"}, {"1", "old@x", "n2"}, {"2", "b@x", "n3"}});
  const std::string b = table("B", {"CustID", "Email"}, {{"1", "new@x"}, {"2", "b@x"}, {"7", "g@x"}});
  Json c = keyed(a, b, "ID", "CustID");
  const std::string cid = c["id"];
  std::vector<int64_t> rids;
  // Leaves out the match, so only the changed key 1 and B's key 7 are accepted.
  auto r = sql("SELECT __rid FROM " + tbl(cid) + " WHERE __status IN ('diff', 'only_b')");
  for (size_t i = 0; i < r.rows(); ++i) rids.push_back(r.i64(i, 0));
  const int64_t audits = audit_count();
  Json info = call("cmp_accept_rows", {{"id", cid}, {"rids", rids}});
  EXPECT_EQ(info["id"], a);
  EXPECT_EQ(info["rows"], 4);
  EXPECT_EQ(column(a, "ID"), (std::vector<std::string>{"1", "1", "2", "7"}));
  EXPECT_EQ(column(a, "Email"), (std::vector<std::string>{"new@x", "new@x", "b@x", "g@x"}));
  EXPECT_EQ(column(a, "Note"), (std::vector<std::string>{"n1", "n2", "n3", ""}));
  auto added = sql("SELECT __rid, __ord, \"Note\" IS NULL FROM " + tbl(a) + " WHERE \"ID\" = '7'");
  // A held three rows, so the new one takes the next row id and the next order, both 4.
  EXPECT_EQ(added.i64(0, 0), 4);
  EXPECT_EQ(added.f64(0, 1), 4.0);
  EXPECT_EQ(added.text(0, 2), "true");  // columns not pulled stay NULL
  // One entry covers the whole accept, and its detail counts A's rows: two of key 1 updated, key 7
  // added.
  EXPECT_EQ(audit_count(), audits + 1);
  Json e = last_audit();
  EXPECT_EQ(e["action"], "Accepted changes from the other copy");
  EXPECT_EQ(e["detail"], "2 row(s) updated, 1 added");
  // The comparison follows: the accepted rows are matches now.
  EXPECT_EQ(sql("SELECT count(*) FROM " + tbl(cid) + " WHERE __status <> 'match'").i64(0, 0), 0);

  // A single undo both removes the added row and restores the two old addresses.
  call("undo", {{"id", a}});
  EXPECT_EQ(column(a, "ID"), (std::vector<std::string>{"1", "1", "2"}));
  EXPECT_EQ(column(a, "Email"), (std::vector<std::string>{"old@x", "old@x", "b@x"}));
}

// Only cells whose text changes are written and kept by the undo step; undo
// and redo give back exactly what was there, NULL included. Several rows go
// through staged tables, one row through bound values (and past 64 rows of
// one key through the key filter).
TEST_F(CmpWork, AcceptingARowTheOtherCopyLacksKeepsIt) {
  // Key 3 is only in A, 4 only in B, and 5 is in both with another price.
  const std::string a = table("A", {"K", "Price"}, {{"3", "30"}, {"5", "50"}});
  const std::string b = table("B", {"K", "Price"}, {{"4", "40"}, {"5", "55"}});
  const std::string cid = keyed(a, b, "K", "K")["id"];
  const int64_t only_a = rid_where(cid, "K (A)", "3"), diff = rid_where(cid, "K (A)", "5");
  const int64_t audits = audit_count();
  // Alone (as a take too) it changes nothing and leaves no entry.
  call("cmp_accept_rows", {{"id", cid}, {"rids", {only_a}}});
  call("cmp_take_cell", {{"id", cid}, {"rid", only_a}, {"field", "Price"}});
  EXPECT_EQ(column(a, "Price"), (std::vector<std::string>{"30", "50"}));
  EXPECT_EQ(audit_count(), audits);
  // Among others it counts as neither updated nor added; undo gives back the rest.
  call("cmp_accept_rows", {{"id", cid}, {"rids", {only_a, diff}}});
  EXPECT_EQ(column(a, "K"), (std::vector<std::string>{"3", "5"}));
  EXPECT_EQ(column(a, "Price"), (std::vector<std::string>{"30", "55"}));
  // Two rows were passed but only key 5 counts; the row B lacks is neither updated nor added.
  EXPECT_EQ(last_audit()["detail"], "1 row(s) updated, 0 added");
  call("undo", {{"id", a}});
  EXPECT_EQ(column(a, "Price"), (std::vector<std::string>{"30", "50"}));
}

TEST_F(CmpWork, AcceptIntoATableWithARollupKeepsItsTotalsLive) {
  const std::string cust = table("Customers", {"id", "Orders", "city"}, {{"C1", "", "Oslo"}, {"C2", "", "Rome"}});
  // Three orders for C1 and none for C2, so the rollup shows 3 and 0.
  table("Orders", {"customer"}, {{"C1"}, {"C1"}, {"C1"}});
  call("rollup_set", {{"rollup", {{"table", "Customers"}, {"column", "Orders"}, {"from_table", "Orders"},
                                     {"via_column", "customer"}, {"op", "count"}, {"field", ""}}},
                         {"force", true}});
  ASSERT_EQ(column(cust, "Orders"), (std::vector<std::string>{"3", "0"}));
  // The copy holds other order counts, 2 and 1, so both rows differ; only C1's city differs as
  // well.
  const std::string old = table("Old", {"id", "Orders", "city"}, {{"C1", "2", "Bergen"}, {"C2", "1", "Rome"}});
  const std::string cid = keyed(cust, old, "id", "id")["id"];
  std::vector<int64_t> rids;
  auto r = sql("SELECT __rid FROM " + tbl(cid) + " WHERE __status = 'diff' ORDER BY __rid");
  for (size_t i = 0; i < r.rows(); ++i) rids.push_back(r.i64(i, 0));
  ASSERT_EQ(rids.size(), 2u);
  // First both rows, then C1's row alone, so that accepting several rows and accepting one are
  // both tried. The undo at the end gives the second pass the same start.
  for (const auto& pick : {rids, std::vector<int64_t>{rids[0]}}) {
    call("cmp_accept_rows", {{"id", cid}, {"rids", pick}});
    EXPECT_EQ(column(cust, "Orders"), (std::vector<std::string>{"3", "0"}));  // the live counts, not the copy's
    EXPECT_EQ(column(cust, "city")[0], "Bergen");
    call("undo", {{"id", cust}});
    EXPECT_EQ(column(cust, "Orders"), (std::vector<std::string>{"3", "0"}));
    EXPECT_EQ(column(cust, "city"), (std::vector<std::string>{"Oslo", "Rome"}));
  }
}

TEST_F(CmpWork, AcceptWritesOnlyChangedCellsAndUndoGivesThemBack) {
  // coalesce makes NULL visible as its own text. Without it the joined string would be NULL
  // whenever one cell is, and NULL could not be told from empty.
  auto cells = [&](const std::string& id) {
    std::vector<std::string> out;
    auto r = sql("SELECT coalesce(v, '<null>') || '/' || coalesce(w, '<null>') FROM " + tbl(id) + " ORDER BY __ord");
    for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  };
  // The cells the table's last undo step keeps in its file.
  auto kept_cells = [&](const std::string& id) {
    auto d = db();
    const db::UndoOp& last = d->datasets[d->idx(id)].undo.back();
    // The last step is either the kept cells themselves or a batch whose first step holds them.
    // Anything else gives -1, which no case expects.
    const auto* batch = std::get_if<db::undo::Batch>(&last.step);
    const auto* kept = std::get_if<db::undo::FileCells>(batch ? &batch->steps.at(0).step : &last.step);
    if (!kept) return int64_t{-1};
    // Loads the step's file into a table of its own, so the count is of cells really kept, not of
    // rows touched.
    db::load_cells(*d->conn, *kept->file, "__kept");
    return d->conn->query("SELECT count(*) FROM __kept").i64(0, 0);
  };
  struct Case {
    bool one_row;  // accept only key 1's row
    int repeats;   // A's rows of key 1
    std::vector<std::string> after;
    int64_t kept;  // cells the undo step holds
    std::string detail;
  };
  // In the first case three cells change: z to a, key 2's NULL to empty text, and r to R. Four
  // rows still count as updated, the unchanged first row among them. In the last case every second
  // of the 70 rows holds z, which makes 35 kept cells.
  const std::vector<Case> cases = {
      {false, 2, {"a/p", "a/p", "/q", "c/R"}, 3, "4 row(s) updated, 0 added"},
      {true, 2, {"a/p", "a/p", "<null>/q", "c/r"}, 1, "2 row(s) updated, 0 added"},
      {true, 70, {}, 35, "70 row(s) updated, 0 added"},
  };
  for (const auto& c : cases) {
    // The case's index makes table names that don't collide between cases.
    const std::string n = std::to_string(&c - cases.data());
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < c.repeats; ++i) rows.push_back({"1", i % 2 ? "z" : "a", "p"});
    rows.push_back({"2", "-", "q"});
    rows.push_back({"3", "c", "r"});
    const std::string a = table("A" + n, {"id", "v", "w"}, rows);
    const std::string b = table("B" + n, {"id", "v", "w"}, {{"1", "a", "p"}, {"2", "-", "q"}, {"3", "c", "R"}});
    // The rows above are plain strings and can't hold NULL, so it is set afterwards on both sides.
    sql("UPDATE " + tbl(a) + " SET v = NULL WHERE id = '2'");
    sql("UPDATE " + tbl(b) + " SET v = NULL WHERE id = '2'");
    const auto before = cells(a);
    const std::string cid = keyed(a, b, "id", "id")["id"];
    std::vector<int64_t> rids;
    if (c.one_row) rids.push_back(rid_where(cid, "id (B)", "1"));
    else
      for (const auto& r : all_rids(cid)) rids.push_back(std::stoll(r));
    call("cmp_accept_rows", {{"id", cid}, {"rids", rids}});
    auto after = c.after;
    // An empty list stands for the long case: each row of key 1 ends as a/p, and the rows of keys
    // 2 and 3, not accepted, stay as they were.
    if (after.empty()) {
      after.assign(c.repeats, "a/p");
      after.insert(after.end(), {"<null>/q", "c/r"});
    }
    EXPECT_EQ(cells(a), after) << n;
    EXPECT_EQ(kept_cells(a), c.kept) << n;
    EXPECT_EQ(last_audit()["detail"], c.detail) << n;
    // Undo must give back the exact earlier cells and redo the exact later ones, so NULL turned
    // into empty text in either direction would show.
    call("undo", {{"id", a}});
    EXPECT_EQ(cells(a), before) << n;
    call("redo", {{"id", a}});
    EXPECT_EQ(cells(a), after) << n;
  }
}

// The comparison's order, not its row ids, decides which of a key's rows wins
// and where added rows go.
TEST_F(CmpWork, AcceptFollowsTheComparisonsOrder) {
  const std::string a = table("A", {"id", "v"}, {{"1", "a"}});
  const std::string b = table("B", {"id", "v"}, {{"1", "a"}, {"7", "x"}, {"8", "y"}, {"9", "z"}});
  const std::string cid = keyed(a, b, "id", "id")["id"];
  const std::string c = tbl(cid);
  // Puts the rows of B in the order 9, 7, 8 and ahead of key 1, although their row ids run the
  // other way.
  sql("UPDATE " + c + " SET __ord = CASE \"id (B)\" WHEN '9' THEN -3 WHEN '7' THEN -2 WHEN '8' THEN -1 ELSE __ord END");
  // A second row of key 8, newer by id but earlier in the order.
  sql("INSERT INTO " + c + " SELECT * REPLACE ((SELECT max(__rid) + 1 FROM " + c +
      ") AS __rid, -2.5 AS __ord, "
      "'y2' AS \"v (B)\") FROM " +
      c + " WHERE \"id (B)\" = '8'");
  std::vector<int64_t> rids;
  for (const auto& r : all_rids(cid)) rids.push_back(std::stoll(r));
  call("cmp_accept_rows", {{"id", cid}, {"rids", rids}});
  // Key 8 is placed where it first appears, between 9 and 7, but takes y from its later row: the
  // first row decides the place and the last one the value.
  EXPECT_EQ(column(a, "id"), (std::vector<std::string>{"1", "9", "8", "7"}));
  EXPECT_EQ(column(a, "v"), (std::vector<std::string>{"a", "z", "y", "x"}));
  // Five comparison rows were accepted for three new keys. The other two are key 1's row and the
  // second row of key 8, whose key has been added by then.
  EXPECT_EQ(last_audit()["detail"], "2 row(s) updated, 3 added");
}

// NULL, NaN and tied orders place rows as ORDER BY __ord, __rid does: the
// engine's own order of the comparison gives the expected table.
TEST_F(CmpWork, AcceptOrdersNullNanAndTiedOrdersAsTheEngine) {
  // Orders of the rows of keys 1, 7, 8, 9 and of a second row of key 8.
  const std::vector<std::vector<std::string>> cases = {
      {"NULL", "2", "NULL", "-1", "3"},
      {"'NaN'", "NULL", "1", "'NaN'", "-5"},
      {"0", "0", "'-0.0'", "0", "NULL"},
      {"NULL", "NULL", "NULL", "NULL", "NULL"},
      {"'NaN'", "'Infinity'", "'NaN'", "'-Infinity'", "7"},
  };
  for (const auto& ords : cases) {
    const std::string n = std::to_string(&ords - cases.data());
    const std::string a = table("A" + n, {"id", "v"}, {{"1", "a"}});
    const std::string b = table("B" + n, {"id", "v"}, {{"1", "b"}, {"7", "x"}, {"8", "y"}, {"9", "z"}});
    const std::string cid = keyed(a, b, "id", "id")["id"];
    const std::string c = tbl(cid);
    // A second row for key 8 with the highest id, told from the first by its value y2.
    sql("INSERT INTO " + c + " SELECT * REPLACE ((SELECT max(__rid) + 1 FROM " + c +
        ") AS __rid, 'y2' AS \"v (B)\") FROM " + c + " WHERE \"id (B)\" = '8'");
    // The cast lets one list hold numbers, NULL and quoted names such as 'NaN' or 'Infinity'.
    auto o = [&](size_t i) { return "CAST(" + ords[i] + " AS DOUBLE)"; };
    // y2 is tested first because both rows of key 8 have the same id and would otherwise get the
    // same order.
    sql("UPDATE " + c + " SET __ord = CASE WHEN \"v (B)\" = 'y2' THEN " + o(4) +
        " ELSE CASE \"id (B)\" WHEN '1' THEN " + o(0) + " WHEN '7' THEN " + o(1) + " WHEN '8' THEN " + o(2) + " ELSE " +
        o(3) + " END END");
    // Builds the expected table. Key 1 is already in A and keeps the first place; its value is
    // filled in by the loop.
    std::vector<std::string> ids{"1"}, vs{""};
    std::map<std::string, size_t> seen{{"1", 0}};
    auto r = sql("SELECT \"id (B)\", \"v (B)\" FROM " + c + " ORDER BY __ord, __rid");
    for (size_t i = 0; i < r.rows(); ++i) {
      // emplace leaves a known key alone and returns its position, so a repeated key keeps its
      // place while the assignment below overwrites its value. The last row in order wins.
      auto [it, fresh] = seen.emplace(r.text(i, 0), ids.size());
      if (fresh) {
        ids.push_back(r.text(i, 0));
        vs.emplace_back();
      }
      vs[it->second] = r.text(i, 1);
    }
    std::vector<int64_t> rids;
    for (const auto& s : all_rids(cid)) rids.push_back(std::stoll(s));
    call("cmp_accept_rows", {{"id", cid}, {"rids", rids}});
    EXPECT_EQ(column(a, "id"), ids) << n;
    EXPECT_EQ(column(a, "v"), vs) << n;
    EXPECT_EQ(last_audit()["detail"], "2 row(s) updated, 3 added") << n;
  }
}

TEST_F(CmpWork, AcceptSkipsBlankKeysAndMatchesKeysExactly) {
  const std::string a = table("A", {"id", "v"}, {{"x1", "a"}});
  // One key is only spaces, the other differs from A's x1 by case alone.
  const std::string b = table("B", {"id", "v"}, {{"   ", "blank"}, {"X1", "case"}});
  const std::string cid = keyed(a, b, "id", "id")["id"];
  const int64_t blank = rid_where(cid, "id (B)", "   "), upper = rid_where(cid, "id (B)", "X1");
  // A blank key changes nothing, so it leaves no entry and no step.
  const int64_t audits = audit_count();
  call("cmp_accept_rows", {{"id", cid}, {"rids", {blank}}});
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(column(a, "id"), (std::vector<std::string>{"x1"}));
  // A key differing only by case is another key: the row is added.
  call("cmp_accept_rows", {{"id", cid}, {"rids", {upper}}});
  EXPECT_EQ(last_audit()["detail"], "0 row(s) updated, 1 added");
  EXPECT_EQ(column(a, "id"), (std::vector<std::string>{"x1", "X1"}));
  call("undo", {{"id", a}});
  EXPECT_EQ(column(a, "v"), (std::vector<std::string>{"a"}));
  // One undo used up the only step, so accepting the blank key left none behind.
  EXPECT_EQ(fails("undo", {{"id", a}}), "Nothing to undo");
}

TEST_F(CmpWork, AcceptRefusals) {
  const std::string a = table("A", {"id", "v"}, {{"1", "a"}, {"2", "b"}});
  const std::string b = table("B", {"id", "v"}, {{"1", "A"}, {"3", "c"}});
  const std::string cid = keyed(a, b, "id", "id")["id"];
  // The refusals need different comparisons: one laid out inline, and one that looks for
  // duplicates within A and so has no second table.
  const std::string inl = keyed(a, b, "id", "id", {{"layout", "inline"}})["id"];
  const std::string dup = call("compare", {{"req", {{"mode", "dupes"}, {"id_a", a}, {"key_a", "id"}}}})["id"];
  struct Case {
    Json args;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {{{"id", cid}, {"rids", Json::array()}}, "Pick at least one row to accept."},
      {{{"id", "ds999"}, {"rids", {1}}}, "Unknown dataset"},
      {{{"id", a}, {"rids", {1}}}, "That isn't a comparison."},
      {{{"id", dup}, {"rids", {1}}},
          "This comparison doesn't track its two source tables \u2014 re-run the comparison to accept rows."},
      {{{"id", inl}, {"rids", {1}}},
          "This comparison is laid out inline, so individual values can't be pulled across. Switch it to side-by-side and try again."},
      {{{"id", cid}, {"rids", {999}}}, "Those rows are no longer in the comparison."},
  };
  for (const auto& c : cases) EXPECT_EQ(fails("cmp_accept_rows", c.args), c.sentence) << c.args.dump();
  // Taking a column the comparison doesn't have is refused with the same sentence as the inline
  // layout.
  EXPECT_EQ(fails("cmp_take_cell", {{"id", cid}, {"rid", 1}, {"field", "nope"}}),
      "This comparison is laid out inline, so individual values can't be pulled across. Switch it to side-by-side and try again.");

  // The lock is on one row of A, yet the accept is refused with a message that speaks of every
  // row.
  call("lock_rows", {{"id", a}, {"rids", {2}}, {"on", true}});
  const std::string locked = fails("cmp_accept_rows", {{"id", cid}, {"rids", {1}}});
  EXPECT_NE(locked.find("is locked, and this would change every row in \u201CA\u201D"), std::string::npos) << locked;
  // Unlocked again, so that the refusals below come from the closed tables.
  call("lock_rows", {{"id", a}, {"rids", {2}}, {"on", false}});

  // B is closed first, while A is still open, to get the message about the other copy. With both
  // closed the message is about A, so A's absence is reported first.
  call("close_dataset", {{"id", b}});
  EXPECT_EQ(fails("cmp_accept_rows", {{"id", cid}, {"rids", {1}}}),
      "The other copy is no longer open \u2014 reopen it and try again.");
  call("close_dataset", {{"id", a}});
  EXPECT_EQ(fails("cmp_accept_rows", {{"id", cid}, {"rids", {1}}}),
      "The table these changes belong to is no longer open \u2014 reopen it and try again.");
}

TEST_F(CmpWork, AcceptFailureLeavesAUnchangedWithNoUndoOrAudit) {
  const std::string a = table("A", {"id", "v"}, {{"1", "a"}});
  const std::string b = table("B", {"id", "v"}, {{"1", "b"}, {"2", "c"}});
  const std::string cid = keyed(a, b, "id", "id")["id"];
  // A constraint the new row breaks makes the insert fail after the update ran.
  sql("CREATE UNIQUE INDEX a_guard ON " + tbl(a) + " (v)");
  // This row already holds c, the value that B's second row would bring into the unique column v.
  sql("INSERT INTO " + tbl(a) + " (__rid, __ord, id, v) VALUES (50, 50, 'x', 'c')");
  const int64_t audits = audit_count();
  // Compared again after the failure, so a leftover undo step would show.
  const auto before = call("can_undo", {{"id", a}});
  const std::string why = fails("cmp_accept_rows", {{"id", cid}, {"rids", {1, 2}}});
  EXPECT_FALSE(why.empty());
  // The value a is still there although key 1 was to become b, so the update that had run was
  // rolled back with the failed insert.
  EXPECT_EQ(column(a, "v"), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(call("can_undo", {{"id", a}}), before);
  // The file that would have kept the old texts goes with the failed change.
  EXPECT_TRUE(cell_files().empty());
}

// The audit entry is written in the change's own transaction: when it can't be
// written, neither A nor the comparison changes and no undo step is left.
TEST_F(CmpWork, FailedAuditWriteLeavesEverythingAsItWas) {
  const std::string a = table("A", {"sku", "price"}, {{"p1", "1"}, {"p2", "2"}});
  const std::string b = table("B", {"sku", "price"}, {{"p1", "9"}, {"p2", "8"}, {"p3", "7"}});
  const std::string cid = keyed(a, b, "sku", "sku")["id"];
  const int64_t r1 = rid_where(cid, "sku (A)", "p1");
  std::vector<int64_t> every;
  for (const auto& s : all_rids(cid)) every.push_back(std::stoll(s));
  const Json undo_before = call("can_undo", {{"id", a}});
  // Kept to show at the end that the failed tries used no sequence number.
  const int64_t last_seq = sql("SELECT max(seq) FROM __audit").i64(0, 0);
  // Joins the row's status, its differences and A's price into one text, so a single comparison
  // shows whether any of them moved.
  auto settled = [&] {
    auto r = sql("SELECT __status, __diffs, \"price (A)\" FROM " + tbl(cid) + " WHERE __rid = " + std::to_string(r1));
    return r.text(0, 0) + " " + r.text(0, 1) + " " + r.text(0, 2);
  };
  // With the table renamed the audit entry can't be written, while the tables being changed remain
  // usable.
  sql("ALTER TABLE __audit RENAME TO __audit_off");
  // Both ways of changing A are tried, the accept with every row, including p3 that would be
  // added, and the take with one cell.
  for (const auto& [cmd, args] :
      std::vector<std::pair<std::string, Json>>{{"cmp_accept_rows", {{"id", cid}, {"rids", every}}},
          {"cmp_take_cell", {{"id", cid}, {"rid", r1}, {"field", "price"}}}}) {
    EXPECT_FALSE(fails(cmd, args).empty()) << cmd;
    EXPECT_EQ(column(a, "sku"), (std::vector<std::string>{"p1", "p2"})) << cmd;
    EXPECT_EQ(column(a, "price"), (std::vector<std::string>{"1", "2"})) << cmd;
    EXPECT_EQ(call("can_undo", {{"id", a}}), undo_before) << cmd;
    EXPECT_EQ(settled(), "diff |price| 1") << cmd;
  }
  sql("ALTER TABLE __audit_off RENAME TO __audit");
  // No number was used up: the next entry follows the last one written.
  call("cmp_take_cell", {{"id", cid}, {"rid", r1}, {"field", "price"}});
  // Now the take goes through: the status is match, the list of differences is a lone bar, and A's
  // price is 9.
  EXPECT_EQ(settled(), "match | 9");
  EXPECT_EQ(sql("SELECT max(seq) FROM __audit").i64(0, 0), last_seq + 1);
  // The stored number must agree with the entry just written.
  EXPECT_EQ(sql("SELECT v FROM __kv WHERE k = 'audit_seq'").text(0, 0), std::to_string(last_seq + 1));
  EXPECT_EQ(last_audit()["detail"], "1 row(s) updated, 0 added");
}

// The stored sequence number follows the last entry, whether its row was
// there to update or has to be written afresh.
TEST_F(CmpWork, TakeKeepsTheAuditSequenceWithOrWithoutItsRow) {
  const std::string a = table("A", {"sku", "price"}, {{"p1", "1"}, {"p2", "2"}});
  const std::string b = table("B", {"sku", "price"}, {{"p1", "9"}, {"p2", "8"}});
  const std::string cid = keyed(a, b, "sku", "sku")["id"];
  // The first take finds the stored number in place; the second runs after it has been deleted.
  for (const auto& [sku, drop] : std::vector<std::pair<std::string, bool>>{{"p1", false}, {"p2", true}}) {
    if (drop) sql("DELETE FROM __kv WHERE k = 'audit_seq'");
    call("cmp_take_cell", {{"id", cid}, {"rid", rid_where(cid, "sku (A)", sku)}, {"field", "price"}});
    auto kv = sql("SELECT v FROM __kv WHERE k = 'audit_seq'");
    // Exactly one row: the number is updated or written again, not added beside an old one.
    ASSERT_EQ(kv.rows(), 1u) << sku;
    EXPECT_EQ(kv.text(0, 0), std::to_string(sql("SELECT max(seq) FROM __audit").i64(0, 0))) << sku;
  }
}

// After an accept a column's type is detected again from A's first 50,000
// rows, also on tables past one row group and with rows deleted near the top.
TEST_F(CmpWork, AcceptRetypesFromTheFirstRows) {
  struct Case {
    int rows, deleted_first, key;
    std::string type;
  };
  // The accept writes x at one key, and the type depends on whether that row is among the first
  // 50,000 left. With none deleted, key 50000 is inside and 50001 outside. With 20,000 deleted,
  // key 70000 is the 50,000th row left, so it gives text, and 70001 leaves the column a number.
  const std::vector<Case> cases = {
      {60000, 0, 50001, "number"},
      {60000, 0, 50000, "text"},
      {80000, 20000, 70001, "number"},
      {80000, 20000, 70000, "text"},
      {140000, 80000, 130001, "number"},
      {140000, 80000, 130000, "text"},
  };
  for (const auto& c : cases) {
    const std::string k = std::to_string(c.key);
    const std::string nth = std::to_string(&c - cases.data());
    const std::string a = table("A" + nth, {"id", "n"}, {{"1", "1"}});
    // The table starts with row 1 and SQL adds the rest. range leaves out its end, so the bound is
    // rows + 1 and the ids run up to rows.
    sql("INSERT INTO " + tbl(a) +
        " (__rid, __ord, id, n) SELECT range, range, CAST(range AS VARCHAR), "
        "CAST(range AS VARCHAR) FROM range(2, " +
        std::to_string(c.rows + 1) + ")");
    // Row ids equal the keys here, so this removes the lowest ones; with 0 nothing goes, as ids
    // start at 1.
    sql("DELETE FROM " + tbl(a) + " WHERE __rid <= " + std::to_string(c.deleted_first));
    // B has a single row, so only one cell of A becomes something other than a number.
    const std::string b = table("B" + nth, {"id", "n"}, {{k, "x"}});
    const std::string cid = keyed(a, b, "id", "id")["id"];
    call("cmp_accept_rows", {{"id", cid}, {"rids", {rid_where(cid, "id (A)", k)}}});
    auto d = db();
    const auto& ds = d->datasets[d->idx(a)];
    EXPECT_EQ(ds.info.columns.at(1).type, c.type) << c.rows << " " << c.key;
    // The rule read plainly, over the whole table.
    auto plain = d->conn->query(
        "SELECT count(*) FILTER (WHERE try_cast(n AS DOUBLE) IS NULL) FROM (SELECT n FROM " + ds.tbl + " LIMIT 50000)");
    // No failed cast among those rows means number; a single x makes it text.
    EXPECT_EQ(plain.i64(0, 0) == 0 ? "number" : "text", c.type) << c.rows << " " << c.key;
  }
}

TEST_F(CmpWork, AcceptedValuesTravelAsData) {
  // The zero byte is added as a character, because a string literal would be taken to end there.
  const std::string hostile = std::string("it's \"q\" ") + '\0' + " end; DROP TABLE x; --";
  const std::string a = table("A", {"id", "v"}, {{"1", "a"}});
  const std::string b = table("B", {"id", "v"}, {{"1", "a"}, {"2'x", "b"}});
  sql("UPDATE " + tbl(b) + " SET v = 'placeholder' WHERE id = '1'");
  {
    auto d = db();
    // The value is bound, not pasted into the statement, so its quotes and zero byte reach the
    // table unchanged.
    auto st = d->conn->prepare("UPDATE " + d->datasets[d->idx(b)].tbl + " SET v = ? WHERE id = '1'");
    st.bind_all({duck::Bind{hostile}});
    st.run();
  }
  // The second key holds a quote too, so both an updated value and an added key are checked.
  const std::string cid = keyed(a, b, "id", "id")["id"];
  std::vector<int64_t> rids;
  for (const auto& s : all_rids(cid)) rids.push_back(std::stoll(s));
  call("cmp_accept_rows", {{"id", cid}, {"rids", rids}});
  auto r = sql("SELECT v FROM " + tbl(a) + " ORDER BY __ord");
  ASSERT_EQ(r.rows(), 2u);
  EXPECT_EQ(r.text(0, 0), hostile);
  EXPECT_EQ(column(a, "id"), (std::vector<std::string>{"1", "2'x"}));
}

TEST_F(CmpWork, TakeCellSettlesTheComparison) {
  // Row p1 differs in price alone, p2 in price and qty, so one take settles the first but not the
  // second.
  const std::string a = table("A", {"sku", "price", "qty"}, {{"p1", "1", "5"}, {"p2", "2", "6"}});
  const std::string b = table("B", {"sku", "price", "qty"}, {{"p1", "9", "5"}, {"p2", "8", "7"}});
  const std::string cid = keyed(a, b, "sku", "sku")["id"];
  const int64_t r1 = rid_where(cid, "sku (A)", "p1"), r2 = rid_where(cid, "sku (A)", "p2");
  // The grid's pages carry each row's differences, which its "Use B's" reads.
  Json page = call("query_page", {{"req", {{"id", cid}, {"offset", 0}, {"limit", 10}}}});
  auto diffs = page["diffs"].get<std::vector<std::string>>();
  // Sorted because only the content of the lists is checked, not the order of the rows on the
  // page.
  std::sort(diffs.begin(), diffs.end());
  EXPECT_EQ(diffs, (std::vector<std::string>{"|price|", "|price|qty|"})) << page.dump();
  Json info = call("cmp_take_cell", {{"id", cid}, {"rid", r1}, {"field", "price"}});
  // A take answers with the comparison, whereas accepting rows answers with A.
  EXPECT_EQ(info["id"], cid);
  auto row1 = sql("SELECT __diffs, __status, \"price (A)\" FROM " + tbl(cid) + " WHERE __rid = " + std::to_string(r1));
  EXPECT_EQ(row1.text(0, 0), "|");
  EXPECT_EQ(row1.text(0, 1), "match");
  EXPECT_EQ(row1.text(0, 2), "9");
  // After price is taken qty still differs, so p2 loses one name from its list and stays a
  // difference.
  call("cmp_take_cell", {{"id", cid}, {"rid", r2}, {"field", "price"}});
  auto row2 = sql("SELECT __diffs, __status FROM " + tbl(cid) + " WHERE __rid = " + std::to_string(r2));
  EXPECT_EQ(row2.text(0, 0), "|qty|");
  EXPECT_EQ(row2.text(0, 1), "diff");
  EXPECT_EQ(column(a, "price"), (std::vector<std::string>{"9", "8"}));
  EXPECT_EQ(column(a, "qty"), (std::vector<std::string>{"5", "6"}));
  Json listed;
  for (const auto& d : call("list_datasets"))
    if (d["id"] == cid) listed = d;
  std::map<std::string, int> counts;
  for (const auto& sc : listed["cmp"]["counts"]) counts[sc["status"]] = sc["count"];
  EXPECT_EQ(counts, (std::map<std::string, int>{{"match", 1}, {"diff", 1}}));
  // Each take is one undo step of A, holding only the changed cell.
  call("undo", {{"id", a}});
  // Only p2's price goes back to 2. The earlier take of p1 is a step of its own and stays at 9.
  EXPECT_EQ(column(a, "price"), (std::vector<std::string>{"9", "2"}));
  // A locked value anywhere in A refuses the take.
  call("lock_values", {{"table", "A"}, {"column", "qty"}, {"on", true}});
  EXPECT_EQ(fails("cmp_take_cell", {{"id", cid}, {"rid", r2}, {"field", "price"}}),
      "\u201Cqty\u201D is locked, so its values can't be changed here. Unlock it first if you're sure.");
}

// Accepting settles the accepted rows in the comparison as a take does, so
// its bar and grid agree with A; accepting them again changes nothing and
// leaves no undo step. Both entries list the cells taken, and a take of one
// cell names its row and column.
TEST_F(CmpWork, AcceptFollowsTheComparisonAndTheLogListsTheCellsTaken) {
  // Key 1 differs in v, 2 matches, 3 is only in B with an empty w, and 4 differs in w.
  const std::string a = table("A", {"id", "v", "w"}, {{"1", "a", "p"}, {"2", "b", "q"}, {"4", "d", "s"}});
  const std::string b =
      table("B", {"id", "v", "w"}, {{"1", "x", "p"}, {"2", "b", "q"}, {"3", "c", ""}, {"4", "d", "t"}});
  const std::string cid = keyed(a, b, "id", "id")["id"];
  const std::string C = tbl(cid);
  auto counts = [&] { return stored_counts(cid); };
  auto undo_depth = [&] {
    auto d = db();
    return d->datasets[d->idx(a)].undo.size();
  };
  const int64_t r1 = rid_where(cid, "id (B)", "1"), r3 = rid_where(cid, "id (B)", "3");
  // The second round accepts the same rows again and must find A, the counts, the undo depth and
  // the log as the first one left them.
  for (int round = 0; round < 2; ++round) {
    const size_t depth = undo_depth();
    const int64_t audits = audit_count();
    call("cmp_accept_rows", {{"id", cid}, {"rids", {r1, r3}}});
    EXPECT_EQ(column(a, "id"), (std::vector<std::string>{"1", "2", "4", "3"})) << round;
    EXPECT_EQ(column(a, "v"), (std::vector<std::string>{"x", "b", "d", "c"})) << round;
    // Row 3 was only in B, so its A columns and its "In A" mark have to be filled in as well.
    auto rows = sql("SELECT __status, __diffs, \"id (A)\", \"v (A)\", \"In A\" FROM " + C + " WHERE __rid IN (" +
                    std::to_string(r1) + ", " + std::to_string(r3) + ") ORDER BY __rid");
    for (size_t r = 0; r < rows.rows(); ++r) {
      EXPECT_EQ(rows.text(r, 0), "match") << round;
      EXPECT_EQ(rows.text(r, 1), "|") << round;
      EXPECT_EQ(rows.text(r, 4), "1") << round;
    }
    // The rows come ordered by __rid, so the position of key 3 depends on which of the two ids is
    // smaller.
    EXPECT_EQ(rows.text(r1 < r3 ? 1 : 0, 2), "3");
    EXPECT_EQ(rows.text(r1 < r3 ? 1 : 0, 3), "c");
    // Keys 1 and 3 have joined key 2 as matches. The emptied only_b status is gone from the map,
    // not kept as zero.
    EXPECT_EQ(counts(), (std::map<std::string, int64_t>{{"match", 3}, {"diff", 1}})) << round;
    EXPECT_EQ(undo_depth(), round == 0 ? depth + 1 : depth) << round;
    EXPECT_EQ(audit_count(), round == 0 ? audits + 1 : audits) << round;
  }
  // Turns each logged change into column:before>after, so the list can be compared in one go.
  auto listed = [](const Json& e) {
    std::vector<std::string> out;
    for (const auto& c : e["changes"])
      out.push_back(
          c["col"].get<std::string>() + ":" + c["before"].get<std::string>() + ">" + c["after"].get<std::string>());
    return out;
  };
  Json e = last_audit();
  // The added row lists id and v but not w, which is empty on both sides; that gives three changes
  // in all.
  EXPECT_EQ(listed(e), (std::vector<std::string>{"v:a>x", "id:>3", "v:>c"}));
  EXPECT_EQ(e["changed_total"], 3);
  // The accept touched more than one row, so its entry names none.
  EXPECT_TRUE(e["rid"].is_null());

  call("cmp_take_cell", {{"id", cid}, {"rid", rid_where(cid, "id (B)", "4")}, {"field", "w"}});
  Json t = last_audit();
  EXPECT_EQ(listed(t), (std::vector<std::string>{"w:s>t"})) << t.dump();
  // The entry holds the row id in A, not the comparison's id that was passed in.
  EXPECT_EQ(t["rid"], sql("SELECT __rid FROM " + tbl(a) + " WHERE id = '4'").i64(0, 0));
  // Columns count from zero, so w, the third one, is 2.
  EXPECT_EQ(t["col"], 2);
}

// The counts the comparison keeps are those of a recount after every change
// of its rows (a take moves them by its one row): a status emptied is dropped,
// one reached again comes back.
TEST_F(CmpWork, CountsFollowEveryChangeOfTheComparisonsRows) {
  const std::string a =
      table("A", {"sku", "price", "qty"}, {{"p1", "1", "5"}, {"p2", "2", "6"}, {"p3", "3", "7"}, {"p4", "4", "8"}});
  const std::string b =
      table("B", {"sku", "price", "qty"}, {{"p1", "9", "5"}, {"p2", "8", "0"}, {"p3", "3", "7"}, {"p5", "5", "9"}});
  const std::string cid = keyed(a, b, "sku", "sku")["id"];
  const std::string C = tbl(cid);
  auto rid = [&](const std::string& sku) { return rid_where(cid, "sku (A)", sku); };
  auto stored = [&] { return stored_counts(cid); };
  // Counts the rows afresh from the table, as the truth the stored counts are held against.
  auto recount = [&] {
    std::map<std::string, int64_t> m;
    auto r = sql("SELECT __status, count(*) FROM " + C + " GROUP BY 1");
    for (size_t i = 0; i < r.rows(); ++i) m[r.text(i, 0)] = r.i64(i, 1);
    return m;
  };
  // The ids are looked up before any step, because p2's row is copied later and a search by sku
  // would then find two.
  const int64_t p1 = rid("p1"), p2 = rid("p2"), p3 = rid("p3");
  // The steps build on one another and must run in this order; the counts are checked after each.
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"compared", [] {}},
      {"the one match deleted",
          [&] {
            // p3 is the only match, so this empties that status.
            call("delete_rows", {{"id", cid}, {"rids", {p3}}});
          }},
      {"a take makes a match again",
          [&] {
            // Price was p1's only difference, so taking it brings the match status back.
            call("cmp_take_cell", {{"id", cid}, {"rid", p1}, {"field", "price"}});
          }},
      {"the deleted row back",
          [&] {
            // Undoes the delete in the comparison itself; the value taken into A in between stays.
            call("undo", {{"id", cid}});
          }},
      {"a difference copied",
          [&] {
            call("duplicate_rows", {{"id", cid}, {"rids", {p2}}});
          }},
      {"a take leaving a difference",
          [&] {
            // p2 still differs in qty, 6 against 0, so the take settles one column but no row.
            call("cmp_take_cell", {{"id", cid}, {"rid", p2}, {"field", "price"}});
          }},
      {"the last difference settled",
          [&] {
            // Settles qty too. The copied row has to follow, as no difference may be left at the
            // end.
            call("cmp_take_cell", {{"id", cid}, {"rid", p2}, {"field", "qty"}});
          }},
  };
  for (const auto& [what, step] : steps) {
    step();
    EXPECT_EQ(stored(), recount()) << what;
  }
  // An emptied status must have no entry at all; a stored zero would fail here.
  EXPECT_EQ(stored().count("diff"), 0u);
}

TEST_F(CmpWork, NextDifference) {
  const std::string a = table("A", {"k", "v"}, {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}});
  const std::string b = table("B", {"k", "v"}, {{"1", "a"}, {"2", "X"}, {"3", "c"}, {"4", "Y"}});
  const std::string cid = keyed(a, b, "k", "k")["id"];
  // Display order: match 1, match 3, diff 2, diff 4.
  auto next = [&](int64_t from, Json extra = Json::object()) {
    // extra is merged over the basic request, so one helper serves the filter, sort and id cases.
    Json req = {{"id", cid}, {"from", from}};
    req.update(extra);
    return call("next_diff", {{"req", req}});
  };
  // The answer is a position in the displayed list, from 0, and the search begins after the given
  // one; -1 starts at the top. The differences stand at 2 and 3.
  EXPECT_EQ(next(-1), 2);
  EXPECT_EQ(next(2), 3);
  EXPECT_EQ(next(3), 2);  // wraps
  // The matches are hidden here, so the first difference moves up to position 0.
  EXPECT_EQ(next(-1, {{"diffs_only", true}}), 0);
  EXPECT_EQ(next(-1, {{"filter", "Y"}}), 0);
  // Only the matching first row contains a, so there is no difference to go to.
  EXPECT_EQ(next(-1, {{"filter", "a"}}), nullptr);
  EXPECT_EQ(next(-1, {{"sort_col", 0}, {"sort_dir", "desc"}}), 0);  // k (A) 4 first
  // A column number past the end is ignored, and the answer is that of the normal order.
  EXPECT_EQ(next(-1, {{"sort_col", 99}, {"sort_dir", "DESC"}}), 2);
  // An ordinary table has no next difference and gives null, while an unknown id is an error.
  EXPECT_EQ(next(-1, {{"id", a}}), nullptr);
  EXPECT_EQ(fails("next_diff", {{"req", {{"id", "ds999"}, {"from", 0}}}}), "Unknown dataset");
}

TEST_F(CmpWork, EditableCopyGroupsRowsUnderStatusSections) {
  const std::string a = table("A", {"k", "v"}, {{"1", "a"}, {"2", "b"}, {"3", "c"}});
  const std::string b = table("B", {"k", "v"}, {{"1", "a"}, {"2", "X"}, {"3", "c"}});
  const std::string cid = keyed(a, b, "k", "k")["id"];
  // Put the rows in match, diff, match order: the copy still groups by first appearance.
  sql("UPDATE " + tbl(cid) + " SET __ord = CASE \"k (A)\" WHEN '1' THEN 1 WHEN '2' THEN 2 ELSE 3 END");
  Json t = call("comparison_to_table", {{"id", cid}});
  EXPECT_EQ(t["kind"], "data");
  EXPECT_EQ(t["name"], "A \u21C4 B (editable)");
  // Both matches come first, since match is the status that appears first, and the difference
  // follows.
  EXPECT_EQ(column(t["id"], "k (A)"), (std::vector<std::string>{"1", "3", "2"}));
  ASSERT_EQ(t["segments"].size(), 2u);
  EXPECT_EQ(t["segments"][0]["label"], "Match");
  EXPECT_EQ(t["segments"][0]["color"], "#10b981");
  // Each band sits half a step before its first row. Two matches take orders 1 and 2, so the
  // second band is at 2.5.
  EXPECT_EQ(t["segments"][0]["ord"], 0.5);
  EXPECT_EQ(t["segments"][1]["label"], "Differs");
  EXPECT_EQ(t["segments"][1]["ord"], 2.5);
  EXPECT_EQ(last_audit()["action"], "Opened comparison as table");
  for (const auto& c : t["columns"]) EXPECT_FALSE(c.contains("tag") && c["tag"].is_string());
  EXPECT_EQ(fails("comparison_to_table", {{"id", a}}), "This isn't a comparison result.");
  // Names the table creator would change take the slower road, with the same result.
  const std::string c = table("C", {"k", "v"}, {{"1", "a,\"b\"\n"}});
  const std::string d = table("D", {"k", "v"}, {{"1", "x"}, {"2", ""}});
  const std::string cmp = keyed(c, d, "k", "k")["id"];
  Json fast = call("comparison_to_table", {{"id", cmp}});
  {
    auto w = db();
    auto& info = w->datasets[w->idx(cmp)].info;
    // Only the column list is altered; the comparison's stored rows stay the same, so the two
    // copies can be compared.
    info.columns.push_back(info.columns.back());  // a repeated name
  }
  Json slow = call("comparison_to_table", {{"id", cmp}});
  for (const std::string col : {"k (A)", "k (B)", "v (A)", "v (B)", "In A"})
    EXPECT_EQ(column(fast["id"], col), column(slow["id"], col)) << col;
  EXPECT_EQ(column(fast["id"], "v (A)"), (std::vector<std::string>{"a,\"b\"\n", ""}));
  // Counted apart because column reads NULL and empty text alike.
  EXPECT_EQ(sql("SELECT count(*) FROM " + tbl(fast["id"]) + " WHERE \"v (A)\" IS NULL").i64(0, 0),
      sql("SELECT count(*) FROM " + tbl(slow["id"]) + " WHERE \"v (A)\" IS NULL").i64(0, 0));
  auto bands = [](const Json& t) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& g : t["segments"]) out.emplace_back(g["label"], g["ord"]);
    return out;
  };
  EXPECT_EQ(bands(fast), bands(slow));
  EXPECT_EQ(bands(fast), (std::vector<std::pair<std::string, double>>{{"Differs", 0.5}, {"Only in B", 1.5}}));
  // It is an ordinary table: kept across a restart.
  reopen();
  bool found = false;
  for (const auto& d : call("list_datasets")) found = found || d["id"] == t["id"];
  EXPECT_TRUE(found);
}

TEST_F(CmpWork, ReportExport) {
  // One row for each outcome: 1 matches, 2 differs, 3 is only in A and 4 only in B. The comma in
  // key 1's value makes the report quote it.
  const std::string a = table("A", {"k", "v"}, {{"1", "a,b"}, {"2", "b"}, {"3", "c"}});
  const std::string b = table("B", {"k", "v"}, {{"1", "a,b"}, {"2", "X"}, {"4", "c"}});
  const std::string cid = keyed(a, b, "k", "k")["id"];
  const auto dir = this->dir / "out";
  std::filesystem::create_directories(dir);
  struct Case {
    Json req;
    std::string file;
    std::string want;
  };
  // The report is written as plain CSV whatever the file name ends in: the .gz case is compared as
  // text, and the .parquet case by its line ends. A filter that finds nothing still writes the
  // header.
  const std::vector<Case> cases = {
      {Json::object(), "all.csv",
          "Status,k (A),k (B),In A,In B,v (A),v (B)\nmatch,1,1,1,1,\"a,b\",\"a,b\"\ndiff,2,2,1,1,b,X\nonly_a,3,,1,0,c,\n"
          "only_b,,4,0,1,,c\n"},
      {{{"diffs_only", true}, {"filter", "c"}}, "x_report.csv.gz",
          "Status,k (A),k (B),In A,In B,v (A),v (B)\nonly_a,3,,1,0,c,\nonly_b,,4,0,1,,c\n"},
      {{{"filter", "\x1f\x1f"}}, "seps.parquet", ""},
      {{{"filter", "zzz"}}, "none.csv", "Status,k (A),k (B),In A,In B,v (A),v (B)\n"},
  };
  for (const auto& c : cases) {
    Json req = c.req;
    req["id"] = cid;
    req["path"] = (dir / c.file).string();
    call("export_report", {{"req", req}});
    const std::string got = read(dir / c.file);
    // An empty want means that only the lines are counted: the header and all four rows make five,
    // so this filter hides nothing.
    if (c.want.empty()) EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 5) << got;
    else EXPECT_EQ(got, c.want) << c.file;
  }
  EXPECT_EQ(fails("export_report", {{"req", {{"id", a}, {"path", (dir / "a.csv").string()}}}}), "Not a comparison");
  // A refused export must not leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "a.csv"));
  EXPECT_EQ(
      fails("export_report", {{"req", {{"id", "ds999"}, {"path", (dir / "a.csv").string()}}}}), "Unknown dataset");
}

}  // namespace
