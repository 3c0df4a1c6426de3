// The log bound set aside around a cleaning edit's commit: read back as it was, and its sizes read as the engine shows them.
#include <gtest/gtest.h>

#include "cleaning/common.hpp"
#include "fixture.hpp"

namespace clean_test {
namespace {

// Parses size texts into byte counts, then runs edits and undos over a three-column table while
// watching the checkpoint_threshold setting. The parser has to tell binary units from decimal ones
// and give no value for text that is malformed or negative.
TEST(ShownBytes, ReadsTheEngineSizes) {
  const std::vector<std::pair<std::string, std::optional<uint64_t>>> cases = {{"64.0 MiB", 64ull << 20},
      {"931.3 GiB", static_cast<uint64_t>(931.3 * (1ull << 30))}, {"16 KiB", 16ull << 10}, {"0 bytes", 0},
      {"2.5 GB", 2500000000ull}, {"", std::nullopt}, {"MiB", std::nullopt}, {"12 furlongs", std::nullopt},
      {"-1 MiB", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(db::shown_bytes(text), want) << text;
}

TEST_F(Clean, EditsOfSeveralColumnsLeaveTheLogBoundAsItWas) {
  std::string id = table("T", {"a", "b", "c"}, {{" x ", " y", "z "}, {"p", " q ", "r"}});
  auto bound = [&] { return sql("SELECT current_setting('checkpoint_threshold')").text(0, 0); };
  // Kept as the engine's own text, so even a bound restored with different rounding or units would
  // show up as a difference.
  const std::string before = bound();
  call("trim_ws", {{"id", id}});
  EXPECT_EQ(bound(), before);
  EXPECT_EQ(raw(id, "b"), (Strings{"y", "q"}));
  call("find_replace", find(id, {{"find", "q"}, {"replace", "Q"}, {"match_case", true}}));
  call("transform", {{"req", {{"id", id}, {"op", "upper"}}}});
  EXPECT_EQ(bound(), before);
  EXPECT_EQ(raw(id, "b"), (Strings{"Y", "Q"}));
  // Trim, replace and upper-casing each left one undo step, so three undos bring back the spaces
  // around the first texts.
  for (int i = 0; i < 3; ++i) call("undo", {{"id", id}});
  EXPECT_EQ(raw(id, "a"), (Strings{" x ", "p"}));
  EXPECT_EQ(raw(id, "b"), (Strings{" y", " q "}));
}

}  // namespace
}  // namespace clean_test
