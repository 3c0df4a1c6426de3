// Automatic fields: running numbers read and written, fills on new and changed rows, backfill on retype.
#include "fields/auto_fields.hpp"

#include <regex>

#include "fields_fixture.hpp"

using namespace fields_test;

namespace {

// Keys in extra are written last, so one that repeats table, column or kind replaces the value set
// here.
Json def(const std::string& table, const std::string& column, const std::string& kind, Json extra = Json::object()) {
  Json j = {{"table", table}, {"column", column}, {"kind", kind}};
  for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
  return j;
}

// A nullptr entry becomes nullopt, which stands for SQL NULL, while "" stays an empty string; the
// tests rely on telling the two apart.
std::vector<Cell> cells(std::initializer_list<const char*> v) {
  std::vector<Cell> out;
  for (auto s : v) out.push_back(s ? Cell(s) : std::nullopt);
  return out;
}

// An inserted row, as the editing paths hand it to the automatic fields.
int64_t insert_row(Workspace& w, const std::string& table, size_t ncols) {
  // dataset() takes and releases the lock by itself, so it runs before this function takes its
  // own.
  auto& d = w.dataset(table);
  auto db = w.db();
  // coalesce makes the first id 1 on an empty table. When the highest row has been deleted, its id
  // is handed out again.
  int64_t rid = db->conn->query("SELECT coalesce(max(__rid), 0) + 1 FROM " + db::qident(d.tbl)).i64(0, 0);
  std::string sql = "INSERT INTO " + db::qident(d.tbl) + " VALUES (" + std::to_string(rid) + ", " + std::to_string(rid);
  // The INSERT names no columns, so ncols has to match the table's own column count. The text
  // 'copied' shows afterwards which cells the fill cleared and which it left alone.
  for (size_t i = 0; i < ncols; ++i) sql += ", 'copied'";
  db->conn->exec(sql + ")");
  return rid;
}

void fill(
    Workspace& w, const std::string& table, const std::vector<int64_t>& changed, const std::vector<int64_t>& added) {
  // The position is looked up before the lock is taken. Both lists hold __rid values, with changed
  // rows first and new rows second.
  size_t pos = w.pos(table);
  w.db()->auto_fill(pos, changed, added);
}

TEST(AutoNum, ReadsCellsAsRunningNumbers) {
  struct Case {
    const char* cell;
    const char* prefix;
    std::optional<int64_t> want;
  };
  for (const auto& c : std::vector<Case>{{"INV-0042", "INV-", 42}, {"  42 ", "INV-", 42}, {"\u00a042", "", 42},
           {"INV-", "INV-", std::nullopt}, {"inv-42", "INV-", std::nullopt}, {"INV-4 2", "INV-", std::nullopt},
           {"-5", "", std::nullopt}, {"", "", std::nullopt}, {"9223372036854775807", "", INT64_MAX},
           {"9223372036854775808", "", std::nullopt}})
    EXPECT_EQ(db::auto_num(c.cell, c.prefix), c.want) << c.cell;

  db::FieldDef d;
  // The pad is a minimum width: 12345 with pad 4 keeps its five digits. A pad of 15 yields twelve
  // digits, so the width stops at 12, and a negative pad counts as none.
  for (auto [pad, n, want] : std::vector<std::tuple<int64_t, int64_t, const char*>>{
           {0, 7, "7"}, {3, 7, "007"}, {15, 7, "000000000007"}, {-2, 7, "7"}, {4, 12345, "12345"}}) {
    d.pad = pad;
    EXPECT_EQ(db::running_number(d, n), want);
  }
  d.prefix = "INV-";
  d.pad = 4;
  EXPECT_EQ(db::running_number(d, 7), "INV-0007");
  // Seconds before 1970 are held at the epoch.
  EXPECT_EQ(db::utc_stamp(-5), "1970-01-01T00:00:00Z");
  EXPECT_EQ(db::utc_stamp(1797239103), "2026-12-14T09:05:03Z");
}

TEST(AutoFill, AutonumberFillsBlankOddAndRepeatedCells) {
  Workspace w;
  w.table(
      "T", {"n", "v"}, {cells({"1", "a"}), cells({"2", "b"}), cells({"2", "c"}), cells({"", "d"}), cells({"x", "e"})});
  w.ok("field_set", {{"def", def("T", "n", "autonumber", {{"pad", 3}})}});
  // Rows 1 and 2 keep their numbers as typed, without padding. Row 3 repeats 2, row 4 is blank and
  // row 5 is no number, so they get 3, 4 and 5 in row order, counted on from the highest number
  // present.
  fill(w, "T", {1}, {});
  EXPECT_EQ(w.column("T", "n"), cells({"1", "2", "003", "004", "005"}));
  // The highest number handed out is kept as a bare number, without prefix or padding.
  EXPECT_EQ(w.kv("autonumber_hi/T/n"), "5");

  // A new row is cleared and numbered above everything handed out, even
  // after the highest row is gone.
  w.sql("DELETE FROM " + db::qident(w.dataset("T").tbl) + " WHERE __rid = 5");
  // With row 5 gone the highest cell is 004 and the new row is given __rid 5 again. The stored
  // mark of 5 is what makes the next number 006 and not a second 005.
  int64_t rid = insert_row(w, "T", 2);
  fill(w, "T", {}, {rid});
  EXPECT_EQ(w.column("T", "n").back(), "006");
  EXPECT_EQ(w.kv("autonumber_hi/T/n"), "6");
}

TEST(AutoFill, MarkAndPrefixRules) {
  Workspace w;
  w.table("A", {"n"}, {cells({"1"}), cells({""})});
  w.ok("field_set", {{"def", def("A", "n", "autonumber")}});
  // A mark ahead of the cells wins: the highest cell is 1, yet the blank gets 8.
  w.set_kv("autonumber_hi/A/n", "7");
  fill(w, "A", {}, {});
  EXPECT_EQ(w.column("A", "n"), cells({"1", "8"}));
  EXPECT_EQ(w.kv("autonumber_hi/A/n"), "8");

  w.table("B", {"n"}, {cells({"12"}), cells({"INV-12"}), cells({""})});
  w.ok("field_set", {{"def", def("B", "n", "autonumber", {{"prefix", "INV-"}})}});
  // A bare 12 and INV-12 read as the same number, so the second counts as a repeat and becomes
  // INV-13. The blank follows with INV-14, and the first 12 is not rewritten to carry the prefix.
  fill(w, "B", {}, {});
  EXPECT_EQ(w.column("B", "n"), cells({"12", "INV-13", "INV-14"}));

  // Distinct non-numbers with no blank: the check query finds nothing to do.
  w.table("C", {"n"}, {cells({"a"}), cells({"b"}), cells({"3"})});
  w.ok("field_set", {{"def", def("C", "n", "autonumber")}});
  fill(w, "C", {}, {});
  EXPECT_EQ(w.column("C", "n"), cells({"a", "b", "3"}));
}

TEST(AutoFill, LargestNumberDoesNotWrap) {
  Workspace w;
  // One number is left below the limit. The first blank takes it, the second stays blank, and the
  // mark rests at INT64_MAX.
  w.table("T", {"n"}, {cells({"9223372036854775806"}), cells({""}), cells({""})});
  w.ok("field_set", {{"def", def("T", "n", "autonumber")}});
  fill(w, "T", {}, {});
  EXPECT_EQ(w.column("T", "n"), cells({"9223372036854775806", "9223372036854775807", ""}));
  EXPECT_EQ(w.kv("autonumber_hi/T/n"), "9223372036854775807");
}

TEST(AutoFill, StampsAndNamesOnNewAndChangedRows) {
  Workspace w;
  w.table("T", {"made", "by", "changed", "who", "plain"},
      {cells({"old", "Ann", "old", "Ann", ""}), cells({"old", "Ann", "old", "Ann", ""}),
          cells({"", nullptr, "", "", ""})});
  for (auto [col, kind] : std::vector<std::pair<const char*, const char*>>{
           {"made", "created_on"}, {"by", "created_by"}, {"changed", "changed_on"}, {"who", "changed_by"}})
    w.ok("field_set", {{"def", def("T", col, kind)}});
  w.ok("field_set", {{"def", def("T", "gone", "created_on")}});  // no such column: skipped

  int64_t added = insert_row(w, "T", 5);
  // Row 2 is passed as changed and the inserted row, __rid 4, as new. Rows 1 and 3 are in neither
  // list, so what happens to them depends on their cells alone.
  fill(w, "T", {2}, {added});
  const std::regex stamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
  auto made = w.column("T", "made"), by = w.column("T", "by"), changed = w.column("T", "changed"),
       who = w.column("T", "who");
  // Row 1 untouched; row 2 changed; row 3 only blank; row 4 new.
  EXPECT_EQ(made[0], "old");
  EXPECT_EQ(made[1], "old");
  EXPECT_TRUE(std::regex_match(*made[2], stamp)) << *made[2];
  EXPECT_TRUE(std::regex_match(*made[3], stamp));
  // Row 3 held NULL here and is filled just as a blank would be. Row 2 keeps Ann, because a change
  // does not touch who created the row.
  EXPECT_EQ(by, cells({"Ann", "Ann", "You", "You"}));
  EXPECT_EQ(changed[0], "old");
  EXPECT_TRUE(std::regex_match(*changed[1], stamp));
  // Unlike the creator, this name is replaced on the changed row even though it was already
  // filled.
  EXPECT_EQ(who, cells({"Ann", "You", "You", "You"}));
  EXPECT_EQ(made[3], changed[1]) << "one clock reading per call";
  // A column with no automatic kind keeps the value the insert gave it.
  EXPECT_EQ(w.column("T", "plain").back(), "copied");
}

TEST(AutoBackfill, RetypeFillsTheBlanksThatWereThere) {
  Workspace w;
  w.table("T", {"made", "by", "n", "text"},
      {cells({"", "", "5", "x"}), cells({"2024-01-01T00:00:00Z", "Ann", "", "y"}), cells({nullptr, nullptr, "5", ""})});
  w.ok("field_set", {{"def", {{"table", "T"}, {"column", "made"}, {"mine", true}}}});
  w.ok("field_retype", {{"def", def("T", "made", "created_on")}});
  const std::string today = db::now_stamp().substr(0, 10);
  // Blank and NULL cells of rows that already existed get the word "before" and the day of the
  // retype, not a full stamp. The cell that had a value keeps it.
  EXPECT_EQ(
      w.column("T", "made"), cells({("before " + today).c_str(), "2024-01-01T00:00:00Z", ("before " + today).c_str()}));
  w.ok("field_retype", {{"def", def("T", "by", "created_by")}});
  // For names, the blanks become a dash instead of the current user.
  EXPECT_EQ(w.column("T", "by"), cells({"—", "Ann", "—"}));
  w.ok("field_retype", {{"def", def("T", "n", "autonumber", {{"prefix", "N"}, {"pad", 2}})}});
  // Blanks and repeats share one count in row order: the first 5 stays, the blank in row 2 becomes
  // N06 and the second 5 in row 3 becomes N07.
  EXPECT_EQ(w.column("T", "n"), cells({"5", "N06", "N07"}));
  // A retype to a plain kind touches no cell.
  w.ok("field_retype", {{"def", def("T", "text", "number")}});
  EXPECT_EQ(w.column("T", "text"), cells({"x", "y", ""}));
  EXPECT_EQ(w.err("field_retype", {{"def", def("Nope", "a", "created_on")}}), "“Nope” isn't open in this workspace.");
  std::string msg;
  {
    // The inner block ends the lock before the message is checked. By now the column has the plain
    // kind number, which auto_backfill refuses with a UserError.
    auto db = w.db();
    try {
      db->auto_backfill("T", "text");
    } catch (const kelvra::UserError& e) {
      msg = e.what();
    }
  }
  EXPECT_EQ(msg, "That column isn't one Kelvra fills in.");
}

}  // namespace
