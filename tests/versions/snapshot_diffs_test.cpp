// Snapshot diffs: statuses and risk reasons, one table's row review, a pull's effect, and the texts read without the engine.
#include <gtest/gtest.h>
#include <strings.h>

#include <random>
#include <regex>

#include "db/db_inner.hpp"
#include "util/error.hpp"
#include "versions/snapshot_diffs.hpp"
#include "versions/work_tables.hpp"
#include "versions/work_text.hpp"

namespace {

using kelvra::Json;

// A snapshot of one table per (name, columns, csv), files named by position.
db::sync::Snapshot snap(const std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>& tables,
    const std::string& extra = "") {
  // The manifest and the files are tied together by name: the first table's csv is stored as
  // t0.csv, and its manifest entry points there.
  db::sync::Snapshot s;
  Json list = Json::array();
  for (size_t i = 0; i < tables.size(); ++i) {
    // The columns go into the manifest and the csv is stored untouched. They are not compared
    // here, so a test can make them disagree on purpose.
    const auto& [name, cols, csv] = tables[i];
    Json c = Json::array();
    for (const auto& n : cols) c.push_back({{"name", n}, {"type", "text"}, {"tag", nullptr}});
    const std::string file = "t" + std::to_string(i) + ".csv";
    list.push_back({{"name", name}, {"file", file}, {"columns", c}});
    s.files[file] = csv;
  }
  Json m = {{"tables", list}};
  // Merges at the top level, so extra settings land beside the table list. A key named tables in
  // them would replace that list.
  if (!extra.empty()) m.update(Json::parse(extra));
  s.manifest = m.dump();
  return s;
}

// Both ends are included. The header is five characters long, which is why callers cut it with
// substr(5) when they join a second run of rows to a first.
std::string rows(int from, int to, const std::string& v = "x") {
  std::string out = "id,v\n";
  for (int i = from; i <= to; ++i) out += std::to_string(i) + "," + v + "\n";
  return out;
}

const std::vector<std::string> kCols = {"id", "v"};

TEST(SnapshotDiff, StatusesAndReasons) {
  // One workspace serves the whole test, so work tables left by any of the diffs below would show
  // up in the count at its end.
  db::DbInner ws = db::DbInner::open_mem();
  auto same =
      db::diff_snapshots(ws, snap({{"Sales", kCols, rows(1, 3)}}), snap({{"Sales", kCols, "id,v\n3,x\n1,x\n2,x\n"}}));
  EXPECT_EQ(Json(same), Json::parse(R"({"tables":[{"name":"Sales","status":"same","added":0,"modified":0,"removed":0,
      "structural":false}],"level":"low","reasons":[]})"))
      << "rows are matched by key, not position";

  auto moved = db::diff_snapshots(ws, snap({{"Sales", kCols, rows(1, 3)}, {"Old", kCols, rows(1, 1)}}),
      snap({{"Sales", kCols, rows(1, 3)}, {"New", kCols, rows(1, 1)}}));
  // The head's tables come first and those found only in the base follow, which gives Sales, New,
  // Old.
  ASSERT_EQ(moved.tables.size(), 3u);
  EXPECT_EQ(moved.tables[1].status, "added");
  EXPECT_TRUE(moved.tables[1].structural);
  EXPECT_EQ(moved.tables[2].status, "removed");
  // The added table is structural too, but only the removal is given as a reason.
  EXPECT_EQ(moved.reasons, (std::vector<std::string>{"table \u201cOld\u201d removed"}));
  EXPECT_EQ(moved.level, "risky");

  // The pairs sit on both sides of the limits. Removing 25 rows gives no reason and removing 26
  // does. Six changed rows out of 49 give none, while six out of 50 are reported as 12%, so the
  // share only counts from 50 rows on. That is also why 30 changed rows out of 30 bring no
  // percentage. In the last pair each of the 60 base rows is either removed or changed, hence
  // 100%.
  struct Case {
    std::string base, head;
    std::vector<std::string> reasons;
  } cases[] = {
      {rows(1, 40), rows(26, 40), {}},
      {rows(1, 40), rows(27, 40), {"Sales: 26 rows removed"}},
      {rows(1, 49), rows(1, 43) + rows(44, 49, "y").substr(5), {}},
      {rows(1, 50), rows(1, 44) + rows(45, 50, "y").substr(5), {"Sales: 12% of rows changed"}},
      {rows(1, 30), rows(1, 30, "y"), {"Sales: 30 rows changed"}},
      {rows(1, 60), rows(31, 60, "y"),
          {"Sales: 30 rows removed", "Sales: 30 rows changed", "Sales: 100% of rows changed"}},
  };
  for (const auto& c : cases) {
    auto d = db::diff_snapshots(ws, snap({{"Sales", kCols, c.base}}), snap({{"Sales", kCols, c.head}}));
    EXPECT_EQ(d.reasons, c.reasons) << c.base.size() << "/" << c.head.size();
  }

  // The key column has a new name but the same values. The rows are still matched, so none counts
  // as added and only the column change is reported.
  auto renamed = db::diff_snapshots(
      ws, snap({{"Sales", kCols, rows(1, 3)}}), snap({{"Sales", {"key", "v"}, "key,v\n1,x\n2,x\n3,x\n"}}));
  EXPECT_EQ(Json(renamed.tables[0])["added"], 0);
  EXPECT_TRUE(renamed.tables[0].structural);
  EXPECT_EQ(renamed.reasons, (std::vector<std::string>{"Sales: columns changed"}));

  // Guards both columns of Sales, yet the added row below is reported for id alone.
  const std::string guard = R"({"guarded":{"columns":{"Sales":["id","v"]}}})";
  auto guarded =
      db::diff_snapshots(ws, snap({{"Sales", kCols, rows(1, 3)}}, guard), snap({{"Sales", kCols, rows(1, 4)}}, guard));
  EXPECT_EQ(guarded.reasons, (std::vector<std::string>{"Sales: \u201cid\u201d changed"}))
      << "one added row changes the key";

  // Key 1 is on both sides and key 2 is new. The rows without a key enter neither the added nor
  // the removed count.
  auto blank_key = db::diff_snapshots(
      ws, snap({{"Sales", kCols, "id,v\n,x\n1,x\n"}}), snap({{"Sales", kCols, "id,v\n1,x\n2,x\n,y\n"}}));
  EXPECT_EQ(blank_key.tables[0].added, 1u) << "a NULL key in the base stops nothing; an empty head key is not counted";
  EXPECT_EQ(blank_key.tables[0].removed, 0u);

  auto left = ws.c().query(
      "SELECT count(*) FROM information_schema.tables WHERE table_name LIKE 'tmpdiff%'", std::vector<duck::Bind>{});
  EXPECT_EQ(left.i64(0, 0), 0) << "work tables are dropped";
}

TEST(SnapshotDiff, ReviewOfOneTable) {
  db::DbInner ws = db::DbInner::open_mem();
  // Key 2 changes from b to B, key 9 goes, and keys 3 to 5 are new. The cap of 1 shortens the
  // added list to its first row while its total stays 3.
  auto r = db::table_review_rows(ws, "id,v\n1,a\n2,b\n9,z\n", "id,v\n1,a\n2,B\n3,c\n4,d\n5,e\n", kCols, 1);
  EXPECT_EQ(r.key, "id");
  EXPECT_EQ(r.added_total, 3u);
  EXPECT_EQ(r.added, (std::vector<std::vector<std::string>>{{"3", "c"}}));
  EXPECT_EQ(r.removed_total, 1u);
  EXPECT_EQ(r.removed, (std::vector<std::vector<std::string>>{{"9", "z"}}));
  EXPECT_EQ(r.changed_total, 1u);
  ASSERT_EQ(r.changed.size(), 1u);
  EXPECT_EQ(Json(r.changed[0]), Json::parse(R"({"key":"2","cells":[{"col":"v","old":"b","new":"B"}]})"));
  EXPECT_EQ(r.sample, 1u);

  // A base of blanks counts as no base, so there is no key to match on. The column names passed in
  // are not used, because the head itself could be read.
  auto fresh = db::table_review_rows(ws, "  \n", "id,v\n1,a\n", {"ignored"}, 10);
  EXPECT_EQ(fresh.key, "");
  EXPECT_EQ(fresh.added_columns, kCols) << "the loaded head's columns";
  EXPECT_EQ(fresh.added_total, 1u);
  EXPECT_TRUE(fresh.removed_columns.empty());

  auto gone = db::table_review_rows(ws, "id,v\n1,a\n", "", kCols, 10);
  EXPECT_EQ(gone.removed_total, 1u);
  EXPECT_EQ(gone.added_columns, kCols) << "no head: the caller's columns";
  // Counts after all three reviews, including the two with one side missing.
  auto left = ws.c().query(
      "SELECT count(*) FROM information_schema.tables WHERE table_name LIKE 'tmprev%'", std::vector<duck::Bind>{});
  EXPECT_EQ(left.i64(0, 0), 0);
}

TEST(SnapshotDiff, PullPreviewCountsWhatAPullWouldDo) {
  db::DbInner ws = db::DbInner::open_mem();
  std::vector<std::vector<std::string>> ten(10, {"r"});
  ws.create_table_from("Sales", {"a"}, ten);
  ws.create_table_from("Small", {"a"}, {{"r"}});
  // This table is not in the manifest, so a pull would remove it with its two rows.
  ws.create_table_from("Local", {"a"}, {{"r"}, {"s"}});
  const std::string m = R"({"tables":[{"name":"Sales","file":"s.csv"},{"name":"Small","file":"m.csv"},
      {"name":"New","file":"n.csv"},{"name":"Blank","file":"b.csv"}]})";
  // The quoted value in m.csv spans two lines, so that file has two rows and not three. A file of
  // blanks counts as zero rows.
  auto p = db::pull_preview(
      ws, m, {{"s.csv", "a\n1\n2\n3\n4\n"}, {"m.csv", "a\n1\n\"2\n3\"\n"}, {"n.csv", "a\n1\n"}, {"b.csv", " \n"}});
  // The rows removed are six from Sales and two from Local. The row gained by Small is not set
  // against them, so 8 is more than the difference between the totals 13 and 7.
  EXPECT_EQ(Json(p), Json::parse(R"({"tables":[
      {"name":"Sales","status":"changed","rows_before":10,"rows_after":4},
      {"name":"Small","status":"changed","rows_before":1,"rows_after":2},
      {"name":"New","status":"added","rows_before":0,"rows_after":1},
      {"name":"Blank","status":"added","rows_before":0,"rows_after":0},
      {"name":"Local","status":"removed","rows_before":2,"rows_after":0}],
      "total_before":13,"total_after":7,"rows_removed":8,"tables_removed":1})"));
  try {
    db::pull_preview(ws, "{x", {});
    // Reached only if the broken manifest raises no error. An exception of another type is not
    // caught here and fails the test too.
    ADD_FAILURE();
  } catch (const kelvra::UserError& e) {
    // Checks for the prefix only and leaves the rest of the message open.
    EXPECT_EQ(std::string(e.what()).rfind("bad manifest: ", 0), 0u);
  }
}

TEST(WorkText, TakesOurOwnTextsAndLeavesTheRestToTheEngine) {
  // The flag says whether the quick reader takes the text. Refusing one only hands it to the
  // engine, but taking one that the engine reads differently would give a different answer, so
  // doubtful texts are marked false. A single value of 1 MiB is refused as well. The text with a
  // NUL is given its length of 11, or it would end at that byte.
  struct Case {
    std::string text;
    bool read;
  } cases[] = {
      {"id,v\n1,a\n2,\"b,c\"\n3,\"say \"\"hi\"\"\"\n4,\"two\nlines\"\n", true},
      {"id,v\r\n1,a\r\n2,b", true},
      {"id,v\n1\n,\n\"\"\n", true},
      {"id x,é\n 1 ,\t2\n", true},
      {"id,v\n1,x#y\n", true},
      {" \r\n\t", true},
      {"id,v\n1,2,3\n", false},       // the engine adds a column
      {"id,v\n1,2\n\n3,4\n", false},  // blank lines are skipped
      {"id,v\n#1,2\n", false},        // a comment, once guessed, cuts values too
      {"#id,v\n1,2\n", false},
      {"id,v\n1,2\r3,4\n", false},  // a lone CR ends a line
      {"id,v\r\n1,2\n", false},     // mixed line ends are refused
      {"id,v\nx\"y,2\n", false},    // a stray quote is text
      {"id,v\n\"x\"y,2\n", false},
      {"id,v\n\"x\" ,2\n", false},
      {"id,v\n\"x,2\n", false},
      {"id,v\n\xff,2\n", false},  // not UTF-8
      {"\xEF\xBB\xBFid,v\n1,2\n", false},
      {std::string("id,v\n1\0x,2\n", 11), false},
      {"id,,v\n1,2,3\n", false},  // header names the engine makes up, trims or renames
      {" id,v\n1,2\n", false},
      {"id,v\xC2\xA0\n1,2\n", false},
      {"id,v,V\n1,2,3\n", false},
      {"rowid,v\n1,2\n", false},
      {"id,__RID\n1,2\n", false},
      {"id,v\n1," + std::string(1 << 20, 'x') + "\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(db::WorkText::read(c.text).has_value(), c.read) << Json(c.text).dump();

  // The first data row is short and the header holds doubled quotes, which covers filling in and
  // unquoting in one text.
  const auto t = db::WorkText::read("id,\"say \"\"v\"\"\"\n1\n2,\"a\"\"b\"\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->names(), (std::vector<std::string>{"id", "say \"v\""}));
  EXPECT_EQ(t->rows(), 2u);
  // The row has no second value, and the missing one reads as empty.
  EXPECT_EQ(t->at(0, 1), "");
  EXPECT_EQ(t->at(1, 1), "a\"b");
  EXPECT_EQ(t->column("SAY \"V\""), 1);
  // Case is ignored for plain letters, but an accented letter is not taken for its base letter. A
  // name that is not found gives -1.
  EXPECT_EQ(t->column("ÌD"), -1);
}

// Small random tables with repeated and blank keys, quotes, CR LF, short rows,
// renamed, reordered, added and removed columns, and now and then a text only
// the engine reads the way it does.
struct Gen {
  // Each value depends on all draws before it. Adding or moving a draw changes the tables of every
  // round, so a failing round number only repeats with the same generator code.
  std::mt19937 rng;
  explicit Gen(unsigned seed) : rng(seed) {}
  // Gives 0 to n - 1. With n of zero the subtraction wraps round to a huge range, so callers make
  // sure there is something to pick from.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
  // The draw runs from 0 to 99, so chance(3) holds for 0, 1 and 2.
  bool chance(int pct) { return pick(100) < static_cast<size_t>(pct); }

  // The list is short on purpose of the comparison: few distinct values make repeated keys common,
  // and the empty one is listed twice to come up more often.
  std::string cell() {
    static const char* values[] = {"", "", "1", "2", "3", "4", "a", "b", "A", " ", "a,b", "q\"t", "x\ny", "h#", "é"};
    return values[pick(std::size(values))];
  }
  // Quotes a value only if it holds a comma, a quote or a line end, and doubles the quotes inside,
  // so q"t is written as "q""t".
  static std::string field(const std::string& v) {
    if (v.find_first_of(",\"\r\n") == std::string::npos) return v;
    std::string out = "\"";
    for (char c : v) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
  }
  std::vector<std::string> columns() {
    static const char* names[] = {"id", "v", "w", "x", "ID", "key", "Note"};
    std::vector<std::string> out;
    // At most four names are wanted and the list has six that differ beyond case, so the loop
    // below can always finish.
    const size_t n = 1 + pick(4);
    while (out.size() < n) {
      std::string c = names[pick(std::size(names))];
      bool dup = false;
      for (const auto& o : out) dup |= o.size() == c.size() && strcasecmp(o.c_str(), c.c_str()) == 0;
      // Now and then lets a repeated name through, with ID and id counting as the same, to get
      // headers the quick reader refuses.
      if (!dup || chance(3)) out.push_back(c);
    }
    return out;
  }
  std::string text(const std::vector<std::string>& cols, size_t rows) {
    // Chosen once for the whole text, because mixed line ends are refused. Stray CRs are added
    // separately below.
    const std::string end = chance(20) ? "\r\n" : "\n";
    std::string out;
    for (size_t i = 0; i < cols.size(); ++i) out += (i ? "," : "") + field(cols[i]);
    out += end;
    for (size_t r = 0; r < rows; ++r) {
      size_t width = cols.size();
      // Makes a short row of at least one value. The next line may add one value, which can take a
      // row past the header.
      if (chance(8)) width = pick(cols.size()) + 1;
      if (chance(2)) ++width;
      std::string line;
      for (size_t c = 0; c < width; ++c) line += (c ? "," : "") + field(cell());
      // A single empty value would give a blank line, which the engine skips. Writing it as a pair
      // of quotes keeps the row, and one time in ten the blank line stays.
      if (line.empty() && !chance(10)) line = "\"\"";
      out += line + (chance(2) ? "\r" : "") + end;
    }
    // Removes one character only, so a text with CR LF ends in a lone CR. The header line has been
    // written, so there is a character to remove.
    if (chance(5)) out.pop_back();
    // The added one lets the quote also land after the last character.
    if (chance(3)) out.insert(pick(out.size() + 1), "\"");
    if (chance(3)) out += "#h\n";
    if (chance(2)) return chance(50) ? "" : " \n";
    return out;
  }
  // A manifest column list: the text's own, or one changed the way a review can.
  std::vector<std::string> manifest_columns(std::vector<std::string> cols) {
    // Works on its own copy of the list. The changes can add up, and the last one may give two
    // columns the same name.
    if (chance(10) && !cols.empty()) cols[0] = "renamed";
    if (chance(10) && cols.size() > 1) std::swap(cols[0], cols[1]);
    if (chance(10)) cols.push_back("extra");
    if (chance(10) && !cols.empty()) cols.pop_back();
    if (chance(5) && !cols.empty()) cols[pick(cols.size())] = "v";
    return cols;
  }
};

// Turns a result or an error into text, so two ways of computing an answer can be compared even
// when both fail. They then have to fail with the same message, apart from file names.
template <class F>
std::string answer(F&& f) {
  try {
    return Json(f()).dump();
  } catch (const std::exception& e) {
    // Temporary file names differ from one load to the next.
    static const std::regex tmp("kelvra-[A-Za-z0-9]+/vx_[a-z]+_[0-9]+_[a-z_]*[0-9]+(\\.csv)?");
    return "error: " + std::regex_replace(e.what(), tmp, "FILE");
  }
}

TEST(WorkText, AnswersAsTheEngineDoes) {
  db::DbInner ws = db::DbInner::open_mem();
  ws.c().exec("SET threads = 1");  // small tables: one thread reads them either way, without waking the others
  size_t quick = 0;
  const unsigned rounds = 120;
  for (unsigned round = 0; round < rounds; ++round) {
    // The round is the seed, so the round number in a failure message is enough to build the same
    // tables again.
    Gen g(round);
    // Rounds 39, 79 and 119 get 3000 to 4999 rows, and the others at most 11.
    const size_t rows = round % 40 == 39 ? 3000 + g.pick(2000) : g.pick(12);
    const auto base_cols = g.columns();
    auto head_cols = g.chance(70) ? base_cols : g.columns();
    const std::string base_text = g.text(base_cols, rows);
    const std::string head_text = g.text(head_cols, g.chance(20) ? g.pick(12) : rows);
    // Adds one only if both texts are read without the engine. The total is checked after the
    // loop.
    quick += db::WorkText::read(base_text) && db::WorkText::read(head_text);
    const auto base_manifest = g.manifest_columns(base_cols), head_manifest = g.manifest_columns(head_cols);
    Json guarded = Json::object();
    // The second guarded name is fixed and may not exist in the table, so that case is compared
    // too.
    if (g.chance(30) && !head_manifest.empty()) guarded["T"] = {head_manifest[g.pick(head_manifest.size())], "w"};
    const std::string guarded_extra = guarded.empty() ? "" : Json{{"guarded", {{"columns", guarded}}}}.dump();
    // Gone is only in the base and New only in the head, so each round also has a removed and an
    // added table. The guard is set on the base alone.
    const auto base = snap({{"T", base_manifest, base_text}, {"Gone", {"a"}, "a\n1\n"}}, guarded_extra);
    const auto head = snap({{"T", head_manifest, head_text}, {"New", {"a"}, "a\n1\n"}});
    // The form without a workspace is held against the one that works on the engine's connection.
    ASSERT_EQ(answer([&] { return db::diff_snapshots(base, head); }), answer([&] {
      return db::diff_snapshots_by_engine(ws.c(), base, head);
    })) << "round "
        << round << "\n"
        << Json(base_text).dump() << "\n"
        << Json(head_text).dump();
    // The engine's first row under a cap of one is the first of its thousand.
    std::string by_engine =
        answer([&] { return db::review_by_engine(ws.c(), base_text, head_text, head_manifest, 1000); });
    ASSERT_EQ(answer([&] { return db::table_review_rows(base_text, head_text, head_manifest, 1000); }), by_engine)
        << "round " << round << "\n"
        << Json(base_text).dump() << "\n"
        << Json(head_text).dump();
    // An error has no lists to shorten, so the check with a cap of one is left out for it.
    if (by_engine.rfind("error", 0) != 0) {
      Json first = Json::parse(by_engine);
      // Builds the answer expected under a cap of one from the long one. The totals stay as they
      // are, since a cap must not change them.
      for (const char* list : {"added", "removed", "changed"})
        if (first[list].size() > 1) first[list] = Json::array({first[list][0]});
      first["sample"] = 1;
      ASSERT_EQ(answer([&] { return db::table_review_rows(base_text, head_text, head_manifest, 1); }), first.dump())
          << "round " << round;
    }
    if (!db::blank_text(head_text)) {
      const auto read = db::WorkText::read(head_text);
      if (read) {
        // Done only for texts the quick reader takes; a refused one has no row count to compare.
        ASSERT_EQ(read->rows(), db::rows_by_engine(ws.c(), head_text)) << Json(head_text).dump();
      }
    }
  }
  // At least 41 of the 120 rounds must take the quick path. A reader that refused everything would
  // otherwise pass the comparisons above without being tested.
  EXPECT_GT(quick, rounds / 3) << "most rounds read both texts without the engine";
}

// 200,000 rows: read in place this takes well under a second; through the
// engine's work tables, many.
TEST(WorkText, TwoHundredThousandRows) {
  std::string base = "id,v,w\n", head = "id,v,w\n";
  for (int i = 0; i < 200000; ++i) {
    const std::string row = std::to_string(i) + ",v" + std::to_string(i) + ",w\n";
    base += row;
    // Leaves out 13, 213 and so on, 1000 rows in all. None of them is among the 2000 rows changed
    // on the next line, whose numbers end in 07.
    if (i % 200 == 13) continue;
    head += i % 100 == 7 ? std::to_string(i) + ",v" + std::to_string(i) + ",changed\n" : row;
  }
  // These keys start with a letter, so they cannot match a numbered row, and their last value is
  // empty.
  for (int i = 0; i < 1000; ++i) head += "n" + std::to_string(i) + ",new,\n";
  const std::vector<std::string> cols = {"id", "v", "w"};
  const auto d = db::diff_snapshots(snap({{"T", cols, base}}), snap({{"T", cols, head}}));
  ASSERT_EQ(d.tables.size(), 1u);
  EXPECT_EQ(d.tables[0].added, 1000u);
  EXPECT_EQ(d.tables[0].removed, 1000u);
  EXPECT_EQ(d.tables[0].modified, 2000u);
  // No percentage is reported, as 4000 touched rows are only 2% of 200,000.
  EXPECT_EQ(d.reasons, (std::vector<std::string>{"T: 1000 rows removed", "T: 2000 rows changed"}));
  const auto r = db::table_review_rows(base, head, cols, 1000);
  EXPECT_EQ(r.added_total, 1000u);
  EXPECT_EQ(r.removed_total, 1000u);
  EXPECT_EQ(r.changed_total, 2000u);
  // The list stops at the cap, half of the 2000 changed rows counted above.
  ASSERT_EQ(r.changed.size(), 1000u);
  EXPECT_EQ(Json(r.changed[0]), Json::parse(R"({"key":"7","cells":[{"col":"w","old":"w","new":"changed"}]})"));
  EXPECT_EQ(r.removed[0], (std::vector<std::string>{"13", "v13", "w"}));
  // The 1000 added rows just fill the cap, so the last one is still listed, with its empty value
  // kept.
  EXPECT_EQ(r.added[999], (std::vector<std::string>{"n999", "new", ""}));
}

}  // namespace
