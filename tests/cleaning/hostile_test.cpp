// Hostile text as find, replacement, op text, separator and column name is stored as given.
#include <string>

#include "cleaning/fixture.hpp"

namespace clean_test {
namespace {

const std::vector<std::string>& hostile() {
  static const std::vector<std::string> v = {
      "'); DROP TABLE x; --", "\"", std::string("a\0b", 3), std::string(100000, 'z')};
  return v;
}

TEST_F(Clean, HostileTextIsStoredAsGiven) {
  // The first new text the last entry records.
  auto first_after = [&] {
    return Json::parse(sql("SELECT changes FROM __audit ORDER BY seq DESC LIMIT 1").text(0, 0))[0]["after"]
        .get<std::string>();
  };
  int k = 0;
  for (const auto& h : hostile()) {
    const std::string name = "T" + std::to_string(k++);
    // A column name holding U+0000 can't be made by the table import yet; the others are names as given.
    const std::string col = h.size() > 1000 || h.find('\0') != std::string::npos ? "plain" : h;
    std::string id = table(name, {col, "b"}, {{"seed", "x,y"}});
    call("find_replace", find(id, {{"find", "seed"}, {"replace", h}, {"match_case", true}}));
    EXPECT_EQ(texts(id, col)[0], h);
    // A find text past 4 KB is refused, as a filter is; the cell is set back another way.
    const bool findable = h.size() <= 4096;
    if (findable) {
      call("find_replace", find(id, {{"find", h}, {"replace", "back"}, {"match_case", true}}));
    } else {
      EXPECT_NE(
          fails("find_replace", find(id, {{"find", h}, {"replace", "back"}})).find("a find text can hold at most 4 KB"),
          std::string::npos);
      call("transform", {{"req", {{"id", id}, {"col", 0}, {"op", "setTo"}, {"text", "back"}}}});
    }
    EXPECT_EQ(texts(id, col)[0], "back");
    call("transform", {{"req", {{"id", id}, {"col", 0}, {"op", "setTo"}, {"text", h}}}});
    EXPECT_EQ(texts(id, col)[0], h);
    call("transform", {{"req", {{"id", id}, {"col", 0}, {"op", "suffix"}, {"text", h}}}});
    EXPECT_EQ(texts(id, col)[0], h + h);
    call("find_replace", find(id, {{"find", "x"}, {"replace", h}, {"col", 1}}));
    EXPECT_EQ(column(id, "b")[0], h + ",y");
    EXPECT_EQ(first_after().substr(0, 40), (h + ",y").substr(0, 40));
    Json info = call("split_column", {{"req", {{"id", id}, {"col", 1}, {"op", "two"}, {"sep", h}}}});
    EXPECT_EQ(column(id, "b")[0], "");
    std::string shown_sep = h;
    if (auto at = shown_sep.find('\0'); at != std::string::npos) shown_sep.replace(at, 1, "\uFFFD");
    EXPECT_EQ(info["columns"][2]["name"], "b (after \u201c" + shown_sep + "\u201d)");
    EXPECT_EQ(texts(id, info["columns"][2]["name"].get<std::string>())[0], ",y");
    if (!findable) continue;
    EXPECT_EQ(call("count_matches", find(id, {{"find", h}, {"col", 0}})), 1);
    Json p = call("preview_replace", find(id, {{"find", h}, {"replace", "q"}, {"col", 0}, {"match_case", true}}));
    EXPECT_EQ(p["cells"], 1);
  }
  // The case-blind plain find goes through the engine's rewrite: quotes and NUL in it still match literally.
  std::string id = table("Blind", {"v"}, {{std::string("x'\"\0y", 5)}});
  call("find_replace", find(id, {{"find", std::string("'\"\0", 3)}, {"replace", "\\1$"}}));
  EXPECT_EQ(column(id, "v")[0], "x\\1$y");
  EXPECT_EQ(first_after(), "x\\1$y");
  EXPECT_EQ(sql("SELECT count(*) FROM information_schema.tables WHERE table_name = 'x'").i64(0, 0), 0);
}

}  // namespace
}  // namespace clean_test
