// Row and column edits on a 1,000,000-row × 10-column table, end to end
// through the dispatcher, each against the bare SQL that does the same work.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/dispatcher.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "big_table.hpp"

using kelvra::Json;

namespace {

// A JSON array of rows in which each cell names its own place: tag "a0" gives "a02_3" for row 2,
// column 3.
Json block(int rows, int cols, const std::string& tag) {
  Json b = Json::array();
  for (int r = 0; r < rows; ++r) {
    Json row = Json::array();
    for (int c = 0; c < cols; ++c) row.push_back(tag + std::to_string(r) + "_" + std::to_string(c));
    b.push_back(std::move(row));
  }
  return b;
}

// The same cells as block(), written as SQL rows. Each starts with its __rid and an equal __ord,
// counted up from first, so with first = 1000001 the third row begins (1000003, 1000003.
std::string values(int rows, int cols, int64_t first, const std::string& tag) {
  std::string v;
  for (int r = 0; r < rows; ++r) {
    v += (r ? ", (" : "(") + std::to_string(first + r) + ", " + std::to_string(first + r);
    for (int c = 0; c < cols; ++c) v += ", " + db::sql_str(tag + std::to_string(r) + "_" + std::to_string(c));
    v += ")";
  }
  return v;
}

// Starts with a comma, so it can only follow other columns, as in "__rid, __ord, c0, c1".
std::string col_names() {
  std::string out;
  for (int c = 0; c < kCols; ++c) out += ", c" + std::to_string(c);
  return out;
}

// Takes the database lock only for this query; it is released on return, before the caller goes on
// to its own statement.
int64_t max_rid() {
  auto db = g_state->main_db()->lock();
  return db->conn->query("SELECT max(__rid) FROM t1").i64(0, 0);
}

// The first lambda prepares a pass and the second does the work being compared. b lives outside
// both, so the large JSON block is ready before the append starts.
void BM_Append100k(benchmark::State& s) {
  Json b;
  timed(
      s, "append 100k", [&] { b = block(100000, kCols, "a" + std::to_string(g_round)); },
      [&] {
        must(g_disp->call("append_rows", Json{{"req", {{"id", g_id}, {"rows", b}}}}), s);
      });
}
// The highest __rid is read again in each preparation, because rows from earlier appends may still
// be in the table and the new ids must lie above them.
void BM_BareAppend100k(benchmark::State& s) {
  std::string v;
  timed(
      s, "bare append 100k", [&] { v = values(100000, kCols, max_rid() + 1, "b" + std::to_string(g_round)); },
      [&] { bare("INSERT INTO t1 (__rid, __ord" + col_names() + ") VALUES " + v); });
}
void BM_PasteBlock(benchmark::State& s) {
  Json b;
  timed(
      s, "paste block 10k", [&] { b = block(10000, kCols, "p" + std::to_string(g_round)); },
      [&] {
        must(g_disp->call(
                 "paste_block", Json{{"req", {{"id", g_id}, {"rows", b}, {"at_row", 400000}, {"snapshot", false}}}}),
            s);
      });
}
// Writes 10,000 rows from __rid 500001 on, away from the rows the app's paste starts at. Each
// column gets its own UPDATE joined to a list of values; __rid 500003 gets q2 in every column.
void BM_BarePasteBlock(benchmark::State& s) {
  std::string sql;
  timed(
      s, "bare paste 10k",
      [&] {
        // A single transaction around the updates makes them one commit, instead of one per
        // column.
        sql = "BEGIN TRANSACTION;";
        for (int c = 0; c < kCols; ++c) {
          std::string v;
          for (int r = 0; r < 10000; ++r)
            v += (r ? ", (" : "(") + std::to_string(500001 + r) + ", " + db::sql_str("q" + std::to_string(r)) + ")";
          sql += "UPDATE t1 SET c" + std::to_string(c) + " = v.val FROM (VALUES " + v +
                 ") AS v(__rid, val) WHERE t1.__rid = v.__rid;";
        }
        sql += "COMMIT;";
      },
      [&] { bare(sql); });
}
void BM_Move1k(benchmark::State& s) {
  std::vector<int64_t> rids;
  // Rows 10, 510 and so on up to 499510. The bare version's filter, __rid % 500 = 10 below 500010,
  // picks the same 1,000 rows.
  for (int i = 0; i < 1000; ++i) rids.push_back(10 + int64_t{i} * 500);
  timed(
      s, "move 1k", [] {},
      [&] {
        must(g_disp->call("move_rows", Json{{"req", {{"id", g_id}, {"rids", rids}, {"before", 3}}}}), s);
      });
}
void BM_BareMove1k(benchmark::State& s) {
  timed(
      s, "bare move 1k", [] {},
      [] {
        // Copying and dropping the table stands for the snapshot that move_rows takes. The new
        // __ord lies between 2 and 3, and the tiny share of __rid keeps the moved rows in their
        // old order: row 510 gets 2.50000051.
        bare(
            "CREATE TABLE t1_m AS SELECT * FROM t1; DROP TABLE t1_m; "
            "UPDATE t1 SET __ord = 2.5 + __rid * 1e-9 WHERE __rid % 500 = 10 AND __rid < 500010");
      });
}
void BM_Duplicate1k(benchmark::State& s) {
  std::vector<int64_t> rids;
  // Rows 20, 720 and so on up to 699320, the same set as __rid % 700 = 20 below 700020 in the bare
  // version.
  for (int i = 0; i < 1000; ++i) rids.push_back(20 + int64_t{i} * 700);
  timed(
      s, "duplicate 1k", [] {},
      [&] {
        must(g_disp->call("duplicate_rows", Json{{"id", g_id}, {"rids", rids}}), s);
      });
}
void BM_BareDuplicate1k(benchmark::State& s) {
  int64_t base = 0;
  timed(
      s, "bare duplicate 1k", [&] { base = max_rid(); },
      [&] {
        // Adding the highest __rid keeps the new ids unique, and 0.5 puts each copy right after
        // its original: with base 1000000, row 20 becomes row 1000020 at 20.5. The INSERT names no
        // columns, so t1 must hold them in this same order.
        bare("INSERT INTO t1 SELECT __rid + " + std::to_string(base) + ", __ord + 0.5" + col_names() +
             " FROM t1 WHERE __rid % 700 = 20 AND __rid < 700020");
      });
}
void BM_DeleteColumn(benchmark::State& s) {
  bool deleted = false;
  // Undoes the deletion of the pass before, as preparation for the next. The flag keeps the first
  // pass from undoing an edit left by an earlier benchmark.
  auto put_back = [&] {
    if (deleted) must(g_disp->call("undo", Json{{"id", g_id}}), s);
    deleted = false;
  };
  timed(s, "delete column", put_back, [&] {
    must(g_disp->call("delete_column", Json{{"id", g_id}, {"col", 4}}), s);
    deleted = true;
  });
  // Restores the column after the last pass, as the benchmarks that follow work on the full table
  // and one of them reads c4.
  put_back();
}
// The mirror image of the one above: deleting is the preparation and undo is the work, so each
// pass ends with the column in place.
void BM_UndoDeleteColumn(benchmark::State& s) {
  timed(
      s, "undo delete column",
      [&] {
        must(g_disp->call("delete_column", Json{{"id", g_id}, {"col", 4}}), s);
      },
      [&] {
        must(g_disp->call("undo", Json{{"id", g_id}}), s);
      });
}
void BM_BareDropColumn(benchmark::State& s) {
  // Adds a spare column in the preparation and drops it as the work, so t1 ends each pass with the
  // columns it had.
  timed(
      s, "bare drop column", [] { bare("ALTER TABLE t1 ADD COLUMN zz VARCHAR DEFAULT 'z'"); },
      [] { bare("ALTER TABLE t1 DROP COLUMN zz"); });
}
void BM_BareAddColumnBack(benchmark::State& s) {
  // Saves c4 by row id in a side table also called zz. The work then adds an empty column and
  // fills it from there by joining on __rid.
  timed(
      s, "bare add column back", [] { bare("CREATE OR REPLACE TABLE zz AS SELECT __rid, c4 AS v FROM t1"); },
      [] {
        bare(
            "ALTER TABLE t1 ADD COLUMN zz VARCHAR DEFAULT ''; UPDATE t1 SET zz = v FROM zz WHERE t1.__rid = zz.__rid;");
        // ADD COLUMN fails on a name that is already there, so zz has to go before the next pass.
        bare("ALTER TABLE t1 DROP COLUMN zz");
      });
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come first, as the benchmarks use the table, the state and the dispatcher it sets up.
  build_fixture("rows");
  reg("bare_append_100k", BM_BareAppend100k, 3);
  reg("append_rows_100k", BM_Append100k, 3);
  reg("bare_paste_block_10k", BM_BarePasteBlock, 3);
  reg("paste_block_10k", BM_PasteBlock, 3);
  reg("bare_move_1k", BM_BareMove1k, 3);
  reg("move_rows_1k", BM_Move1k, 3);
  reg("bare_duplicate_1k", BM_BareDuplicate1k, 3);
  reg("duplicate_rows_1k", BM_Duplicate1k, 3);
  reg("bare_drop_column", BM_BareDropColumn, 3);
  reg("delete_column", BM_DeleteColumn, 3);
  reg("bare_add_column_back", BM_BareAddColumnBack, 3);
  reg("undo_delete_column", BM_UndoDeleteColumn, 3);
  // Each entry is a title, the app's label and the bare label. The labels must be spelled exactly
  // as in the timed() calls above.
  return run_and_report(argc, argv,
      {
          {"append_rows, 100,000 rows", "append 100k", "bare append 100k"},
          {"paste_block, 10,000 x 10 cells", "paste block 10k", "bare paste 10k"},
          {"move_rows, 1,000 rows (with its snapshot)", "move 1k", "bare move 1k"},
          {"duplicate_rows, 1,000 rows", "duplicate 1k", "bare duplicate 1k"},
          {"delete_column", "delete column", "bare drop column"},
          {"undo of delete_column", "undo delete column", "bare add column back"},
      });
}
