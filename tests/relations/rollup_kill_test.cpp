// A rollup set killed at random moments: reopened, its definition and its values are both there or neither.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "db/fault_point.hpp"
#include "support/kill_fixture.hpp"

namespace edit_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The definition and its stored totals are two separate writes, so a kill between them could leave
// a rollup without figures or figures without a rollup. The table is large enough to give the work
// some length.
TEST_F(Kills, ARollupAndItsValuesLandTogether) {
  Rows customers, orders;
  for (int i = 0; i < 5000; ++i) customers.push_back({"C" + std::to_string(i), ""});
  // The modulus wraps 40000 orders round 5000 customers, so each customer has exactly eight. Order
  // 5000 belongs to C0 again, with amount 5000 % 97 = 53.
  for (int i = 0; i < 40000; ++i) orders.push_back({"C" + std::to_string(i % 5000), std::to_string(i % 97)});
  table("Customers", {"id", "total"}, customers);
  table("Orders", {"customer", "amount"}, orders);
  Json r = {{"table", "Customers"}, {"column", "total"}, {"from_table", "Orders"}, {"via_column", "customer"},
      {"op", "sum"}, {"field", "amount"}};
  expect_whole("rollup_set", {{"rollup", r}}, 8);
}

TEST_F(Kills, AnEditAndTheTotalsItChangesLandTogether) {
  Rows customers, orders;
  for (int i = 0; i < 5000; ++i) customers.push_back({"C" + std::to_string(i), ""});
  for (int i = 0; i < 40000; ++i) orders.push_back({"C" + std::to_string(i % 5000), "1"});
  table("Customers", {"id", "total"}, customers);
  std::string id = table("Orders", {"customer", "amount"}, orders);
  // The rollup is set before the trial starts, so the only write at risk is the edit together with
  // the totals that follow from it.
  call("rollup_set", {{"rollup", {{"table", "Customers"}, {"column", "total"}, {"from_table", "Orders"},
                                     {"via_column", "customer"}, {"op", "sum"}, {"field", "amount"}}}});
  Json edits = Json::array();
  auto r = sql("SELECT __rid FROM " + tbl(id) + " ORDER BY __ord LIMIT 20000");
  // Column 1 is amount. Taken in insertion order, the first 20000 orders cover each customer four
  // times, so a finished edit moves each total from 8 to 4 × 3 + 4 × 1 = 16.
  for (size_t i = 0; i < r.rows(); ++i) edits.push_back({{"rid", r.i64(i, 0)}, {"col", 1}, {"value", "3"}});
  expect_whole("set_cells", {{"req", {{"id", id}, {"edits", edits}}}}, 8);
}

// Killed while the totals an edit changes are worked out again: reopened, the
// edit is there with its totals or not at all, for every kind of edit. Left to
// run, each lands with the totals right.
TEST_F(Kills, EveryKindOfEditLandsWithTheTotalsItChanges) {
  const std::string customers = table("Customers", {"id", "total"}, {{"C1", ""}, {"C2", ""}});
  // Every command below must find something to change, or the EXPECT_NE at the end of the loop
  // fails. " a " has outer spaces, "b-c" holds the separator, rows three and four are identical,
  // and the last row is blank.
  const std::string id = table("Orders", {"customer", "amount", "note"},
      {{"C1", "1", " a "}, {"C1", "2", "b-c"}, {"C2", "4", ""}, {"C2", "4", ""}, {"", "", ""}});
  call("rollup_set", {{"rollup", {{"table", "Customers"}, {"column", "total"}, {"from_table", "Orders"},
                                     {"via_column", "customer"}, {"op", "sum"}, {"field", "amount"}}}});
  std::vector<int64_t> rid;
  auto r = sql("SELECT __rid FROM " + tbl(id) + " ORDER BY __ord");
  for (size_t i = 0; i < r.rows(); ++i) rid.push_back(r.i64(i, 0));
  const Json rows = {{"C1", "10", "x"}};
  struct Case {
    std::string cmd;
    Json args;
  } cases[] = {
      {"insert_row", {{"id", id}}},
      {"append_rows", {{"req", {{"id", id}, {"rows", rows}}}}},
      {"delete_rows", {{"id", id}, {"rids", {rid[0]}}}},
      {"duplicate_rows", {{"id", id}, {"rids", {rid[1]}}}},
      {"update_cell", {{"req", {{"id", id}, {"rid", rid[0]}, {"col", 1}, {"value", "7"}}}}},
      {"fill_cells", {{"req", {{"id", id}, {"rids", {rid[0], rid[2]}}, {"cols", {{1, "5"}}}}}}},
      {"paste_rows", {{"req", {{"id", id}, {"rows", rows}}}}},
      {"paste_block", {{"req", {{"id", id}, {"rows", rows}, {"at_row", 0}}}}},
      {"add_column", {{"id", id}, {"at", 3}, {"name", "extra"}}},
      {"delete_column", {{"id", id}, {"col", 2}}},
      {"rename_column", {{"id", id}, {"col", 2}, {"name", "memo"}}},
      {"find_replace", {{"req", {{"id", id}, {"col", 1}, {"find", "4"}, {"replace", "40"}}}}},
      {"transform", {{"req", {{"id", id}, {"col", 2}, {"op", "upper"}}}}},
      {"trim_ws", {{"id", id}, {"col", 2}}},
      {"clear_blanks", {{"id", id}}},
      {"dedupe", {{"id", id}}},
      {"split_column", {{"req", {{"id", id}, {"col", 2}, {"op", "new"}, {"sep", "-"}}}}},
      {"add_by_rule",
          {{"id", id}, {"source", 2}, {"cols", {{{"name", "part"}, {"rule", {{"kind", "before"}, {"sep", "-"}}}}}}}},
  };
  // Customers whose stored total is not what their orders add up to.
  auto wrong_totals = [&] {
    std::string out;
    // An amount that doesn't read as a number becomes null and drops out of the sum, and a
    // customer without orders adds up to 0. An empty stored total also counts as 0. The doubles
    // can be compared exactly because the amounts are whole numbers.
    auto t = sql("SELECT c.id, coalesce(c.total, ''), (SELECT coalesce(sum(TRY_CAST(o.amount AS DOUBLE)), 0) FROM " +
                 tbl(id) + " o WHERE o.customer = c.id) FROM " + tbl(customers) + " c ORDER BY c.id");
    for (size_t i = 0; i < t.rows(); ++i) {
      const std::string stored = t.text(i, 1);
      if ((stored.empty() ? 0.0 : std::stod(stored)) != t.f64(i, 2)) out += t.text(i, 0) + " " + stored + "; ";
    }
    return out;
  };
  // The row ids inside the cases were read from this state, so each case has to start from it
  // again, not from what the case before left behind.
  keep_seed();
  for (const auto& c : cases) {
    from_seed();
    const std::string before = seen();
    // Closed before the fork, so the child opens the database for itself and shares no open handle
    // with the parent.
    close();
    pid_t pid = ::fork();
    if (pid == 0) {
      open();
      // The hook is set in the child only; the parent's later run of the same command is not
      // killed. SIGKILL can't be caught, so no destructor or flush gets to tidy up.
      db::set_fault_hook([](std::string_view where) {
        if (where == "rollup refresh") ::raise(SIGKILL);
      });
      disp->call(c.cmd, c.args);
      // Reached only if the command finished without a refresh. The normal exit status then fails
      // the assertion in the parent, and _exit keeps the child from running the rest of the test
      // program.
      _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    open();
    // This guards the next check: without a kill inside the refresh, comparing the contents would
    // prove nothing about a half-finished edit.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << c.cmd << " refreshed no totals";
    EXPECT_EQ(seen(), before) << c.cmd << " landed without its totals";
    call(c.cmd, c.args);
    EXPECT_NE(seen(), before) << c.cmd << " changed nothing";
    EXPECT_EQ(wrong_totals(), "") << c.cmd;
  }
}

}  // namespace
}  // namespace edit_test
