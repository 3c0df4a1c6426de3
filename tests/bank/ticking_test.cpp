// Matching and ticking statement lines, and reconciling an account against the bank's closing balance.
#include "bank_app.hpp"
#include "db/money.hpp"
#include "db/sql.hpp"
#include "util/white_space.hpp"

namespace {

using bank_test::spec;
using kelvra::Json;

struct Ticking : bank_test::BankApp {
  // bank_mark answers null, also when no line has the key, so callers check the effect with
  // line().
  void mark(const std::string& key, const std::string& settles) {
    EXPECT_EQ(app.ok("bank_mark", {{"spec", spec()}, {"key", key}, {"settles", settles}}), Json(nullptr));
  }
  // Returns the command's answer, a count. The spec can be replaced to test wrong table or column
  // names.
  Json clear(const std::vector<std::string>& keys, bool cleared, Json s = spec()) {
    return app.ok("bank_clear", {{"spec", s}, {"keys", Json(keys)}, {"cleared", cleared}});
  }
  // State and match of the line with that key.
  std::pair<std::string, std::string> line(const std::string& key) {
    // State and match are at positions 7 and 8 of what rows() gives, whereas in the lists passed
    // to stored() they are at 6 and 7. If two lines share the key, the first one is returned.
    for (const auto& r : rows())
      if (r[0] == key) return {r[7], r[8]};
    return {"(none)", "(none)"};
  }
  Json args(const std::string& account, const std::string& upto, const std::string& balance) {
    return {{"spec", spec()}, {"account", account}, {"upto", upto}, {"statementBalance", balance}};
  }
};

// Marking trims the new match and moves the state between Unmatched and Matched, but leaves a
// Reconciled line's state alone in whatever capitals it is written. " Reconciled" with its leading
// space isn't taken for that state and becomes Matched. Unticking goes back to Matched if the
// match holds anything at all, even one space, and to Unmatched if it is empty.
TEST_F(Ticking, TheTransitions) {
  struct Case {
    const char* state;
    const char* matched;
    const char* event;  // "mark:{settles}", "tick", "untick"
    const char* state_after;
    const char* matched_after;
  } cases[] = {
      {"Unmatched", "", "mark:INV-1 ", "Matched", "INV-1"},
      {"Matched", "INV-1", "mark:", "Unmatched", ""},
      {"Matched", "INV-1", "mark:   ", "Unmatched", ""},
      {"Reconciled", "INV-1", "mark:", "Reconciled", ""},
      {"reconciled", "", "mark:INV-2", "reconciled", "INV-2"},
      {"RECONCILED", "", "mark:INV-2", "RECONCILED", "INV-2"},
      {" Reconciled", "", "mark:INV-2", "Matched", "INV-2"},
      {"Unmatched", "", "tick", "Reconciled", ""},
      {"Matched", "INV-1", "tick", "Reconciled", "INV-1"},
      {"Reconciled", "INV-1", "untick", "Matched", "INV-1"},
      {"Reconciled", " ", "untick", "Matched", " "},
      {"Reconciled", "", "untick", "Unmatched", ""},
  };
  for (const auto& c : cases) {
    // The table is emptied before each case so that L-1 names a single line.
    app.exec("DELETE FROM " + tbl());
    stored({{"L-1", "", "2024-03-01", "x", "1.00", "A", c.state, c.matched}});
    const std::string event = c.event;
    // rfind with position 0 tests for the prefix, and substr(5) drops "mark:". What is left may be
    // empty or spaces, which clears the match.
    if (event.rfind("mark:", 0) == 0) mark("L-1", event.substr(5));
    else clear({"L-1"}, event == "tick");
    EXPECT_EQ(line("L-1"), std::make_pair(std::string(c.state_after), std::string(c.matched_after)))
        << c.state << " / " << c.event;
  }
}

TEST_F(Ticking, KeysQuotesCountsAndChecks) {
  stored({{"O'Brien", "", "2024-03-01", "x", "1.00", "A", "Unmatched", ""},
      {"L-1", "", "2024-03-01", "y", "2.00", "A", "Unmatched", ""},
      {"L-1", "", "2024-03-02", "z", "3.00", "A", "Unmatched", ""}});
  // An apostrophe in both the key and the new match shows that neither ends the SQL text early.
  mark("O'Brien", "Pat O'Brien's bill");
  EXPECT_EQ(line("O'Brien"), std::make_pair(std::string("Matched"), std::string("Pat O'Brien's bill")));
  // A key held twice changes both lines; a key no line has is counted too.
  EXPECT_EQ(clear({"L-1", "L-1", "x"}, true), 3);
  EXPECT_EQ(column("State"), (std::vector<std::string>{"Matched", "Reconciled", "Reconciled"}));
  mark("nobody", "X");
  // No keys: 0 before anything is checked.
  Json gone = spec();
  // The wrong table name goes unnoticed with an empty list of keys and is refused as soon as there
  // is one.
  gone["table"] = "Gone";
  EXPECT_EQ(clear({}, true, gone), 0);
  EXPECT_EQ(app.err("bank_clear", {{"spec", gone}, {"keys", {"L-1"}}, {"cleared", true}}),
      "\u201cGone\u201d isn't open in this workspace.");
  Json no_match = spec();
  no_match["matched_to"] = "Settles";
  EXPECT_EQ(app.err("bank_mark", {{"spec", no_match}, {"key", "L-1"}, {"settles", "x"}}),
      "\u201cBank\u201d has no column called \u201cSettles\u201d.");
  // Ticking never reads the match column; unticking does.
  EXPECT_EQ(clear({"L-1"}, true, no_match), 1);
  // Unticking chooses between Matched and Unmatched by the match text, so it can't do without the
  // column.
  EXPECT_FALSE(app.call("bank_clear", {{"spec", no_match}, {"keys", {"L-1"}}, {"cleared", false}}).ok);
}

TEST_F(Ticking, ReconciliationFiguresAndFinishing) {
  // An account with no lines closes at a balance of 0, and this too is audited. The spaces around
  // the date are trimmed before it is written to the entry.
  EXPECT_EQ(app.ok("bank_reconcile_finish", args("Business current", " 2024-03-31 ", "0")),
      Json::parse(R"({"cleared":0,"statement":0,"difference":0,"ticked":0,"outstanding":0})"));
  EXPECT_EQ(last_detail("Reconciled an account"), "Business current to 2024-03-31 \u00b7 0.00 \u00b7 0 lines");

  stored({{"1", "", "2024-03-02", "a", "1,000.00", "Business current", "Reconciled", ""},
      {"2", "", "2024-03-31", "b", "500.00", "Business current", "RECONCILED", ""},
      {"3", "", "2024-03-31T10:00", "c", "7.00", "Business current", "Reconciled", ""},
      {"4", "", "2024-03-20", "d", "20.00", "Business current", " Reconciled", ""},
      {"5", "", "2024-03-20", "e", "30.00", "Business current", "Matched", ""},
      {"6", "", "2024-03-20", "f", "40.00", "Business current ", "Reconciled", ""},
      {"7", "", "2024-04-01", "g", "50.00", "Business current", "Reconciled", ""},
      {"8", "", "", "h", "9.00", "Business current", "Reconciled", ""}});
  // 1,000.00 reads as it says; the line dated "" counts before every date.
  const Json f = app.ok("bank_reconciliation", args("Business current", "2024-03-31", "1,520.00"));
  EXPECT_EQ(f, Json::parse(R"({"cleared":150900,"statement":152000,"difference":1100,"ticked":3,"outstanding":2})"));

  // Unticking the undated line takes its 9.00 away, so 1500.00 is cleared from here on.
  app.exec("UPDATE " + tbl() + " SET State = 'Unmatched' WHERE No = '8'");
  // The difference is the statement minus what is cleared. Above zero, 1520.00 - 1500.00, it means
  // too little was ticked; below zero, as with 1490 next, too much.
  EXPECT_EQ(app.err("bank_reconcile_finish", args("Business current", "2024-03-31", "1520.00")),
      "This doesn't close. The bank says 1520.00 at 2024-03-31, you've cleared 1500.00 \u2014 20.00 more on the "
      "statement than in Kelvra, so you've ticked off too little.");
  EXPECT_EQ(app.err("bank_reconcile_finish", args("Business current", "2024-03-31", "1490")),
      "This doesn't close. The bank says 1490.00 at 2024-03-31, you've cleared 1500.00 \u2014 10.00 less on the "
      "statement than in Kelvra, so you've ticked off too much.");
  // The one entry is from the empty account at the start; a refused finish adds none.
  EXPECT_EQ(audits("Reconciled an account"), 1);
  EXPECT_EQ(app.ok("bank_reconcile_finish", args("Business current", "2024-03-31", "1500"))["ticked"], 2);
  EXPECT_EQ(last_detail("Reconciled an account"), "Business current to 2024-03-31 \u00b7 1500.00 \u00b7 2 lines");

  // Overdrawn: the sign shows in the sentence and in the entry.
  stored({{"9", "", "2024-05-01", "od", "-250.00", "Overdraft", "Reconciled", ""}});
  // -260.00 minus -250.00 is -10.00. The direction comes from the signed difference and not from
  // the sizes, so a larger overdraft on the statement reads as less.
  EXPECT_EQ(app.err("bank_reconcile_finish", args("Overdraft", "2024-05-31", "-260")),
      "This doesn't close. The bank says -260.00 at 2024-05-31, you've cleared -250.00 \u2014 10.00 less on the "
      "statement than in Kelvra, so you've ticked off too much.");
  app.ok("bank_reconcile_finish", args("Overdraft", "2024-05-31", "-250.00"));
  EXPECT_EQ(last_detail("Reconciled an account"), "Overdraft to 2024-05-31 \u00b7 -250.00 \u00b7 1 lines");

  Json s = spec();
  // A spec that names a missing column is refused even for an account with no lines.
  s["posted_on"] = "When";
  EXPECT_EQ(app.err("bank_reconciliation", {{"spec", s}, {"account", "A"}, {"upto", "x"}, {"statementBalance", "0"}}),
      "\u201cBank\u201d has no column called \u201cWhen\u201d.");
}

TEST_F(Ticking, UnreadableClosingBalancesAreRefused) {
  stored({{"1", "", "2024-03-02", "a", "10.00", "A", "Unmatched", ""}});
  // Each of these must be refused and not read as 0, because a 0 could close an account that has
  // nothing cleared, as this one hasn't. The long number doesn't fit in int64_t cents. An exponent
  // is refused here although a rule's bounds accept one.
  for (const char* balance : {"nan", "1234567890123456789012345678901234567890", "", "  ", "12.50-", "1e3"}) {
    const std::string want = std::string("\u201c") + kelvra::trimmed(balance) +
                             "\u201d isn't an amount that can be read. Type the closing balance as the statement shows "
                             "it, like 1520.00.";
    // The figures alone and the finish must refuse in the same words, so that neither shows a
    // result for a balance the other won't take.
    EXPECT_EQ(app.err("bank_reconcile_finish", args("A", "2024-03-31", balance)), want) << balance;
    EXPECT_EQ(app.err("bank_reconciliation", args("A", "2024-03-31", balance)), want) << balance;
  }
  EXPECT_EQ(audits("Reconciled an account"), 0);
}

// With the ledger, the statement is held against what the books say the account holds on that day.
TEST_F(Ticking, TheBooksHaveToAgreeWithTheStatementToo) {
  app.add_table("Entries", {"No", "State", "Date", "Memo", "Amended", "Source"}, {});
  app.add_table("Lines", {"Line", "Entry", "Account", "Debit", "Credit"}, {});
  // Maps the ledger's roles to the columns of the two tables. It is given both to journal_create,
  // as its spec, and to the reconciliation, so both work on the same entries.
  const Json ledger = {{"entries", "Entries"}, {"entry_key", "No"}, {"entry_state", "State"},
      {"entry_amended", "Amended"}, {"entry_date", "Date"}, {"entry_memo", "Memo"}, {"entry_source", "Source"},
      {"lines", "Lines"}, {"line_entry", "Entry"}, {"line_account", "Account"}, {"debit", "Debit"},
      {"credit", "Credit"}};
  // Posts a two-line entry that debits dr and credits cr with the same amount. With ok false the
  // credit is 1.00 instead, so the sides don't balance and the command has to refuse.
  auto entry = [&](const std::string& no, const std::string& date, const std::string& dr, const std::string& cr,
                   const std::string& amount, bool ok = true) {
    const Json a = {{"spec", ledger}, {"entryNo", no}, {"onDate", date}, {"memo", ""},
        {"lines", Json::array({{{"account", dr}, {"debit", amount}, {"credit", ""}},
                      {{"account", cr}, {"debit", ""}, {"credit", ok ? amount : "1.00"}}})}};
    if (ok) app.ok("journal_create", a);
    else app.err("journal_create", a);
  };
  entry("JE-1", "2024-03-01", "1000", "4000", "1,000.00");
  entry("JE-LATE", "2024-04-02", "1000", "4000", "50.00");         // after the statement date
  entry("JE-DRAFT", "2024-03-03", "1000", "4000", "7.00", false);  // never posted
  stored({{"1", "", "2024-03-01", "SALE", "1000.00", "1000", "Reconciled", "JE-1"},
      {"2", "", "2024-03-05", "PARKING", "-24.75", "1000", "Reconciled", ""},
      {"3", "", "2024-03-06", "COFFEE", "-4.50", "1000", "Reconciled", " "},
      {"4", "", "2024-03-07", "FEE", "-1.00", "1000", "Unmatched", ""}});
  Json a = args("1000", "2024-03-31", "970.75");
  a["ledger"] = ledger;
  EXPECT_EQ(app.ok("bank_reconciliation", a),
      Json::parse(R"({"cleared":97075,"statement":97075,"difference":0,"ticked":3,"outstanding":1,)"
                  R"("books":100000,"books_difference":-2925,"unbooked":2,"unbooked_cents":-2925})"));
  // The ticked lines agree with the statement exactly, so it is the books alone that stop this
  // finish.
  EXPECT_EQ(app.err("bank_reconcile_finish", a),
      "This doesn't agree with the books. The bank says 970.75 at 2024-03-31, the books say 1000.00 \u2014 29.25 "
      "more in the books than on the statement. 2 ticked lines are on the statement, not in the books \u2014 put "
      "them in first.");
  EXPECT_EQ(audits("Reconciled an account"), 0);

  // Putting the lines in makes the books agree.
  entry("JE-2", "2024-03-05", "6800", "1000", "24.75");
  app.ok("bank_mark", {{"spec", spec()}, {"key", "2"}, {"settles", "JE-2"}});
  Json one = app.ok("bank_reconciliation", a);
  EXPECT_EQ(std::make_pair(one["books_difference"], one["unbooked"]), std::make_pair(Json(-450), Json(1)));
  // Only part of the message is compared; it pins the singular wording for one line.
  EXPECT_NE(app.err("bank_reconcile_finish", a)
                .find(" 4.50 more in the books than on the statement. 1 ticked line is on the "
                      "statement, not in the books \u2014 put it in first."),
      std::string::npos);
  // This takes the books to 970.75, the same as the statement, and with the last blank match
  // filled the account can be finished.
  entry("JE-3", "2024-03-06", "6800", "1000", "4.50");
  app.ok("bank_mark", {{"spec", spec()}, {"key", "3"}, {"settles", "JE-3"}});
  const Json done = app.ok("bank_reconcile_finish", a);
  EXPECT_EQ(std::make_tuple(done["books"], done["books_difference"], done["unbooked"]),
      std::make_tuple(Json(97075), Json(0), Json(0)));
  EXPECT_EQ(last_detail("Reconciled an account"), "1000 to 2024-03-31 \u00b7 970.75 \u00b7 3 lines");

  // Books that differ with nothing unbooked point at the ledger.
  a["statementBalance"] = "969.75";
  // Ticking the fee of -1.00 brings the cleared sum to 969.75, the new closing balance, so the
  // first check passes and the one against the books decides.
  app.ok("bank_clear", {{"spec", spec()}, {"keys", {"4"}}, {"cleared", true}});
  // Any text that isn't blank makes a line count as booked, even when no entry has that number.
  // Nothing is unbooked now, yet the books still say 970.75, so the advice turns to the ledger's
  // own entries.
  app.ok("bank_mark", {{"spec", spec()}, {"key", "4"}, {"settles", "bank fee"}});
  EXPECT_EQ(app.err("bank_reconcile_finish", a),
      "This doesn't agree with the books. The bank says 969.75 at 2024-03-31, the books say 970.75 \u2014 1.00 "
      "more in the books than on the statement. Something in the books for this account isn't on the statement "
      "\u2014 look through its entries.");
}

TEST_F(Ticking, LineAmountsReadAsTheMoneyReaderReadsPlainDecimals) {
  for (const char* amount :
      {"12.50", "-12.5", "+3", ".5", "5.", "0.005", "-0.005", "0.00499", "0.00495", "-0.004951", "2000000000000.125",
          "1,520.00", "1,2,3.456", "92233720368547758.07", "99999999999999999999", "100000000000000000000000000000"}) {
    // The same text is read twice, once by the SQL cast and once by cents_of, and the two must
    // agree. The expected figure isn't written out, so this pins agreement and not a particular
    // rounding. The list includes values on both sides of half a cent, 92233720368547758.07, which
    // is the largest int64_t in cents, and numbers beyond it.
    const int64_t sql = db::with_db(app.state->db_here(),
        [&](db::DbInner& d) { return d.c().query("SELECT " + db::cents_cast_sql(db::sql_str(amount))).i64(0, 0); });
    EXPECT_EQ(sql, db::cents_of(amount)) << amount;
  }
  // Text the cast refuses adds nothing.
  for (const char* amount : {"$12.50", "12.50-", "", "abc"}) {
    EXPECT_EQ(
        db::with_db(app.state->db_here(),
            [&](db::DbInner& d) { return d.c().query("SELECT " + db::cents_cast_sql(db::sql_str(amount))).i64(0, 0); }),
        0)
        << amount;
  }
}

}  // namespace
