// The next key of a numbered series, as the key proposal answers it for a column's values.
#include "docs_fixture.hpp"

namespace docs_test {
namespace {

struct SeriesCase {
  std::vector<std::string> keys;
  const char* first;  // start text, or nullptr
  std::string want;
};

TEST_F(Docs, SeriesProposesTheNextKey) {
  const std::vector<SeriesCase> cases = {
      {{"INV-0041", "INV-0042"}, nullptr, "INV-0043"},
      {{"A-7", "A-009"}, nullptr, "A-010"},
      {{"99"}, nullptr, "100"},
      {{"Q-12", "Q-3", "INV-0100"}, nullptr, "Q-13"},
      {{"7", "INV-1"}, nullptr, "8"},
      {{" INV-0042 "}, nullptr, "INV-0043"},
      {{"n/a", ""}, nullptr, "1"},
      {{"2024-001"}, nullptr, "2024-002"},
      {{"INV-0042", "INV-0043", "inv-0050"}, nullptr, "INV-0044"},
      {{"B-5", "B-0007"}, nullptr, "B-0008"},
      {{"INV-12-A"}, nullptr, "1"},
      {{"INV-999"}, nullptr, "INV-1000"},
      {{"Z-1", "AA-1"}, nullptr, "Z-2"},
      {{"AA-1", "Z-1"}, nullptr, "Z-2"},
      // Start texts count only while no key ends in a digit.
      {{}, "INV-0001", "INV-0001"},
      {{}, "   ", "1"},
      {{"INV-0042"}, "X-1", "INV-0043"},
      {{"INV-", "Draft"}, " Q-100 ", "Q-100"},
      {{"INV-", "Draft"}, nullptr, "1"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string table = "Keys " + std::to_string(i);
    Rows rows;
    for (const auto& k : c.keys) rows.push_back({k});
    app.add_table(table, {"No"}, rows);
    Json args = {{"table", table}, {"column", "No"}};
    if (c.first) args["first"] = c.first;
    EXPECT_EQ(app.ok("next_key", args).get<std::string>(), c.want) << "case " << i;
  }
}

}  // namespace
}  // namespace docs_test
