// Cell writes (batches, single cells, fills): audit details, recovery, undo, exact texts and masking.
#include <string>

#include "editing/column_types.hpp"
#include "fields/fields.hpp"
#include "support/edit_fixture.hpp"
#include "fields/masking.hpp"

namespace edit_test {
namespace {

// Sends the cell-writing commands set_cells, update_cell and fill_cells to a workspace and checks
// what they leave behind: the stored texts, the latest audit entry, the rows in the recovery bin
// and the undo and redo steps. A test makes a table through the fixture, calls a command with a
// request built here or inline, and reads the results back by command or by SQL. In requests, rows
// count from 1 and columns from 0. Steps build on one another within a test, so the order of calls
// matters.
Json edit(int64_t rid, int col, const std::string& v) { return Json::array({rid, col, v}); }
Json set_req(const std::string& id, const Json& edits) { return {{"req", {{"id", id}, {"edits", edits}}}}; }

using CellEdits = Workspace;

TEST_F(CellEdits, OneCellAnswersAuditsRecoversAndUndoes) {
  std::string id = table("People", {"name", "city"}, {{"Ann", "Oslo"}, {"Bob", ""}});
  int64_t audits = audit_count();

  // This edit is an object with named keys, while the other tests send the [rid, col, value]
  // triples that edit() makes; set_cells takes both forms.
  Json info = call("set_cells", set_req(id, Json::array({{{"rid", 1}, {"col", 1}, {"value", "Bergen"}}})));
  std::vector<std::string> keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  // Compared in order, so a key added to the answer, dropped from it or moved within it fails
  // here.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "columns", "rows", "version", "segments", "kind", "cmp",
                      "first_row_is_header", "template"}));
  EXPECT_EQ(info["rows"], 2);
  EXPECT_EQ(column(id, "city"), (std::vector<std::string>{"Bergen", ""}));

  Json a = last_audit();
  EXPECT_EQ(a["action"], "Changed cells");
  EXPECT_EQ(a["detail"], "city: \"Oslo\" \u2192 \"Bergen\"");
  EXPECT_EQ(a["changes"], Json::parse(R"([{"rid":1,"col":"city","before":"Oslo","after":"Bergen"}])"));
  EXPECT_EQ(a["changed_total"], 1);
  EXPECT_EQ(a["table"], "People");
  EXPECT_EQ(a["actor"], "You");
  EXPECT_TRUE(a["recoverable"].get<bool>());
  // The bin keeps the whole row as it was before the edit, Ann included, though just the city
  // changed. Its uid ties it to the audit entry.
  auto rec = sql("SELECT kind, label, columns, payload, uid FROM __recovery");
  ASSERT_EQ(rec.rows(), 1u);
  EXPECT_EQ(rec.text(0, 0), "rows");
  EXPECT_EQ(rec.text(0, 1), "Recovered rows \u00b7 People");
  EXPECT_EQ(rec.text(0, 2), R"(["name","city"])");
  EXPECT_EQ(rec.text(0, 3), R"([["Ann","Oslo"]])");
  EXPECT_EQ(rec.text(0, 4), a["uid"].get<std::string>());

  // The answer is a pair: whether undo is possible, then whether redo is.
  EXPECT_EQ(call("can_undo", {{"id", id}}), Json::array({true, false}));
  int64_t after_edit = audit_count();
  EXPECT_EQ(after_edit, audits + 1);

  call("undo", {{"id", id}});
  EXPECT_EQ(column(id, "city"), (std::vector<std::string>{"Oslo", ""}));
  EXPECT_EQ(call("can_undo", {{"id", id}}), Json::array({false, true}));
  // Making the table is no undo step, so a single undo uses up everything there is.
  EXPECT_EQ(fails("undo", {{"id", id}}), "Nothing to undo");
  call("redo", {{"id", id}});
  EXPECT_EQ(column(id, "city"), (std::vector<std::string>{"Bergen", ""}));
  EXPECT_EQ(fails("redo", {{"id", id}}), "Nothing to redo");
  EXPECT_EQ(audit_count(), after_edit);  // undo and redo write no entry

  for (const char* cmd : {"undo", "redo", "undo_step", "can_undo"})
    EXPECT_EQ(fails(cmd, {{"id", "ds99"}}), "Unknown dataset");
  // An unknown table is refused even when the list of edits is empty.
  EXPECT_EQ(fails("set_cells", set_req("ds99", Json::array())), "Unknown dataset");
}

TEST_F(CellEdits, ManyFilledCellsListTheFirst200) {
  std::vector<std::vector<std::string>> rows(250, std::vector<std::string>{"x", ""});
  std::string id = table("T", {"a", "b"}, rows);
  Json edits = Json::array();
  for (int r = 1; r <= 250; ++r) edits.push_back(edit(r, 1, "v" + std::to_string(r)));
  call("set_cells", set_req(id, edits));
  Json a = last_audit();
  EXPECT_EQ(a["action"], "Filled cells");
  EXPECT_EQ(a["detail"], "250 cells \u00b7 first 200 shown");
  // The list of changes stops at 200 entries, while changed_total and the detail still count all
  // 250.
  EXPECT_EQ(a["changes"].size(), 200u);
  EXPECT_EQ(a["changed_total"], 250);
  EXPECT_FALSE(a["recoverable"].get<bool>());  // filling blanks removes nothing
}

TEST_F(CellEdits, DetailsByMixOfChanges) {
  // Each case gets a new table holding x, y and a blank in rows 1 to 3. In the second case row 3
  // was blank and counts as filled, while row 1 had x and counts as changed. The third case writes
  // the texts already there: set_cells still logs it, with 0 cells. A single changed cell has its
  // texts quoted in the detail instead of being counted.
  struct Case {
    std::vector<std::pair<int, std::string>> edits;  // (rid, new text) in column a
    const char* action;
    const char* detail;
  } cases[] = {
      {{{1, ""}, {2, ""}}, "Cleared cells", "2 cells"},
      {{{3, "n"}, {1, "z"}}, "Edited cells", "1 filled \u00b7 1 changed"},
      {{{1, "x"}, {2, "y"}}, "Edited cells", "0 cells"},
      {{{1, ""}}, "Cleared cells", "a: \"x\" \u2192 (blank)"},
  };
  for (const auto& c : cases) {
    // The detail is part of the name so that the four tables have different names. They are
    // created in order, so the third case's table is ds3, which the last check relies on.
    std::string id = table(std::string("T") + c.detail, {"a"}, {{"x"}, {"y"}, {""}});
    Json edits = Json::array();
    for (const auto& [rid, v] : c.edits) edits.push_back(edit(rid, 0, v));
    call("set_cells", set_req(id, edits));
    Json a = last_audit();
    EXPECT_EQ(a["action"], c.action) << c.detail;
    EXPECT_EQ(a["detail"], c.detail);
  }
  // Nothing changed: no undo step and nothing for the bin.
  EXPECT_EQ(call("can_undo", {{"id", "ds3"}}), Json::array({false, false}));
}

TEST_F(CellEdits, BatchIsOneTransaction) {
  std::vector<std::vector<std::string>> rows(2500, std::vector<std::string>{"a", "b", "7"});
  std::string id = table("Big", {"x", "y", "n"}, rows);
  // The third column stops taking text, so its UPDATE fails after the first two ran.
  sql("ALTER TABLE " + tbl(id) + " ALTER n TYPE INTEGER");
  // 7,500 edits, mixed row by row over three columns.
  Json edits = Json::array();
  for (int r = 1; r <= 2500; ++r) {
    edits.push_back(edit(r, 0, "A"));
    edits.push_back(edit(r, 1, "B"));
    edits.push_back(edit(r, 2, "not a number"));
  }
  int64_t audits = audit_count();
  // Just any error is asked for, as the wording is not part of what this test fixes.
  EXPECT_NE(fails("set_cells", set_req(id, edits)), "");
  // Both text columns are back to their old values in all rows. The checks below show that the
  // failed batch left no audit entry, no undo step and nothing in the bin either.
  EXPECT_EQ(sql("SELECT count(*) FROM " + tbl(id) + " WHERE x = 'a' AND y = 'b'").i64(0, 0), 2500);
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(call("can_undo", {{"id", id}}), Json::array({false, false}));
  EXPECT_EQ(sql("SELECT count(*) FROM __recovery").i64(0, 0), 0);

  // Without the failing column all 5,000 cells go in, and one undo takes them back.
  Json ok = Json::array();
  // Element 1 of an edit is its column, so this drops the edits of the third one.
  for (const auto& e : edits)
    if (e[1] != 2) ok.push_back(e);
  call("set_cells", set_req(id, ok));
  EXPECT_EQ(sql("SELECT count(*) FROM " + tbl(id) + " WHERE x = 'A' AND y = 'B'").i64(0, 0), 2500);
  call("undo", {{"id", id}});
  EXPECT_EQ(sql("SELECT count(*) FROM " + tbl(id) + " WHERE x = 'a' AND y = 'b'").i64(0, 0), 2500);
}

TEST_F(CellEdits, LastEditOfACellWins) {
  std::vector<std::vector<std::string>> rows(300, std::vector<std::string>{"old"});
  std::string id = table("T", {"a"}, rows);
  Json edits = Json::array();
  for (int r = 1; r <= 300; ++r) edits.push_back(edit(r, 0, "first"));
  // Every cell is named twice in one request, 600 edits for 300 cells, and the later text must win
  // whichever way the writes are grouped.
  for (int r = 1; r <= 300; ++r) edits.push_back(edit(r, 0, "last"));
  call("set_cells", set_req(id, edits));
  EXPECT_EQ(sql("SELECT count(*) FROM " + tbl(id) + " WHERE a = 'last'").i64(0, 0), 300);
  // Undo gives back "old", the text before the request, and not "first", which the same request
  // had overruled.
  call("undo", {{"id", id}});
  EXPECT_EQ(sql("SELECT count(*) FROM " + tbl(id) + " WHERE a = 'old'").i64(0, 0), 300);
}

// Values are kept byte for byte, quotes, non-ASCII and U+0000 included, by every writer.
TEST_F(CellEdits, TextsAreStoredExactly) {
  // The length is given because a string built from the bare literal would stop at the NUL.
  const std::string tricky[] = {
      std::string("a\0b", 3), "it's \"quoted\"", "Gr\u00fc\u00dfe, \u65e5\u672c", "line\nbreak"};
  std::string id = table("Q", {"say \"hi\"", "b"}, {{"", ""}});
  std::string t = tbl(id);
  auto stored = [&](const char* col) {
    // The name goes between double quotes as it is, so the caller doubles the quotes inside it, as
    // the first check below does.
    return sql("SELECT \"" + std::string(col) + "\" FROM " + t + " WHERE __rid = 1").text(0, 0);
  };
  for (const auto& v : tricky) {
    call("set_cells", set_req(id, Json::array({edit(1, 0, v)})));
    EXPECT_EQ(stored("say \"\"hi\"\""), v);
    call("update_cell", {{"req", {{"id", id}, {"rid", 1}, {"col", 1}, {"value", v}}}});
    EXPECT_EQ(stored("b"), v);
    // Another text is put in between, so that the fill has something to change; with the same text
    // already there, the check after it would prove nothing.
    call("update_cell", {{"req", {{"id", id}, {"rid", 1}, {"col", 1}, {"value", "-"}}}});
    call("fill_cells", {{"req", {{"id", id}, {"rids", {1}}, {"cols", Json::array({Json::array({1, v})})}}}});
    EXPECT_EQ(stored("b"), v);
    // The first undo takes back the fill and leaves "-"; the second takes back the "-" and must
    // bring the exact text again.
    call("undo", {{"id", id}});
    call("undo", {{"id", id}});
    EXPECT_EQ(stored("b"), v);  // undo puts the exact text back
  }
}

TEST_F(CellEdits, UpdateCell) {
  std::string id = table("T", {"a", "b"}, {{"x", ""}});
  auto upd = [&](int64_t rid, int col, const std::string& v) {
    return Json{{"req", {{"id", id}, {"rid", rid}, {"col", col}, {"value", v}}}};
  };
  struct Case {
    std::string value;
    const char* action;
    const char* detail;
  } cases[] = {
      {"y", "Filled cell", "b: (blank) \u2192 \"y\""},
      {"z", "Changed cell", "b: \"y\" \u2192 \"z\""},
      {"", "Cleared cell", "b: \"z\" \u2192 (blank)"},
  };
  // The cases run on one cell, one after the other, so each starts from the text the last one
  // left: blank, y, z and blank again. Changing their order changes the expected details.
  for (const auto& c : cases) {
    call("update_cell", upd(1, 1, c.value));
    Json a = last_audit();
    EXPECT_EQ(a["action"], c.action);
    EXPECT_EQ(a["detail"], c.detail);
    EXPECT_EQ(a["rid"], 1);
    EXPECT_EQ(a["col"], 1);
  }
  EXPECT_EQ(sql("SELECT count(*) FROM __recovery").i64(0, 0), 0);  // single cells keep nothing

  int64_t audits = audit_count();
  call("update_cell", upd(1, 0, "x"));  // same text: nothing written or recorded
  EXPECT_EQ(audit_count(), audits);
  // The table has columns 0 and 1, so 2 is the first index past the end.
  EXPECT_EQ(fails("update_cell", upd(1, 2, "q")), "Bad column");
  EXPECT_EQ(fails("update_cell", upd(9, 0, "q")),
      "That row isn't in this table any more. It may have been deleted; reload and try again.");

  std::string longv(300, 'w');
  call("update_cell", upd(1, 0, longv));
  Json a = last_audit();
  // Long texts are cut differently in the two places: 120 characters and an ellipsis in the list
  // of changes, 40 and an ellipsis in the detail. The cell itself keeps all 300.
  EXPECT_EQ(a["changes"][0]["after"], std::string(120, 'w') + "\u2026");
  EXPECT_EQ(a["detail"], "a: \"x\" \u2192 \"" + std::string(40, 'w') + "\u2026\"");
  EXPECT_EQ(column(id, "a")[0], longv);

  // Four steps to take back: three edits of b and the long text in a. The edit with the same text
  // and the two refused ones left none.
  for (int i = 0; i < 4; ++i) call("undo", {{"id", id}});
  EXPECT_EQ(column(id, "a")[0], "x");
  EXPECT_EQ(column(id, "b")[0], "");
}

// The column's type after each one-cell edit and its undo, as the sample of
// its values says: whichever way the edit moves it, or not at all.
TEST_F(CellEdits, OneCellEditsKeepTheColumnTypeTrue) {
  // Rows 1 and 2 hold numbers, so the cell in row 3 alone decides whether the column is text or
  // number.
  std::string id = table("T", {"n"}, {{"1"}, {"2"}, {"x"}});
  auto type_after = [&](const std::string& v) {
    Json info = call("update_cell", {{"req", {{"id", id}, {"rid", 3}, {"col", 0}, {"value", v}}}});
    return info["columns"][0]["type"].get<std::string>();
  };
  struct Case {
    std::string value;
    const char* type;
  } cases[] = {
      {"y", "text"},      // a text over a text
      {"3", "number"},    // the only text gone
      {"4.5", "number"},  // a number over a number
      {"", "number"},     // a blank cell is no text
      {"z", "text"},      // a text over a blank
  };
  for (const auto& c : cases) EXPECT_EQ(type_after(c.value), c.type) << c.value;
  // The first undo turns z back into a blank, so the column is a number again. The fourth turns 3
  // back into y and the fifth y into x, both texts.
  const char* back[] = {"number", "number", "number", "text", "text"};  // undone from the last
  for (const char* t : back) EXPECT_EQ(call("undo", {{"id", id}})["columns"][0]["type"], t);
}

// The test that spares the statement never refuses a text the engine reads as a number.
TEST_F(CellEdits, TextsSurelyNotNumbersAreNoneToTheEngine) {
  // False means "not sure" and not "a number": "fine" and the empty text are false too. A wrong
  // true would do harm, since the statement spared on its word would have found a number.
  struct Case {
    const char* text;
    bool surely_not;
  } cases[] = {
      {"Oslo", true},
      {"1 km", true},
      {"12 345 kr", true},
      {"0x10", true},
      {"1d", true},
      {"0b101", true},
      {"12", false},
      {" 1e5 ", false},
      {"1_000.5", false},
      {"+-1", false},
      {"-Infinity", false},
      {"INF", false},
      {"NaN", false},
      {"nan(car)", false},
      {"-nan(xyz)", false},
      {"nanx", true},
      {"1f", false},
      {"fine", false},
      {"\xd9\xa3", false},
      {"1\xc2\xa0", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db::surely_not_number(c.text), c.surely_not) << c.text;
    // The cast gives NULL where the engine can't read the text as a number. Only the true cases
    // are held to that, as the false ones promise nothing.
    auto r = db()->conn->query("SELECT try_cast(CAST(? AS VARCHAR) AS DOUBLE) IS NULL", {std::string(c.text)});
    if (c.surely_not) {
      EXPECT_EQ(r.i64(0, 0), 1) << c.text;
    }
  }
}

TEST_F(CellEdits, FillCells) {
  std::string id = table("T", {"a", "b", "c"}, {{"1", "", "k"}, {"2", "", "k"}, {"3", "x", "k"}});
  auto fill = [&](const Json& rids, const Json& cols) {
    return call("fill_cells", {{"req", {{"id", id}, {"rids", rids}, {"cols", cols}}}});
  };
  // Column c already holds the text everywhere: no step for it.
  Json info = fill(Json::array({1, 2, 3, 3, 9}), Json::array({Json::array({1, "5"}), Json::array({2, "k"})}));
  // The x in row 3 has been overwritten too, so nothing but numbers is left in the column.
  EXPECT_EQ(info["columns"][1]["type"], "number");
  EXPECT_EQ(column(id, "b"), (std::vector<std::string>{"5", "5", "5"}));
  Json a = last_audit();
  EXPECT_EQ(a["action"], "Filled cells");
  // The detail counts what was asked for and not what changed: five row ids, with 3 given twice
  // and 9 not in the table, and two columns, though c already held its text.
  EXPECT_EQ(a["detail"], "2 column(s), 5 row(s)");
  // The fill wrote over the x in row 3, yet unlike set_cells it puts nothing in the bin.
  EXPECT_EQ(sql("SELECT count(*) FROM __recovery").i64(0, 0), 0);

  // Two columns that change give one batch: undo takes both back, undo_step one.
  fill(Json::array({1, 2}), Json::array({Json::array({0, "z"}), Json::array({2, "q"})}));
  EXPECT_EQ(column(id, "a"), (std::vector<std::string>{"z", "z", "3"}));
  // Takes back the last step of the batch alone, the one for column c. Column a keeps its new
  // texts until the undo below takes the rest of the batch.
  call("undo_step", {{"id", id}});
  EXPECT_EQ(column(id, "c"), (std::vector<std::string>{"k", "k", "k"}));
  EXPECT_EQ(column(id, "a"), (std::vector<std::string>{"z", "z", "3"}));
  call("undo", {{"id", id}});
  EXPECT_EQ(column(id, "a"), (std::vector<std::string>{"1", "2", "3"}));
  call("undo", {{"id", id}});
  EXPECT_EQ(column(id, "b"), (std::vector<std::string>{"", "", "x"}));
  // Redo goes forward in the reverse order of the undos: the first fill, then column a, then
  // column c, which became a step of its own when undo_step took it back.
  call("redo", {{"id", id}});
  EXPECT_EQ(column(id, "b"), (std::vector<std::string>{"5", "5", "5"}));
  call("redo", {{"id", id}});
  EXPECT_EQ(column(id, "a"), (std::vector<std::string>{"z", "z", "3"}));
  EXPECT_EQ(column(id, "c"), (std::vector<std::string>{"k", "k", "k"}));  // the batch held only column a now
  call("redo", {{"id", id}});
  EXPECT_EQ(column(id, "c"), (std::vector<std::string>{"q", "q", "k"}));

  int64_t audits = audit_count();
  // With no rows to fill, the call succeeds but leaves no audit entry.
  fill(Json::array(), Json::array({Json::array({0, "z"})}));
  EXPECT_EQ(audit_count(), audits);
}

TEST_F(CellEdits, SensitiveColumnsAreMaskedInTheLog) {
  // Spaces at the ends are trimmed first, and a text of nothing but spaces gives an empty one.
  // Over four characters, the last four show behind the dots; with four or fewer, nothing shows,
  // since the tail would be the whole text. The accented case shows that characters are counted,
  // not bytes.
  struct Mask {
    const char* in;
    const char* out;
  } masks[] = {{"Springfield", "\u2022\u2022\u2022\u2022 ield"}, {"12345", "\u2022\u2022\u2022\u2022 2345"},
      {"1234", "\u2022\u2022\u2022\u2022"}, {"ab", "\u2022\u2022\u2022\u2022"}, {"   ", ""},
      {" caf\u00e9 cr\u00e8me ", "\u2022\u2022\u2022\u2022 r\u00e8me"}};
  for (const auto& m : masks) EXPECT_EQ(db::mask_sensitive(m.in), m.out) << m.in;

  std::string id = table("Staff", {"name", "ssn"}, {{"Ann", "123-45-6789"}, {"Bob", ""}});
  // Marks the column by table and column name, before any edit is made, because the entries are
  // masked in the stored log itself, as the queries at the end check.
  db()->set_kv("fields", R"({"defs":[{"table":"Staff","column":"ssn","kind":"sensitive"}]})");

  call("set_cells", set_req(id, Json::array({edit(1, 1, "987-65-4321")})));
  Json a = last_audit();
  EXPECT_EQ(a["detail"], "ssn: \"\u2022\u2022\u2022\u2022 6789\" \u2192 \"\u2022\u2022\u2022\u2022 4321\"");
  EXPECT_EQ(a["changes"][0]["before"], "\u2022\u2022\u2022\u2022 6789");

  // One request over a plain and a marked column: the name stands in clear while the other value
  // is masked.
  call("set_cells", set_req(id, Json::array({edit(1, 0, "Anna"), edit(2, 1, "555-12-0000")})));
  a = last_audit();
  EXPECT_EQ(a["detail"], "1 filled \u00b7 1 changed");  // quotes no value, so it stands
  EXPECT_EQ(a["changes"][0]["after"], "Anna");
  EXPECT_EQ(a["changes"][1]["after"], "\u2022\u2022\u2022\u2022 0000");

  call("update_cell", {{"req", {{"id", id}, {"rid", 2}, {"col", 1}, {"value", "x"}}}});
  a = last_audit();
  // The new text is a single character, so its mask is the dots with no tail.
  EXPECT_EQ(a["detail"], "ssn: \"\u2022\u2022\u2022\u2022 0000\" \u2192 \"\u2022\u2022\u2022\u2022\"");
  // The values themselves are stored unmasked, so the recovery bin gives them back.
  EXPECT_EQ(column(id, "ssn"), (std::vector<std::string>{"987-65-4321", "x"}));
  // No detail may hold these digits without the dots, and the next check looks for the leading
  // digits in the stored changes, where a mask would have hidden them.
  EXPECT_EQ(sql("SELECT count(*) FROM __audit WHERE detail LIKE '%6789%' AND detail NOT LIKE '%\u2022%'").i64(0, 0), 0);
  EXPECT_EQ(sql("SELECT count(*) FROM __audit WHERE changes LIKE '%123-45%'").i64(0, 0), 0);
}

}  // namespace
}  // namespace edit_test
