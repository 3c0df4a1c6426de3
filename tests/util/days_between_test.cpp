// The day count against the case file the page's dates read too.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_paths.hpp"
#include "util/days_between.hpp"

namespace {

// Checks the day arithmetic of db against a tab-separated file of cases, each line holding a kind,
// two inputs and the wanted result. day_cases() reads the file anew for each kind and keeps the
// line number, so a failure points at its case. The "between" and "carried" kinds test the count,
// and "add" tests the way from a date to a later or earlier one.
struct DayCase {
  std::string kind, a, b, want;
  int line = 0;
};

std::vector<DayCase> day_cases(const std::string& kind) {
  std::ifstream in(std::filesystem::path(KELVRA_SOURCE_DIR) / "tests" / "fixtures" / "days_cases.tsv");
  EXPECT_TRUE(in.good());
  std::vector<DayCase> out;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    // Splits by hand so that empty fields survive: "a", two tabs and "b" give three fields, the
    // middle one empty.
    for (size_t at = 0;;) {
      size_t tab = line.find('\t', at);
      f.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    EXPECT_EQ(f.size(), 4u) << "line " << n;
    if (f.size() == 4 && f[0] == kind) out.push_back({f[0], f[1], f[2], f[3], n});
  }
  // A misspelt kind or an empty file would otherwise let a test pass without checking anything.
  EXPECT_FALSE(out.empty()) << kind;
  return out;
}

TEST(DaysBetween, GivesEveryCountOfTheCaseFile) {
  // What the page finds unreadable the native count gives as 0.
  for (const auto& c : day_cases("between"))
    EXPECT_EQ(db::days_between(c.a, c.b), c.want == "unreadable" ? 0 : std::stoll(c.want)) << "line " << c.line;
  for (const auto& c : day_cases("carried"))
    EXPECT_EQ(std::to_string(db::days_between(c.a, c.b)), c.want) << "line " << c.line;
}

TEST(DaysBetween, CivilDaysStepToEveryAddedDate) {
  for (const auto& c : day_cases("add")) {
    if (c.want == "unreadable") continue;  // the page's refusal; the native count carries such dates over
    int ry = 0, rm = 0, rd = 0;
    const int64_t n = std::stoll(c.b);
    ASSERT_EQ(std::sscanf(c.a.c_str(), " %4d-%2d-%2d", &ry, &rm, &rd), 3) << "line " << c.line;
    int64_t y = 0, m = 0, d = 0;
    // Goes from the date to a day number, adds n and turns the sum back into a date; days_between
    // must then find the same n.
    db::civil_from_days(db::days_from_civil(ry, rm, rd) + n, y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", int(y), int(m), int(d));
    EXPECT_EQ(text, c.want) << "line " << c.line;
    EXPECT_EQ(db::days_between(c.a, c.want), n) << "line " << c.line;
  }
}

}  // namespace
