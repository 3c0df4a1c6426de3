// Time stamps, date texts and the local day.
#include "auto_fixture.hpp"
#include "automations/days.hpp"
#include "util/iso_utc.hpp"

namespace auto_test {
namespace {

// Stamps are seconds since 1970 in UTC. One second before zero must fall on the day before, so the
// split into days has to round down, not towards zero. 951829509 is 47109 seconds into the leap
// day, which is 13:05:09.
TEST(IsoUtc, Stamps) {
  EXPECT_EQ(db::iso_utc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(db::iso_utc(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(db::iso_utc(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(db::iso_utc(951829509), "2000-02-29T13:05:09Z");
}

TEST(Days, ParseAndPrint) {
  using automations::parse_day;
  const int64_t may1 = automations::days_from_civil(2024, 5, 1);
  struct Case {
    std::string text;
    std::optional<int64_t> day;
  };
  // The first ten bytes are read as the date and the rest is ignored, provided the cut falls
  // between characters: a whole accented letter after the date is fine, a stray continuation byte
  // is not. Months are checked against 1 to 12, but a day past the month's end rolls over, so 30
  // February 2023 becomes 2 March.
  const std::vector<Case> cases = {
      {"2024-05-01", may1},
      {"2024-05-01T08:30", may1},
      {"2024-05-01 whatever", may1},
      {"2024-5-1", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-01", std::nullopt},
      {"", std::nullopt},
      {"05/01/2024", std::nullopt},
      {"2023-02-30", automations::days_from_civil(2023, 3, 2)},
      {"2024-05-0\xc3\xa9", std::nullopt},
      {"2024-05-01\xc3\xa9", may1},
      {std::string("2024-05-01") + "\xa9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_day(c.text), c.day) << c.text;
  EXPECT_EQ(automations::day_string(0), "1970-01-01");
  EXPECT_EQ(automations::day_string(-1), "1969-12-31");
  EXPECT_EQ(automations::day_string(may1), "2024-05-01");
  EXPECT_TRUE(automations::day_in_range(automations::days_from_civil(0, 1, 1)));
  EXPECT_FALSE(automations::day_in_range(automations::days_from_civil(10000, 1, 1)));
  EXPECT_FALSE(automations::day_in_range(INT64_MIN));
}

TEST(Days, LocalDayAndOffsets) {
  const int64_t at = 1714525200;  // 2024-05-01T01:00:00Z
  EXPECT_EQ(automations::local_day_at(at, 0), "2024-05-01");
  EXPECT_EQ(automations::local_day_at(at, -300), "2024-04-30");
  // 01:00 plus 23 hours is exactly midnight, which already belongs to the next day.
  EXPECT_EQ(automations::local_day_at(at, 60 * 23), "2024-05-02");
  // An offset that overflows once turned to seconds counts as none.
  EXPECT_EQ(automations::local_day_at(at, INT64_MAX), "2024-05-01");
  // This one still fits when multiplied by 60; it is adding the time itself that overflows.
  EXPECT_EQ(automations::local_day_at(at, INT64_MAX / 60), "2024-05-01");
}

TEST_F(Auto, LocalTodayFollowsTheStoredOffset) {
  // The day is read between two looks at the clock, so a run across midnight still passes.
  auto today_at = [&](int64_t offset) {
    const auto before = automations::local_day_at(static_cast<int64_t>(std::time(nullptr)), offset);
    const auto got = with([](db::DbInner& d) { return db::local_today(d); });
    const auto after = automations::local_day_at(static_cast<int64_t>(std::time(nullptr)), offset);
    return got == before || got == after;
  };
  EXPECT_TRUE(today_at(0));
  app.ok("automations_clock", {{"offsetMinutes", -300}});
  EXPECT_EQ(kv("local_offset_min"), "-300");
  EXPECT_TRUE(today_at(-300));
  // The leading space keeps the text from being read as a number, so the offset falls back to 0.
  set_kv("local_offset_min", " -300");
  EXPECT_TRUE(today_at(0));
  // A fraction of a minute is refused, not rounded.
  EXPECT_NE(app.err("automations_clock", {{"offsetMinutes", 1.5}}), "");
}

}  // namespace
}  // namespace auto_test
