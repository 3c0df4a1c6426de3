// Recurring documents: the due list of a schedule, raising drafts that move it on, and the date rules underneath.
#include <gmock/gmock.h>

#include "docs_fixture.hpp"
#include "documents/recurring.hpp"

namespace docs_test {
namespace {

using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

// Runs the due list and the raise through the dispatcher against one schedule row, two invoices
// and two invoice lines. A test sets the row with schedule(), reads the due dates with check(),
// and hands dates and new keys to the raise through raise_args(). The tables are the state shared
// between these calls, so a raise changes what the next check answers. The date arithmetic is also
// tested directly, without a workspace.
struct Recurring : Docs {
  void SetUp() override {
    app.add_table("Schedule", {"Key", "Template", "Every", "Next", "Until", "Active", "Raised", "Last"},
        {{"R-3", "INV-0041", "monthly", "2024-01-31", "", "", "3", ""}});
    // INV-0041 is the invoice the schedule copies; INV-0051 is there to be a taken key when a
    // raise must fail.
    app.add_table("Invoices", {"No", "Customer", "Date", "Due", "Status"},
        {{"INV-0041", "Ada", "2023-12-31", "2024-01-30", "template"}, {"INV-0051", "Bo", "", "", ""}});
    app.add_table(
        "Invoice lines", {"Line", "Invoice", "Item"}, {{"L1", "INV-0041", "Hosting"}, {"L2", "INV-0041", "Support"}});
  }
  // Maps each role to a column name. Each call builds a fresh object, so a test can blank or drop
  // an entry without touching the others.
  static Json spec() {
    return {{"table", "Schedule"}, {"key", "Key"}, {"template", "Template"}, {"source_table", "Invoices"},
        {"source_key", "No"}, {"every", "Every"}, {"next_on", "Next"}, {"until", "Until"}, {"active", "Active"},
        {"raised", "Raised"}, {"last_raised", "Last"}, {"doc_date", "Date"}, {"doc_due", "Due"}, {"due_days", 30}};
  }
  // Source and target are the same table. Due is set to the text "kept", so a draft shows whether
  // the raise worked out a due date over it or left it alone.
  static Json copy_spec() {
    return {{"source", "Invoices"}, {"source_key", "No"}, {"target", "Invoices"}, {"target_key", "No"},
        {"lines", "Invoice lines"}, {"line_parent", "Invoice"}, {"line_key", "Line"}, {"target_lines", ""},
        {"target_line_parent", ""}, {"clear", Json::array()},
        {"set", Json::array({Json::array({"Status", "draft"}), Json::array({"Due", "kept"})})}};
  }
  Json check(const std::string& today, const Json& s = spec()) {
    return app.ok("recurring_check", {{"spec", s}, {"today", today}});
  }
  // The lists pair by position: keys[i] names the draft dated dates[i].
  Json raise_args(const Strings& keys, const Strings& dates, const Json& s = spec()) {
    return {{"spec", s}, {"copy", copy_spec()}, {"key", "R-3"}, {"template", "INV-0041"}, {"newKeys", keys},
        {"dates", dates}};
  }
  // Rewrites the single schedule row. Arguments left out clear their cells, so nothing carries
  // over from the case before.
  void schedule(const std::string& every, const std::string& next, const std::string& until = "",
      const std::string& active = "", const std::string& raised = "") {
    // The statement needs the table's physical name, which the workspace looks up from the shown
    // one.
    const std::string tbl = db::with_db(app.state->db_here(), [](db::DbInner& d) { return d.physical("Schedule"); });
    app.exec("UPDATE " + tbl + " SET \"Every\" = '" + every + "', \"Next\" = '" + next + "', \"Until\" = '" + until +
             "', \"Active\" = '" + active + "', \"Raised\" = '" + raised + "'");
  }
};

TEST_F(Recurring, AMonthlyRowIsDueThenRaisedAndMovedOn) {
  Json due = check("2024-04-15");
  // March goes back to the 31st after February's 29th, and 2024-04-30 is left out because it falls
  // after today.
  EXPECT_EQ(due, Json::parse(R"([{"key":"R-3","template":"INV-0041","dates":["2024-01-31","2024-02-29","2024-03-31"],
    "description":"INV-0041 \u00b7 3 due"}])"));
  // The second key has a leading space, and the reply and audit entry below show it trimmed.
  Json made = app.ok("recurring_raise", raise_args({"INV-0050", " INV-0052", "INV-0053"}, due[0]["dates"]));
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(made[1], Json::parse(R"({"key":"INV-0052","lines":2,"not_carried":[]})"));
  // Next is one step past the last raised date, Raised goes from 3 to 3 + 3 = 6, and Last holds
  // the final key.
  EXPECT_EQ(rows("Schedule")[0], (Strings{"R-3", "INV-0041", "monthly", "2024-04-30", "", "", "6", "INV-0053"}));
  const Rows inv = rows("Invoices");
  ASSERT_EQ(inv.size(), 5u);
  // The due date counts 30 days from the draft's own date: 2024-01-31 reaches 2024-03-01 because
  // February has 29 days.
  EXPECT_EQ(inv[2], (Strings{"INV-0050", "Ada", "2024-01-31", "2024-03-01", "draft"}));
  EXPECT_EQ(inv[3][2], "2024-02-29");
  EXPECT_EQ(inv[3][3], "2024-03-30");
  // Two lines to start with, plus two for each of three drafts, makes eight.
  EXPECT_EQ(rows("Invoice lines").size(), 8u);
  EXPECT_EQ(
      last_detail("Raised recurring documents"), "R-3 (INV-0041) \u2192 3 draft(s): INV-0050, INV-0052, INV-0053");
  EXPECT_TRUE(check("2024-04-15").empty()) << "the schedule moved past today";
}

TEST_F(Recurring, TheDueListFollowsRulesEndsAndActiveCells) {
  auto dates = [&](const std::string& today) {
    Json due = check(today);
    // An empty due list has no first entry to read, so it's answered as no dates.
    return due.empty() ? Strings{} : due[0]["dates"].get<Strings>();
  };
  // A date equal to today is already due, and the weekly step crosses the year end.
  schedule("weekly", "2024-12-30");
  EXPECT_EQ(dates("2025-01-06"), (Strings{"2024-12-30", "2025-01-06"}));
  for (const char* rule : {"Fortnightly", " Every Two Weeks ", "bi-weekly", "2 weeks"}) {
    schedule(rule, "2024-01-01");
    EXPECT_EQ(dates("2024-01-20"), (Strings{"2024-01-01", "2024-01-15"})) << rule;
  }
  // A rule that gives no next date leaves the row due once, on its own date, however late today
  // is.
  for (const char* rule : {"daily", ""}) {
    schedule(rule, "2024-01-01");
    EXPECT_EQ(dates("2024-12-31"), (Strings{"2024-01-01"})) << rule;
  }
  // Until cuts the list off: 2024-03-31 is before today but after 2024-03-15.
  schedule("monthly", "2024-01-31", "2024-03-15");
  EXPECT_EQ(dates("2024-04-15"), (Strings{"2024-01-31", "2024-02-29"}));
  schedule("weekly", "2024-01-01");
  // Weekly from 2024-01-01 to 2024-07-29 makes 31 dates, so the cap of 24 applies and the
  // description says so.
  Json many = check("2024-07-29");
  EXPECT_EQ(many[0]["dates"].size(), 24u);
  EXPECT_EQ(many[0]["description"], "INV-0041 \u00b7 24 due (showing the first 24 \u2014 run this again for the rest)");
  for (const char* off : {"No", "NO", "no"}) {
    schedule("monthly", "2024-01-31", "", off);
    EXPECT_TRUE(check("2024-04-15").empty()) << off;
  }
  // A blank Active cell counts as active; the spellings of "no" above switch the row off.
  schedule("monthly", "2024-01-31", "", " ");
  EXPECT_EQ(dates("2024-02-01"), (Strings{"2024-01-31"}));
  // A date without its leading zeros isn't read, so the row is never due.
  schedule("monthly", "2024-1-5");
  EXPECT_TRUE(check("2030-01-01").empty());
  // A blank column name switches that rule off: the row below has ended and says "no", yet it's
  // still due.
  Json without = spec();
  without["until"] = "";
  without["active"] = " ";
  schedule("monthly", "2024-01-31", "2024-01-01", "no");
  EXPECT_EQ(check("2024-02-01", without)[0]["dates"], Json::array({"2024-01-31"}));
  Json missing = spec();
  missing["every"] = "Rule";
  EXPECT_EQ(app.err("recurring_check", {{"spec", missing}, {"today", "2024-01-01"}}),
      "\u201cSchedule\u201d has no column called \u201cRule\u201d.");
  // Leaving a field out is refused, unlike leaving it blank.
  missing = spec();
  missing.erase("last_raised");
  EXPECT_THAT(app.err("recurring_check", {{"spec", missing}, {"today", "2024-01-01"}}),
      HasSubstr("missing field `last_raised`"));
  missing = spec();
  missing["due_days"] = 1.5;
  EXPECT_THAT(app.err("recurring_check", {{"spec", missing}, {"today", "2024-01-01"}}), HasSubstr("invalid type"));
}

TEST_F(Recurring, DueDatesAndCounts) {
  struct Case {
    int64_t due_days;
    std::string raised, date, want_due;
    std::string want_count;
  };
  // Zero days, an unreadable date or a result past year 9999 leaves Due as copied. A count that
  // isn't a number starts from 0, so "lots" gives 2, while " -1 " gives -1 + 2 = 1.
  const std::vector<Case> cases = {
      {30, "3", "2024-01-15", "2024-02-14", "5"},
      {0, "", "2024-01-15", "kept", "2"},
      {30, "lots", "2024-1-15", "kept", "2"},
      {30, " -1 ", "2024-01--5", "kept", "1"},
      {1000000000000, "", "2024-01-15", "kept", "2"},
      {1, "", "9999-12-31", "kept", "2"},
  };
  // Drafts pile up in Invoices across the cases, so the numbers run on to keep the keys unique.
  int n = 100;
  for (const auto& c : cases) {
    schedule("monthly", c.date, "", "", c.raised);
    Json s = spec();
    s["due_days"] = c.due_days;
    const std::string a = "INV-" + std::to_string(n++), b = "INV-" + std::to_string(n++);
    app.ok("recurring_raise", raise_args({a, b}, {c.date, c.date}, s));
    const Rows inv = rows("Invoices");
    // Each raise appends two rows, so the second from the end is the first draft of this case.
    EXPECT_EQ(inv[inv.size() - 2][3], c.want_due) << c.due_days << " from " << c.date;
    EXPECT_EQ(rows("Schedule")[0][6], c.want_count) << c.raised;
  }
  // Two keys for three dates is refused; no keys for no dates succeeds with an empty list.
  EXPECT_EQ(
      app.err("recurring_raise", raise_args({"INV-0090", "INV-0091"}, {"2024-01-01", "2024-02-01", "2024-03-01"})),
      "Every document that's due needs an identifier.");
  EXPECT_EQ(app.ok("recurring_raise", raise_args({}, {})), Json::array());
}

// A raise that fails at any copy or at the schedule leaves no draft, no move and no entry: the next check lists the same dates.
TEST_F(Recurring, AFailedRaiseLeavesNothing) {
  const int64_t added = audits("Added rows");
  // The taken key stands in the middle, so a copy made before it would have to be taken back.
  EXPECT_EQ(app.err("recurring_raise",
                raise_args({"INV-0050", "INV-0051", "INV-0052"}, {"2024-01-31", "2024-02-29", "2024-03-31"})),
      "There's already a \u201cINV-0051\u201d in Invoices.");
  // The new key is free here, so the refusal comes from the schedule table rather than from a
  // copy.
  Json gone = spec();
  gone["table"] = "Plans";
  EXPECT_EQ(app.err("recurring_raise", raise_args({"INV-0060"}, {"2024-01-31"}, gone)),
      "\u201cPlans\u201d isn't open in this workspace.");
  EXPECT_EQ(rows("Invoices").size(), 2u);
  EXPECT_EQ(rows("Invoice lines").size(), 2u);
  EXPECT_EQ(rows("Schedule")[0][3], "2024-01-31");
  EXPECT_EQ(audits("Added rows"), added);
  EXPECT_EQ(audits("Raised recurring documents"), 0);
  EXPECT_EQ(check("2024-04-15")[0]["dates"].size(), 3u);
}

TEST(RecurringDates, StepsAndDays) {
  struct Case {
    std::string date, rule;
    int64_t aim;
    std::optional<std::string> want;
  };
  // The aim is the day of month to return to after a short month: 2024-02-29 with aim 31 gives
  // 2024-03-31. An aim of 0 uses the date's own day. Unknown rules, malformed dates, year 0 and
  // results past 9999 have no next date.
  const std::vector<Case> cases = {
      {"2024-01-31", "monthly", 31, "2024-02-29"},
      {"2024-02-29", "Monthly", 31, "2024-03-31"},
      {"2024-01-31", "monthly", 0, "2024-02-29"},
      {"2024-11-30", "quarterly", 30, "2025-02-28"},
      {"2024-02-29", "yearly", 0, "2025-02-28"},
      {"2024-02-29", "annually", 29, "2025-02-28"},
      {"2024-12-30", "weekly", 0, "2025-01-06"},
      {"2024-02-20", "biweekly", 0, "2024-03-05"},
      {" 2024-03-01 ", "weekly", 0, "2024-03-08"},
      {"2024-03-01", "daily", 0, std::nullopt},
      {"2024-03", "weekly", 0, std::nullopt},
      {"0000-03-01", "weekly", 0, std::nullopt},
      {"2024-ab-01", "weekly", 0, std::nullopt},
      {"9999-12-31", "weekly", 0, std::nullopt},
      {"9999-12-31", "monthly", 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(db::next_occurrence(c.date, c.rule, c.aim), c.want) << c.date << " " << c.rule;
  EXPECT_EQ(db::add_days(2024, 1, 15, 30), "2024-02-14");
  EXPECT_EQ(db::add_days(2023, 12, 31, 366), "2024-12-31");
  // Day counts too large for the calendar, up to the integer limit, must give no date rather than
  // a wrapped one.
  EXPECT_EQ(db::add_days(2024, 1, 31, 10'000'000'000), std::nullopt);
  EXPECT_EQ(db::add_days(2024, 1, 31, INT64_MAX), std::nullopt);
  // Month 13 rolls over into January of the next year before the day is added.
  EXPECT_EQ(db::add_days(2024, 13, 5, 1), "2025-01-06");
}

}  // namespace
}  // namespace docs_test
