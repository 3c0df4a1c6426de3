// Cell files read back through the engine's scan of them exactly as written:
// texts long and short, NULL apart from '', columns interleaved, blocks across
// the reader's buffer, several threads taking blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cell_file.hpp"
#include "duck/duck.hpp"

namespace {

TEST(CellFile, TheScanGivesBackEveryCellOfItsColumnAsWritten) {
  duck::Database db(":memory:");
  duck::Connection c(db);
  c.exec("SET threads TO 4");
  // Column 0: 300,000 cells of lengths 0 to 40 and a few of 3,000 bytes (well
  // past the reader's buffer in all), every 11th NULL.
  c.exec(
      "CREATE TABLE src AS SELECT CAST(i AS BIGINT) AS rid, CASE WHEN i % 11 = 0 THEN NULL "
      "WHEN i % 997 = 0 THEN repeat('é', 1500) ELSE repeat(chr(97 + CAST(i % 26 AS INTEGER)), CAST(i % 41 AS INTEGER)) "
      "END AS t FROM range(300000) r(i)");
  db::CellWriter w(std::nullopt);
  // Column 2 first and between column 0's runs, so the scan passes over blocks of another column.
  std::vector<db::undo::Cell> other = {{5, 2, "x"}, {6, 2, std::nullopt}, {7, 2, ""}};
  w.add_cells(other);
  EXPECT_EQ(w.add_rows(c, "SELECT rid, t FROM src WHERE rid < 150000", {}, 0), 150000u);
  w.add_cells({{8, 2, std::string(5000, 'q')}});
  EXPECT_EQ(w.add_rows(c, "SELECT rid, t FROM src WHERE rid >= 150000", {}, 0), 150000u);
  auto file = w.finish();
  ASSERT_EQ(file->columns().at(0), 300000u);
  ASSERT_EQ(file->columns().at(2), 4u);

  const std::string zero = db::cell_source(c, *file, 0);
  auto r = c.query(
      "SELECT count(*), count(s.rid), count(*) FILTER (WHERE src.t IS DISTINCT FROM s.old) FROM src "
      "FULL JOIN " +
      zero + " s ON src.rid = s.rid");
  EXPECT_EQ(r.i64(0, 0), 300000);
  EXPECT_EQ(r.i64(0, 1), 300000);
  EXPECT_EQ(r.i64(0, 2), 0);

  auto two =
      c.query("SELECT rid, old IS NULL, coalesce(old, '') FROM " + db::cell_source(c, *file, 2) + " ORDER BY rid");
  ASSERT_EQ(two.rows(), 4u);
  const std::vector<std::pair<bool, std::string>> want = {
      {false, "x"}, {true, ""}, {false, ""}, {false, std::string(5000, 'q')}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(two.i64(i, 0), int64_t(5 + i));
    EXPECT_EQ(two.i64(i, 1) != 0, want[i].first) << i;
    EXPECT_EQ(two.text(i, 2), want[i].second) << i;
  }

  // The cell-by-cell reader agrees with the scan.
  db::load_cells(c, *file, "__loaded");
  auto l = c.query(
      "SELECT count(*), count(*) FILTER (WHERE col = 0 AND old IS DISTINCT FROM (SELECT t FROM src WHERE src.rid = l.rid)) "
      "FROM __loaded l");
  EXPECT_EQ(l.i64(0, 0), 300004);
  EXPECT_EQ(l.i64(0, 1), 0);
}

// Each row finds its old text by its id, as the scan gives it; a row the file
// lacks fails the statement; a column not written in rising id order has no
// lookup (and the caller joins instead).
TEST(CellFile, RowsFindTheirOldTextsByRowId) {
  duck::Database db(":memory:");
  duck::Connection c(db);
  c.exec("SET threads TO 4");
  c.exec(
      "CREATE TABLE src AS SELECT CAST(i AS BIGINT) * 3 AS rid, CASE WHEN i % 7 = 0 THEN NULL WHEN i % 5 = 0 THEN '' "
      "ELSE repeat('ab', CAST(i % 20 AS INTEGER)) || chr(0) END AS t FROM range(100000) r(i)");
  db::CellWriter w(std::nullopt);
  w.add_rows(c, "SELECT rid, t FROM src ORDER BY rid", {}, 0);
  w.add_rows(c, "SELECT rid, t FROM src ORDER BY rid DESC", {}, 1);
  auto file = w.finish();
  EXPECT_FALSE(db::cell_lookup(c, *file, 1, "rid").has_value());
  EXPECT_FALSE(db::cell_lookup(c, *file, 7, "rid").has_value());
  auto lookup = db::cell_lookup(c, *file, 0, "rid");
  ASSERT_TRUE(lookup.has_value());
  auto r = c.query("SELECT count(*) FILTER (WHERE t IS DISTINCT FROM " + *lookup + ") FROM src");
  EXPECT_EQ(r.i64(0, 0), 0);
  // Rows in any order, several times over.
  r = c.query("SELECT count(*) FILTER (WHERE t IS DISTINCT FROM " + *lookup +
              ") FROM (SELECT * FROM (SELECT * FROM src "
              "UNION ALL SELECT * FROM src) ORDER BY hash(rid))");
  EXPECT_EQ(r.i64(0, 0), 0);
  for (const char* missing : {"SELECT 1 AS rid", "SELECT -3 AS rid", "SELECT 300000 AS rid"}) {
    try {
      c.query("SELECT " + *lookup + " FROM (" + missing + ")");
      ADD_FAILURE() << missing;
    } catch (const duck::Error& e) {
      EXPECT_NE(std::string(e.what()).find(db::kCellMissing), std::string::npos) << e.what();
    }
  }
}

}  // namespace
