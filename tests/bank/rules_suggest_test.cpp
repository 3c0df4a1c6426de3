// Bank matching rules and the ranked suggestions for one statement line.
#include "bank_app.hpp"
#include "db/money.hpp"
#include "util/days_between.hpp"

namespace {

using kelvra::Json;

// Builds a rule with just the three fields a rule must have. Values in extra are set last, so they
// add fields such as min or direction and would replace one of the first three under the same
// name.
Json rule(const std::string& id, const std::string& contains, const std::string& account, Json extra = Json::object()) {
  Json r = {{"id", id}, {"contains", contains}, {"account", account}};
  for (auto& [k, v] : extra.items()) r[k] = v;
  return r;
}

// Gives each rule as id=contains in list order, so a comparison checks numbering, text and
// position at once.
std::vector<std::string> ids(const Json& list) {
  std::vector<std::string> out;
  for (const auto& r : list["rules"])
    out.push_back(r["id"].get<std::string>() + "=" + r["contains"].get<std::string>());
  return out;
}

using Rules = bank_test::BankApp;

TEST_F(Rules, NumberingReplacingForgettingAndRefusals) {
  EXPECT_EQ(app.ok("bank_rules_get").dump(), R"({"rules":[]})");
  // The fields left out of the call are stored as empty strings, and an empty id takes the next
  // number.
  auto list = app.ok("bank_rule_set", {{"rule", rule("", "Rent", "6100")}});
  EXPECT_EQ(list.dump(),
      R"({"rules":[{"id":"r1","contains":"Rent","min":"","max":"","account":"6100","memo":"","direction":""}]})");
  // An id of spaces counts as no id and becomes r2. The rule after it brings its own unused id,
  // r3, and is added under it, so the following unnamed rule is r4.
  app.ok("bank_rule_set", {{"rule", rule("  ", "Fuel", "6200")}});
  app.ok("bank_rule_set", {{"rule", rule("r3", "Tea", "6300")}});
  EXPECT_EQ(ids(app.ok("bank_rule_set", {{"rule", rule("", "Coffee", "6300")}})),
      (std::vector<std::string>{"r1=Rent", "r2=Fuel", "r3=Tea", "r4=Coffee"}));
  // The same id replaces in place.
  EXPECT_EQ(ids(app.ok("bank_rule_set", {{"rule", rule("r2", "Diesel", "6200")}})),
      (std::vector<std::string>{"r1=Rent", "r2=Diesel", "r3=Tea", "r4=Coffee"}));
  // After a rule is forgotten the count's number may be taken: the next free one is used.
  app.ok("bank_rule_forget", {{"id", "r1"}});
  // Three rules are left, so the first number tried is 4; r4 is still held, and the new rule
  // becomes r5.
  EXPECT_EQ(ids(app.ok("bank_rule_set", {{"rule", rule("", "Water", "6400")}})),
      (std::vector<std::string>{"r2=Diesel", "r3=Tea", "r4=Coffee", "r5=Water"}));
  // Six calls have set a rule so far: Rent, Fuel, Tea, Coffee, Diesel in place of Fuel, and Water.
  // A replacement is audited like an addition.
  EXPECT_EQ(audits("Changed a bank rule"), 6);
  // Forgetting an id no rule has still writes and audits.
  EXPECT_EQ(ids(app.ok("bank_rule_forget", {{"id", "zz"}})).size(), 4u);
  EXPECT_EQ(last_detail("Forgot a bank rule"), "zz");

  // Both the text and the account are blank here; the sentence shows that the text is checked
  // first.
  EXPECT_EQ(app.err("bank_rule_set", {{"rule", rule("", " ", " ")}}),
      "A rule needs some text to look for in the description.");
  EXPECT_EQ(app.err("bank_rule_set", {{"rule", rule("", "x", "\t")}}), "Say which account this rule should suggest.");
  // An account given as a number is refused rather than turned into text. Only the failure is
  // checked, not its wording.
  EXPECT_FALSE(app.call("bank_rule_set", {{"rule", {{"id", ""}, {"contains", "x"}, {"account", 5}}}}).ok);
  EXPECT_EQ(audits("Changed a bank rule"), 6);

  // Stored values that don't read are no rules; the next change writes a fresh list.
  for (const char* bad : {R"({"rules":[{"id":"a","id":"b","contains":"x","account":"1"}]})", "not json",
           R"({"rules":[{"id":"a","contains":"x"}]})"}) {
    // The text is written straight into the store, past the checks of bank_rule_set. The UPDATE
    // needs the row that the earlier calls made. The three texts are a repeated key, something
    // that isn't JSON, and a rule without an account.
    app.exec("UPDATE __kv SET v = '" + std::string(bad) + "' WHERE k = 'bank_rules'");
    EXPECT_EQ(app.ok("bank_rules_get").dump(), R"({"rules":[]})") << bad;
  }
  // The unreadable list counts as empty, so numbering starts again at r1.
  EXPECT_EQ(ids(app.ok("bank_rule_set", {{"rule", rule("", "Rent", "1")}})), (std::vector<std::string>{"r1=Rent"}));
}

TEST(BankDays, CivilDaysBetweenLooseDates) {
  struct Case {
    const char* a;
    const char* b;
    int64_t days;
  } cases[] = {{"2024-02-28", "2024-03-01", 2}, {"2024-03-01", "2024-02-28", -2}, {"2023-02-28", "2023-03-01", 1},
      {" 2024-03-01T09:30 ", "2024-03-02", 1}, {"2024/03/01", "2024-03-02", 1}, {"24-03-01", "2024-03-02", 0},
      {"2024-01-32", "2024-02-01", 0}, {"", "2024-03-02", 0}};
  // The result is b minus a in calendar days, negative when b is earlier: 28 February to 1 March
  // is 2 days in 2024, a leap year, and 1 in 2023. A time after the date is ignored. If either
  // date can't be read the answer is 0, the same as for one and the same day, so callers can't
  // tell the two apart.
  for (const auto& c : cases) EXPECT_EQ(db::days_between(c.a, c.b), c.days) << c.a << " " << c.b;
}

TEST(BankBounds, RuleBoundsReadNumbersWithExponents) {
  struct Case {
    const char* text;
    std::optional<int64_t> cents;
  } cases[] = {{"10", 1000}, {" 1e3 ", 100000}, {"0.005", 1}, {"0.0049", 0}, {"-2.5E-1", -25}, {"inf", INT64_MAX},
      {"-Infinity", INT64_MIN}, {"NaN", 0}, {"1e400", INT64_MAX}, {"1,000", std::nullopt}, {"abc", std::nullopt},
      {"", std::nullopt}, {".", std::nullopt}, {"1e", std::nullopt}, {"5.", 500}};
  // Half a cent rounds up to 1 and 0.0049 rounds to 0. Infinity and 1e400 stop at the ends of
  // int64_t instead of overflowing, and NaN is 0. Text that isn't a whole number in this form,
  // such as 1,000 with its comma or 1e with no exponent, gives no value, which is not the same as
  // 0.
  for (const auto& c : cases) EXPECT_EQ(db::cents_of_number(c.text), c.cents) << c.text;
}

struct Suggest : bank_test::BankApp {
  void SetUp() override {
    // gtest calls only this override, so the base set-up has to be called by hand, and first,
    // because the tables are added to its app.
    BankApp::SetUp();
    app.add_table("Invoices", {"No", "Date", "Party", "Total", "Status"}, {});
    app.add_table("Payments", {"Settles", "Amount"}, {});
  }
  // Says which columns of the two tables hold what. pay_direction is empty because Payments has no
  // such column.
  static Json aging() {
    return {{"documents", "Invoices"}, {"doc_key", "No"}, {"doc_date", "Date"}, {"doc_total", "Total"},
        {"doc_party", "Party"}, {"payments", "Payments"}, {"pay_settles", "Settles"}, {"pay_amount", "Amount"},
        {"pay_direction", ""}, {"direction", "in"}, {"doc_status", "Status"}};
  }
  void invoice(const std::string& no, const std::string& date, const std::string& party, const std::string& total,
      const std::string& status = "") {
    db::with_db(app.state->db_here(), [&](db::DbInner& d) {
      d.insert_row_into(
          "Invoices", {{"No", no}, {"Date", date}, {"Party", party}, {"Total", total}, {"Status", status}});
    });
  }
  // With with_invoices false the invoices are passed as null, so only rules can make suggestions.
  // Bills are null throughout.
  Json suggest(const std::string& amount, const std::string& date, const std::string& description,
      const std::string& memo = "", bool with_invoices = true) {
    Json a = {{"txnAmount", amount}, {"txnDate", date}, {"description", description}, {"memo", memo},
        {"invoices", with_invoices ? aging() : Json(nullptr)}, {"bills", nullptr}, {"today", "2024-06-30"}};
    return app.ok("bank_suggest", a);
  }
  // Written as key:score in the order given, so one comparison covers ranking and score.
  std::vector<std::string> keys(const Json& s) {
    std::vector<std::string> out;
    for (const auto& x : s)
      out.push_back(x["key"].get<std::string>() + ":" + std::to_string(x["score"].get<int64_t>()));
    return out;
  }
};

TEST_F(Suggest, OpenInvoicesOwingTheAmountByDistanceAndName) {
  invoice("INV-1", "2024-03-01", "Acme Trading Ltd", "120.50");
  db::with_db(app.state->db_here(), [&](db::DbInner& d) {
    // A payment of 0 settles nothing, so the invoice still owes its full 120.50.
    d.insert_row_into("Payments", {{"Settles", "INV-1"}, {"Amount", "0"}});
  });
  auto s = suggest("120.50", "2024-03-03", "CARD PAYMENT ACME TR");
  ASSERT_EQ(s.size(), 1u);
  // The score is 1000 for the exact amount, 300 for a date two days away and 400 for the party's
  // name in the description. The amount is in cents.
  EXPECT_EQ(s[0].dump(), R"({"kind":"invoice","key":"INV-1","label":"Acme Trading Ltd","amount":12050,"score":1700,)"
                         R"("why":"120.50 outstanding · Acme Trading Ltd is on the statement line · 2 days apart"})");
  EXPECT_EQ(suggest("+120.50", "2024-03-02", "Transfer")[0]["why"], "120.50 outstanding · a day apart");
  // One cent off is no match, and on the next line money going out is no match for an invoice owed
  // to us.
  EXPECT_EQ(suggest("120.49", "2024-03-02", "x").size(), 0u);
  EXPECT_EQ(suggest("-120.50", "2024-03-02", "x").size(), 0u);
  // Named only in the memo: no bonus.
  EXPECT_EQ(suggest("120.50", "2024-03-01", "Transfer", "ACME")[0]["score"], 1300);

  // The invoice is dated 2024-03-01, and the dates stand on both sides of each limit: up to 3 days
  // adds 300, up to 14 adds 200, up to 45 adds 100, up to 120 adds 25, and beyond that nothing.
  // 2024-02-27 is three days before because of the leap day, and earlier dates score like later
  // ones.
  struct Day {
    const char* date;
    int64_t score;
  } days[] = {{"2024-03-04", 1300}, {"2024-03-05", 1200}, {"2024-03-15", 1200}, {"2024-03-16", 1100},
      {"2024-04-15", 1100}, {"2024-04-16", 1025}, {"2024-06-29", 1025}, {"2024-06-30", 1000}, {"2024-02-27", 1300},
      {"2024-02-26", 1200}};
  for (const auto& d : days) EXPECT_EQ(suggest("120.50", d.date, "x")[0]["score"], d.score) << d.date;

  // The start of the party's first word is enough: Globalstar is found by GLOBAL, in either case
  // and after leading spaces. Al is too short to count, even though the whole name is on the line.
  struct Party {
    const char* party;
    const char* description;
    int64_t bonus;
  } parties[] = {{"Globalstar Inc", "GLOBAL PAYMENTS", 400}, {"Al Smith", "AL SMITH", 0},
      {"  Acme Trading", "acme", 400}, {"\xc3\x89milien Zola", "PAID \xc3\x89MILIE", 400}};
  for (const auto& p : parties) {
    // Raw SQL needs the table's physical name, not the one it was added under. The UPDATE has no
    // WHERE because there is one invoice.
    app.exec("UPDATE " + db::with_db(app.state->db_here(), [](db::DbInner& d) { return d.physical("Invoices"); }) +
             " SET Party = '" + p.party + "'");
    EXPECT_EQ(suggest("120.50", "2024-03-01", p.description)[0]["score"], 1300 + p.bonus) << p.party;
  }
}

TEST_F(Suggest, FiveBestByScoreThenKeyAndRulesAfterDocuments) {
  for (const char* no : {"INV-9", "INV-10", "INV-11", "INV-12", "INV-13", "INV-14"})
    invoice(no, "2024-03-01", "P", "50.00");
  invoice("INV-D", "2024-03-01", "P", "50.00", " Draft ");
  invoice("INV-P", "2024-03-01", "P", "40.00");
  // Six invoices tie at 1300 and five are kept. Ties are ordered by key as text, so INV-10 comes
  // before INV-9 and INV-9 is the one left out.
  EXPECT_EQ(keys(suggest("50", "2024-03-01", "x")),
      (std::vector<std::string>{"INV-10:1300", "INV-11:1300", "INV-12:1300", "INV-13:1300", "INV-14:1300"}));
  // These four rules look for the same word and differ in when they apply. Spaces and capitals in
  // " In " don't matter, and a bound that can't be read, like 1,000 or abc, is no bound at all.
  app.ok("bank_rule_set", {{"rule", rule("", " Rent ", "6100", {{"memo", "Office rent"}})}});
  app.ok("bank_rule_set", {{"rule", rule("", "rent", "1000", {{"direction", " In "}})}});
  app.ok("bank_rule_set", {{"rule", rule("", "rent", "2000", {{"min", "1,000"}, {"max", "50"}})}});
  app.ok("bank_rule_set", {{"rule", rule("", "rent", "3000", {{"min", "60"}, {"max", "abc"}})}});
  auto s = suggest("-50.00", "2024-03-01", "Monthly RENT", "", false);
  // The rule for 1000 wants money in and the one for 3000 starts at 60, so two remain, tied at 500
  // and ordered by account.
  EXPECT_EQ(keys(s), (std::vector<std::string>{"2000:500", "6100:500"}));
  // A rule's memo is its label when it has one; otherwise the text it looks for is.
  EXPECT_EQ(s[1]["label"], "Office rent");
  EXPECT_EQ(s[1]["why"], "matches your rule for “Rent”");
  EXPECT_EQ(s[0]["label"], "rent");
  // Bounds are held against the size of the amount without its sign: 50.01 is over the maximum of
  // 50, so the rule for 2000 drops out.
  EXPECT_EQ(keys(suggest("-50.01", "2024-03-01", "Monthly RENT", "", false)), (std::vector<std::string>{"6100:500"}));
  // The memo is searched by rules.
  EXPECT_EQ(suggest("-50.00", "2024-03-01", "Standing order", "rent", false).size(), 2u);
  // Money in: documents first, then the rules that apply to money in.
  EXPECT_EQ(keys(suggest("40", "2024-03-01", "rent")),
      (std::vector<std::string>{"INV-P:1300", "1000:500", "2000:500", "6100:500"}));
  // An amount that is zero, unreadable or rounds to zero, as 0.004 does, gets no suggestions,
  // although rules match the description.
  for (const char* nothing : {"0", "", "abc", "0.004"})
    EXPECT_EQ(suggest(nothing, "2024-03-01", "rent").size(), 0u) << nothing;
  Json bad = aging();
  // A column the table doesn't have is refused by name instead of being passed over with no
  // suggestions.
  bad["doc_total"] = "Sum";
  EXPECT_EQ(app.err("bank_suggest", {{"txnAmount", "5"}, {"txnDate", ""}, {"description", "rent"}, {"memo", ""},
                                        {"invoices", bad}, {"today", "2024-06-30"}}),
      "\u201cInvoices\u201d has no column called \u201cSum\u201d.");
}

}  // namespace
