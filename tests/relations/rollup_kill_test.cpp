// A rollup set killed at random moments: reopened, its definition and its values are both there or neither.
#include "support/kill_fixture.hpp"

namespace edit_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST_F(Kills, ARollupAndItsValuesLandTogether) {
  Rows customers, orders;
  for (int i = 0; i < 5000; ++i) customers.push_back({"C" + std::to_string(i), ""});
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
  call("rollup_set", {{"rollup", {{"table", "Customers"}, {"column", "total"}, {"from_table", "Orders"},
                                  {"via_column", "customer"}, {"op", "sum"}, {"field", "amount"}}}});
  Json edits = Json::array();
  auto r = sql("SELECT __rid FROM " + tbl(id) + " ORDER BY __ord LIMIT 20000");
  for (size_t i = 0; i < r.rows(); ++i) edits.push_back({{"rid", r.i64(i, 0)}, {"col", 1}, {"value", "3"}});
  expect_whole("set_cells", {{"req", {{"id", id}, {"edits", edits}}}}, 8);
}

}  // namespace
}  // namespace edit_test
