// The date check: which rows come due on which day, catching up, once a day per row.
#include "auto_fixture.hpp"

namespace auto_test {
namespace {

class Dates : public Auto {
 protected:
  void SetUp() override {
    jobs = app.add_table("Jobs", {"Name", "Due"},
        {{"a", "2024-05-01"}, {"b", " 2024-05-01 09:00"}, {"c", "05/01/2024"}, {"d", "2024-05-03"}});
  }
  Json date_rule(int64_t days, const std::string& id = "d") {
    return rule(id, "Jobs", {{"kind", "date"}, {"column", "Due"}, {"days", days}},
        Json::array({{{"kind", "remind"}, {"value", "{Name}"}}}));
  }
  uint64_t check(const std::string& today) {
    return app.ok("automations_check_dates", {{"today", today}}).get<uint64_t>();
  }
  std::vector<std::string> reminded() {
    std::vector<std::string> out;
    for (const auto& w : waiting()) out.push_back(w["text"]);
    return out;
  }
  Json stored() { return rules()[0]; }
  std::string jobs;
};

TEST_F(Dates, OffsetsAndDateCells) {
  store(Json::array({date_rule(3)}));
  EXPECT_EQ(check("2024-05-03"), 0u);
  EXPECT_EQ(check("2024-05-04T08:30"), 2u);
  EXPECT_EQ(reminded(), (std::vector<std::string>{"a", "b"}));
  store(Json::array({date_rule(-1)}));
  set_kv("automation_waiting", "[]");
  EXPECT_EQ(check("2024-04-30"), 2u);
  EXPECT_EQ(stored()["done_through"], "2024-04-29");
  EXPECT_EQ(stored()["fired_day"], "2024-04-30");
  EXPECT_EQ(stored()["fired"], Json::array({1, 2}));
}

TEST_F(Dates, CatchingUp) {
  Json r = date_rule(0);
  store(Json::array({r}));
  EXPECT_EQ(check("2024-05-04"), 0u);  // nothing done yet: only that day
  r["done_through"] = "2024-04-30";
  store(Json::array({r}));
  EXPECT_EQ(check("2024-05-04"), 3u);
  EXPECT_EQ(reminded(), (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(stored()["done_through"], "2024-05-03");
  // A done_through past today (the clock set back) looks at today only.
  r["done_through"] = "2024-06-01";
  store(Json::array({r}));
  EXPECT_EQ(check("2024-05-03"), 1u);
}

TEST_F(Dates, OnceADayPerRow) {
  Json r = date_rule(0);
  r["only_if"] = Json::array({{{"column", "Name"}, {"op", "is_not"}, {"value", "b"}}});
  store(Json::array({r}));
  EXPECT_EQ(check("2024-05-01"), 1u);  // b was taken but did not qualify
  EXPECT_EQ(stored()["fired"], Json::array({1, 2}));
  EXPECT_EQ(check("2024-05-01"), 0u);
  app.ok("append_rows", {{"req", {{"id", jobs}, {"rows", Json::array({Json::array({"e", "2024-05-01"})})}}}});
  EXPECT_EQ(check("2024-05-01"), 1u);
  app.ok("append_rows", {{"req", {{"id", jobs}, {"rows", Json::array({Json::array({"f", "2024-05-01"})})}}}});
  EXPECT_EQ(check("2024-05-02"), 1u);  // f came due after the last check of its day
  EXPECT_EQ(reminded(), (std::vector<std::string>{"a", "e", "f"}));
}

TEST_F(Dates, SkippedRulesKeepTheirState) {
  Json off = date_rule(0, "off");
  off["on"] = false;
  off["done_through"] = "2024-04-01";
  Json gone = date_rule(0, "gone");
  gone["when"]["column"] = "Nope";
  store(Json::array({off, gone}));
  EXPECT_EQ(check("2024-05-01"), 0u);
  Json got = rules();
  EXPECT_EQ(got[0]["done_through"], "2024-04-01");
  EXPECT_EQ(got[1]["done_through"], "");
  EXPECT_EQ(app.err("automations_check_dates", {{"today", "2024-5-1"}}), "Not a date.");
  EXPECT_EQ(app.err("automations_check_dates", {{"today", ""}}), "Not a date.");
}

TEST_F(Dates, RowsTheCheckAddsDoNotRunAgain) {
  Json r = rule("d", "Jobs", {{"kind", "date"}, {"column", "Due"}},
      Json::array({{{"kind", "add_row"}, {"table", "Jobs"},
          {"map", {{{"column", "Name"}, {"value", "again"}}, {{"column", "Due"}, {"value", "{Due}"}}}}}}));
  store(Json::array({r}));
  EXPECT_EQ(check("2024-05-01"), 2u);
  EXPECT_EQ(rows_of("Jobs"), 6);
  EXPECT_EQ(check("2024-05-01"), 0u);
  EXPECT_EQ(check("2024-05-02"), 0u);
  EXPECT_EQ(rows_of("Jobs"), 6);
}

TEST_F(Dates, DayArithmeticThatDoesNotFit) {
  store(Json::array({date_rule(INT64_MIN, "low"), date_rule(INT64_MAX, "high"), date_rule(4000000, "far")}));
  EXPECT_EQ(check("2024-05-01"), 0u);
  EXPECT_EQ(rules()[0]["fired_day"], "2024-05-01");
}

// A check given a time of day marks the date done, so the next day's catch-up
// of that date skips its rows; so does a time stored by an earlier version.
TEST_F(Dates, ATimeOfDayStillMarksTheDate) {
  store(Json::array({date_rule(0)}));
  EXPECT_EQ(check("2024-05-01T08:30"), 2u);
  EXPECT_EQ(stored()["fired_day"], "2024-05-01");
  EXPECT_EQ(check("2024-05-02"), 0u);
  EXPECT_EQ(reminded(), (std::vector<std::string>{"a", "b"}));

  Json r = date_rule(0);
  r["done_through"] = "2024-04-30";
  r["fired_day"] = "2024-05-01T08:30";
  r["fired"] = Json::array({1, 2});
  store(Json::array({r}));
  set_kv("automation_waiting", "[]");
  EXPECT_EQ(check("2024-05-02"), 0u);
  EXPECT_EQ(check("2024-05-03"), 1u);
  EXPECT_EQ(reminded(), (std::vector<std::string>{"d"}));
}

}  // namespace
}  // namespace auto_test
