// A table's data version: every writer moves it, on that table only; reads leave it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "duck/duck.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"

namespace {

using kelvra::Json;

// Runs writes and reads against two small tables and compares each table's version number before
// and after. The fixture builds Jobs and Log anew for each test, and versions are read back
// through the list_datasets command, so the tests see what a client of the commands would see. One
// test walks a list of writers in order on the same workspace, each with a flag per table saying
// whether that table's version has to change. The other runs only reads and expects both numbers
// to stay put.
class TableVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    jobs = app.add_table("Jobs", {"Name", "Status"}, {{"a", "Open"}, {"b", "Open"}, {"c", "Done"}});
    log = app.add_table("Log", {"What"}, {{"x"}});
  }
  // Looks the table up by id in a fresh list_datasets answer, so nothing is cached between calls.
  // An unknown id records a test failure and yields 0, a value the read test separately rules out
  // for a real table.
  uint64_t version(const std::string& id) {
    for (const auto& t : app.ok("list_datasets"))
      if (t["id"] == id) return t["version"].get<uint64_t>();
    ADD_FAILURE() << "no table " << id;
    return 0;
  }
  // Hands f the DbInner directly, which lets a test run SQL without going through a command.
  template <class F>
  void with(F&& f) {
    db::with_db(app.state->db_here(), std::forward<F>(f));
  }
  Json req(Json r) { return Json{{"req", std::move(r)}}; }

  testing_support::TestApp app;
  std::string jobs, log;
};

TEST_F(TableVersion, EveryWriterMovesItsTableAndTheDescriptionItAnswers) {
  struct Case {
    std::string what;
    std::function<Json()> write;  // the description the writer answered with, or null
    bool jobs_moves, log_moves;
  };
  // The order matters, as all cases share one workspace and build on each other. rename_column and
  // delete_column address column 2, which exists only because add_column put Due after Name and
  // Status, and undo and redo need earlier edits to act on.
  const std::vector<Case> cases = {
      {"update_cell",
          [&] {
            return app.ok("update_cell", req({{"id", jobs}, {"rid", 1}, {"col", 1}, {"value", "Held"}}));
          },
          true, false},
      {"set_cells",
          [&] {
            return app.ok(
                "set_cells", req({{"id", jobs}, {"edits", Json::array({{{"rid", 2}, {"col", 0}, {"value", "bb"}}})}}));
          },
          true, false},
      {"fill_cells",
          [&] {
            return app.ok(
                "fill_cells", req({{"id", jobs}, {"rids", {3}}, {"cols", Json::array({Json::array({1, "Open"})})}}));
          },
          true, false},
      {"append_rows",
          [&] {
            return app.ok("append_rows", req({{"id", jobs}, {"rows", Json::array({Json::array({"d", "Open"})})}}));
          },
          true, false},
      {"insert_row",
          [&] {
            return app.ok("insert_row", {{"id", jobs}});
          },
          true, false},
      {"move_rows",
          [&] {
            return app.ok("move_rows", req({{"id", jobs}, {"rids", {1}}, {"before", 3}}));
          },
          true, false},
      {"delete_rows",
          [&] {
            return app.ok("delete_rows", {{"id", jobs}, {"rids", {2}}});
          },
          true, false},
      {"find_replace",
          [&] {
            // There is still something to replace here: the fill_cells and append_rows cases each
            // left an "Open" behind. The replacement differs only in case, and has to count as a
            // change all the same.
            return app.ok("find_replace", req({{"id", jobs}, {"find", "Open"}, {"replace", "open"}}));
          },
          true, false},
      {"add_column",
          [&] {
            return app.ok("add_column", {{"id", jobs}, {"at", 2}, {"name", "Due"}});
          },
          true, false},
      {"rename_column",
          [&] {
            return app.ok("rename_column", {{"id", jobs}, {"col", 2}, {"name", "When"}});
          },
          true, false},
      {"delete_column",
          [&] {
            return app.ok("delete_column", {{"id", jobs}, {"col", 2}});
          },
          true, false},
      {"undo",
          [&] {
            return app.ok("undo", {{"id", jobs}});
          },
          true, false},
      {"redo",
          [&] {
            return app.ok("redo", {{"id", jobs}});
          },
          true, false},
      {"log's own edit",
          [&] {
            return app.ok("update_cell", req({{"id", log}, {"rid", 1}, {"col", 0}, {"value", "y"}}));
          },
          false, true},
      // Writers that answer no description: an automation, and SQL any subsystem runs.
      {"automation adding to another table",
          [&] {
            app.ok("automation_save",
                {{"automation",
                    Json{{"id", ""}, {"name", "note it"}, {"table", "Jobs"},
                        {"when", {{"kind", "changed"}, {"column", "Status"}, {"to", ""}}},
                        {"then", Json::array({{{"kind", "add_row"}, {"table", "Log"},
                                     {"map", Json::array({{{"column", "What"}, {"value", "changed"}}})}}})}}}});
            // Status goes from "Held", set by the first case, to "Again", so the column really
            // changes and the automation adds its row to Log. That is why this one command moves
            // both versions.
            app.ok("update_cell", req({{"id", jobs}, {"rid", 1}, {"col", 1}, {"value", "Again"}}));
            // The null answer makes the loop skip its check of the returned description and
            // compare only the two versions.
            return Json();
          },
          true, true},
      {"statement text",
          [&] {
            // Here the table name is quoted inside plain statement text; the next case uses the
            // bare name with a bound parameter. Both spellings must be credited to the right
            // table.
            with([](db::DbInner& d) { d.c().exec("UPDATE " + db::qident(d.physical("Log")) + " SET \"What\" = 'z'"); });
            return Json();
          },
          false, true},
      {"bound statement, bare name",
          [&] {
            with([](db::DbInner& d) {
              d.c().query("UPDATE " + d.physical("Jobs") + " SET Name = ? WHERE __rid = 1", {std::string("q")});
            });
            return Json();
          },
          true, false},
      {"appender",
          [&] {
            with([](db::DbInner& d) {
              // The row takes three values although Log was created with one column, since the
              // physical table holds two more ahead of What.
              duck::Appender a(d.c(), d.physical("Log"));
              a.i64(99);
              a.f64(99);
              a.text("appended");
              a.end_row();
              // Closing flushes buffered rows, so the write is finished before the version is read
              // again.
              a.close();
            });
            return Json();
          },
          false, true},
  };
  for (const auto& c : cases) {
    // Both versions are read afresh for each case, so a case is judged only on its own write.
    const uint64_t j0 = version(jobs), l0 = version(log);
    const Json answered = c.write();
    const uint64_t j1 = version(jobs), l1 = version(log);
    // Comparing the change with the flag works both ways: a version that should have moved and did
    // not fails, and so does one that moved without cause.
    EXPECT_EQ(j1 != j0, c.jobs_moves) << c.what;
    EXPECT_EQ(l1 != l0, c.log_moves) << c.what;
    if (answered.is_object() && answered.contains("version")) {
      // The description returned by a writer must carry the version that list_datasets reports
      // after the write. An answer built before the version moved would fail here.
      EXPECT_EQ(answered["version"].get<uint64_t>(), answered["id"] == jobs ? j1 : l1) << c.what << ": a stale copy";
    }
  }
}

TEST_F(TableVersion, ReadsLeaveItAndItHoldsBetweenWrites) {
  const uint64_t j0 = version(jobs), l0 = version(log);
  EXPECT_NE(j0, 0u);
  // Two tables created in the same workspace do not start from a shared number.
  EXPECT_NE(j0, l0);
  app.ok("query_page", req({{"id", jobs}, {"offset", 0}, {"limit", 10}}));
  app.ok("query_page", req({{"id", jobs}, {"offset", 0}, {"limit", 10}, {"sort_col", 0}, {"sort_dir", "desc"}}));
  app.ok("count_rows", req({{"id", jobs}, {"filter", "Open"}}));
  app.ok("column_stats", req({{"id", jobs}, {"cols", {0, 1}}}));
  app.ok("key_sums", req({{"id", jobs}, {"key", "Status"}, {"sums", Json::array()}}));
  app.ok("list_datasets");
  // A SELECT sent straight to the connection, the reading counterpart of the direct UPDATE
  // statements in the writers' test.
  with([](db::DbInner& d) { d.c().query("SELECT count(*) FROM " + db::qident(d.physical("Jobs"))); });
  EXPECT_EQ(version(jobs), j0);
  EXPECT_EQ(version(log), l0);
}

}  // namespace
