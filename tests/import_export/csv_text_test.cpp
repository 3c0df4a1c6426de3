// A table as CSV and tab-separated text: quoting, display order, and a round trip through import.
#include <string>

#include "csv_files.hpp"
#include "import_export/csv.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using csv_test::put;
class TableText : public Workspace {
 protected:
  // Calls the database object directly and not through a command, so an engine error reaches the
  // test as an exception. SharedCsvText depends on that.
  std::string csv_of(const std::string& id) {
    auto d = db();
    return d->table_to_csv(d->datasets[d->idx(id)]);
  }
};

// Only a comma, a double quote, a line feed or a carriage return brings quotes on. Outer spaces,
// tabs, semicolons and a leading formula sign do not. Quotes inside a quoted value are doubled.
TEST(CsvField, QuotesOnlyWhenNeeded) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {" spaced\t", " spaced\t"},
      {"caf\u00e9;=1+1", "caf\u00e9;=1+1"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\rhere", "\"cr\rhere\""},
  };
  for (const auto& c : cases) EXPECT_EQ(db::csv_field(c.in), c.out) << c.in;
}

TEST_F(TableText, SharedCsvText) {
  std::string id = table("T", {"id", "a,b", "c"}, {{"1", "x", "y"}, {"2", "", ""}, {"3", " t\tab ", "q\"r"}});
  // Display order, not row-id order; NULL and empty alike.
  sql("UPDATE " + tbl(id) + " SET __ord = 10 - __rid; UPDATE " + tbl(id) + " SET c = NULL WHERE __rid = 1");
  // 10 - __rid gives rows 1, 2 and 3 the orders 9, 8 and 7, so row 3 is written first. Row 1 ends
  // in a NULL and row 2 in an empty string, and both lines simply end after the comma.
  EXPECT_EQ(csv_of(id), "id,\"a,b\",c\n3, t\tab ,\"q\"\"r\"\n2,,\n1,x,\n");

  std::string empty = table("E", {"only"}, {});
  EXPECT_EQ(csv_of(empty), "only\n");

  // A missing column fails with the engine's text and no partial text.
  db()->datasets[0].info.columns[1].name = "nope";
  // Only the name in the dataset list was changed. The stored table still has its old column, so
  // the query asks for one that does not exist.
  EXPECT_THROW(csv_of(id), duck::Error);
}

// What the shared text writes, the table builder's reader takes back unchanged.
TEST_F(TableText, RoundTripThroughImport) {
  const std::vector<std::vector<std::string>> rows = {
      {"a,b", "say \"hi\"", "two\nlines", "x;y"},
      {"=SUM(A1:A2)", "caf\u00e9 \u00fc\u00df \u65e5\u672c", "\r\n", " lead and trail "},
      {"", "", "", ""},
      {"\"", ",", "\ttab", "-1e5"},
  };
  std::string id = table("Awkward", {"c1", "c,2", "c\"3", "c 4"}, rows);
  // A blank cell in a one-column table is the hard case, because a blank line between rows is
  // otherwise passed over on import.
  std::string single = table("Single", {"v"}, {{"x"}, {""}, {"y"}});
  for (const std::string& src : {id, single}) {
    std::string text = csv_of(src);
    EXPECT_EQ(text.find('\xef'), std::string::npos);  // no byte-order mark
    put(dir / "round.csv", text);
    auto d = db();
    auto back = d->import_csv_as(dir / "round.csv", "back", true);
    // Equal text proves equal names, order and cells, except that NULL and empty are written alike
    // and cannot be told apart here.
    EXPECT_EQ(d->table_to_csv(d->datasets[d->idx(back.id)]), text);
    EXPECT_EQ(back.columns.size(), d->datasets[d->idx(src)].info.columns.size());
    EXPECT_EQ(back.rows, d->datasets[d->idx(src)].info.rows);
  }
  // The loop ends with the one-column table, so the last dataset is its copy.
  std::string back = db()->datasets.back().info.id;
  EXPECT_EQ(column(back, "v"), (std::vector<std::string>{"x", "", "y"}));
}

TEST_F(TableText, TabSeparatedText) {
  std::string id = table("T", {"a", "b", "c"},
      {{"1", "x,y", "mid\"quote"}, {"\"lead", "tab\there", "line\nbreak"}, {"", "", ""}, {"cr\rx", "plain", "\"\""}});
  sql("UPDATE " + tbl(id) + " SET a = NULL, b = NULL, c = NULL WHERE __rid = 3");
  // No header line is written, unlike the CSV text. A comma needs no quotes here, and a quote mark
  // only does when it opens the value: mid"quote stays bare while "lead is wrapped and doubled.
  // The row of NULLs leaves just its two tabs.
  EXPECT_EQ(call("table_tsv", {{"id", id}}),
      "1\tx,y\tmid\"quote\n"
      "\"\"\"lead\"\t\"tab\there\"\t\"line\nbreak\"\n"
      "\t\t\n"
      "\"cr\rx\"\tplain\t\"\"\"\"\"\"");

  std::string empty = table("E", {"a", "b"}, {});
  EXPECT_EQ(call("table_tsv", {{"id", empty}}), "");
  // With no columns listed there is nothing to select, and the answer must still be empty text and
  // not an error.
  db()->datasets.back().info.columns.clear();
  EXPECT_EQ(call("table_tsv", {{"id", empty}}), "");
  EXPECT_EQ(fails("table_tsv", {{"id", "ds999"}}), "Unknown dataset");
}

}  // namespace
}  // namespace edit_test
