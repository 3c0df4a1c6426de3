// A recipe run killed at random moments: reopened, the table shows all of its steps or none.
#include "support/kill_fixture.hpp"

namespace edit_test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST_F(Kills, ARecipeRunLandsWholeOrNotAtAll) {
  Rows rows;
  for (int i = 0; i < 6000; ++i)
    rows.push_back({" name " + std::to_string(i % 700) + " ", "a" + std::to_string(i), "x"});
  std::string id = table("People", {"Name", "Code", "Note"}, rows);
  Json steps = Json::array({{{"op", "trim"}}, {{"op", "transform"}, {"col", "Name"}, {"mode", "upper"}},
      {{"op", "findReplace"}, {"col", "Code"}, {"find", "a"}, {"replace", "b"}},
      {{"op", "renameColumn"}, {"col", "Note"}, {"name", "Remark"}}});
  expect_whole("recipe_run", {{"id", id}, {"steps", steps}}, 8);
}

}  // namespace
}  // namespace edit_test
