// Importing statements: keys from the table's series, duplicates, unreadable lines, audit entries, one transaction.
#include <fstream>

#include "bank/import.hpp"
#include "bank_app.hpp"
#include "bank_fixtures.hpp"
#include "db/fault_point.hpp"
#include "support/temp_dir.hpp"
#include "util/error.hpp"

namespace {

using bank_test::spec;
using kelvra::Json;

Json csv_map() { return {{"date", 0}, {"description", 1}, {"amount", 2}, {"skip", 0}, {"day_first", true}}; }

struct Import : bank_test::BankApp {
  testing_support::TempDir dir{"kelvra-bank"};

  Json csv(
      const std::vector<std::vector<std::string>>& lines, const std::string& account = "Savings", Json s = spec()) {
    return app.ok("bank_import_csv", {{"spec", s}, {"rows", Json(lines)}, {"map", csv_map()}, {"account", account}});
  }
  std::string csv_err(const std::vector<std::vector<std::string>>& lines, Json s = spec()) {
    return app.err("bank_import_csv", {{"spec", s}, {"rows", Json(lines)}, {"map", csv_map()}, {"account", "Savings"}});
  }
  std::string file(const std::string& text) {
    auto p = dir.path / "statement.ofx";
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
};

const std::vector<std::vector<std::string>> kTwo = {{"05/03/2024", "Coffee", "-3.20"}, {"01/11/2024", "Rent", "-900"}};

TEST(TxnKeys, OnlyPlusSignsCaseAndOuterSpaceAreForgiven) {
  EXPECT_EQ(db::txn_key(" 2024-03-05 ", "+12.50", "Coffee shop "), "2024-03-05|12.50|COFFEE SHOP");
  EXPECT_EQ(db::txn_key("2024-03-05", "++12.5", "caf\xc3\xa9"), "2024-03-05|12.5|CAF\xc3\xa9");
  EXPECT_EQ(db::txn_key("2024-03-05", "-12.50", "x"), "2024-03-05|-12.50|X");
}

TEST_F(Import, KeysFollowTheTableSeries) {
  struct Case {
    std::vector<std::string> stored;
    const char* first;
    std::vector<std::string> keys;
  } cases[] = {
      {{"BNK-0007", "BNK-0041"}, "", {"BNK-0042", "BNK-0043", "BNK-0044"}},
      {{}, "ST-001", {"ST-001", "ST-002", "ST-003"}},
      {{}, "", {"1", "2", "3"}},
      {{}, "FIRST", {"FIRST", "1", "2"}},
      {{"7"}, "ST-001", {"8", "9", "10"}},
  };
  for (const auto& c : cases) {
    app.exec("DELETE FROM " + tbl());
    for (const auto& k : c.stored) stored({{k, "", "2020-01-01", "old " + k, "1.00", "Other", "Unmatched", ""}});
    Json s = spec();
    s["key_first"] = c.first;
    // A line without a date in the middle takes no number.
    csv({{"05/03/2024", "a", "-1"}, {"x", "skip me", "-1"}, {"06/03/2024", "b", "-2"}, {"07/03/2024", "c", "-3"}},
        "Savings", s);
    auto keys = column("No");
    keys.erase(keys.begin(), keys.begin() + static_cast<long>(c.stored.size()));
    EXPECT_EQ(keys, c.keys) << c.first;
  }
}

TEST_F(Import, WritesUnmatchedLinesCountsAndAudits) {
  auto r = csv(kTwo);
  EXPECT_EQ(r, Json::parse(R"({"added":2,"skipped":0,"unreadable":0,"first_date":"2024-03-05",)"
                           R"("last_date":"2024-11-01","statement_account":""})"));
  EXPECT_EQ(
      rows()[0], (std::vector<std::string>{"1", "", "2024-03-05", "Coffee", "", "-3.20", "Savings", "Unmatched", ""}));
  EXPECT_EQ(last_detail("Imported a statement"), "Savings \u00b7 2 added \u00b7 0 already here");
  EXPECT_EQ(audits("Added rows"), 2);
  // Again: nothing new, the entry still written.
  r = csv(kTwo);
  EXPECT_EQ(r["added"], 0);
  EXPECT_EQ(r["skipped"], 2);
  EXPECT_EQ(r["first_date"], "");
  EXPECT_EQ(last_detail("Imported a statement"), "Savings \u00b7 0 added \u00b7 2 already here");
  EXPECT_EQ(audits("Imported a statement"), 2);
  // Another account's lines never make a duplicate.
  EXPECT_EQ(csv(kTwo, "Current")["added"], 2);
  EXPECT_EQ(rows().size(), 4u);
  // Each line is its own undo step.
  app.ok("undo", {{"id", bank_id}});
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(Import, DuplicatesByBankIdOrByTransactionKey) {
  stored({{"S1", " 9913 ", "2024-01-01", "Anything", "1.00", "Savings", "Unmatched", ""},
      {"S2", "", "2024-03-05", "coffee ", "3.20", "Savings", "Unmatched", ""},
      {"S3", "", "2024-03-07", "Fare", "-2.80", "Savings", "Unmatched", ""},
      {"S4", "", "2024-03-07", "Fare", "-2.80", "Savings", "Unmatched", ""}});
  // By key: "+3.20" and "COFFEE" meet the stored line; one of three equal fares is new.
  auto r = csv({{"05/03/2024", " COFFEE", "+3.20"}, {"07/03/2024", "Fare", "-2.80"}, {"07/03/2024", "Fare", "-2.80"},
      {"07/03/2024", "Fare", "-2.80"}});
  EXPECT_EQ(r["added"], 1);
  EXPECT_EQ(r["skipped"], 3);
  // Two equal genuine lines of one statement both land; the same file again adds none.
  r = csv({{"08/03/2024", "Fare", "-2.80"}, {"08/03/2024", "Fare", "-2.80"}});
  EXPECT_EQ(r["added"], 2);
  r = csv({{"08/03/2024", "Fare", "-2.80"}, {"08/03/2024", "Fare", "-2.80"}});
  EXPECT_EQ(r["added"], 0);

  // By bank id alone: a stored id skips whatever else differs; a new id lands beside an equal stored line.
  auto ofx = app.ok("bank_import_ofx", {{"spec", spec()}, {"path", file(bank_test::kSgml)}, {"account", "Savings"}});
  EXPECT_EQ(ofx["added"], 1);  // 9914; 9913 is stored, 9915 has no date
  EXPECT_EQ(ofx["skipped"], 1);
  EXPECT_EQ(ofx["unreadable"], 1);
  EXPECT_EQ(ofx["statement_account"], "12345678");
  EXPECT_EQ(last_detail("Imported a statement"), "Savings \u00b7 1 added \u00b7 1 already here \u00b7 1 unreadable");
  EXPECT_EQ(column("Account").back(), "Savings");
  EXPECT_EQ(column("FitId").back(), "9914");
  EXPECT_EQ(column("Amount").back(), "1520.00");
  // The same statement from CSV, without ids, is known by its key.
  EXPECT_EQ(csv({{"06/03/2024", "Salary March", "1,520.00"}})["skipped"], 1);
  // Same id twice in one file: the second is skipped.
  const std::string twice =
      "<STMTTRN><DTPOSTED>20240401<TRNAMT>1<FITID>Z<NAME>a<STMTTRN><DTPOSTED>20240402<TRNAMT>2<FITID>Z<NAME>b";
  ofx = app.ok("bank_import_ofx", {{"spec", spec()}, {"path", file(twice)}, {"account", "Savings"}});
  EXPECT_EQ(ofx["added"], 1);
  EXPECT_EQ(ofx["skipped"], 1);
}

TEST_F(Import, UnreadableAmountsAreNeverStored) {
  auto r = csv({{"05/03/2024", "Dollar", "$12.50"}, {"05/03/2024", "Trailing", "12.50-"}, {"05/03/2024", "Nan", "nan"},
      {"", "No date", "1.00"}, {"05/03/2024", "Blank", " "}, {"05/03/2024", "Good", "12.50"}});
  EXPECT_EQ(r["added"], 1);
  EXPECT_EQ(r["unreadable"], 5);
  EXPECT_EQ(column("Description"), (std::vector<std::string>{"Good"}));
  // The CSV entry never mentions unreadable lines.
  EXPECT_EQ(last_detail("Imported a statement"), "Savings \u00b7 1 added \u00b7 0 already here");
}

TEST_F(Import, Refusals) {
  EXPECT_EQ(app.err("bank_import_csv", {{"spec", spec()}, {"rows", Json(kTwo)}, {"map", csv_map()}, {"account", " "}}),
      "Say which of your accounts this statement is for.");
  EXPECT_EQ(app.err("bank_import_csv",
                {{"spec", spec()}, {"rows", Json(kTwo)}, {"map", csv_map()}, {"account", std::string("Sav\0ings", 8)}}),
      "An account name can't contain the character U+0000 (NUL).");
  EXPECT_TRUE(rows().empty());
  Json s = spec();
  s["amount"] = "amount";
  EXPECT_EQ(csv_err(kTwo, s), "\u201cBank\u201d has no column called \u201camount\u201d.");
  s = spec();
  s["table"] = "Bank ";
  EXPECT_EQ(csv_err(kTwo, s), "\u201cBank \u201d isn't open in this workspace.");
  // A blank key: the first new line has nowhere to go; an all-known statement still imports.
  s = spec();
  s["key"] = "";
  EXPECT_EQ(csv_err(kTwo, s), "\u201cBank\u201d has no column called \u201c\u201d.");
  csv(kTwo);
  EXPECT_EQ(csv(kTwo, "Savings", s)["added"], 0);
  // A spec value that isn't text refuses the argument.
  s = spec();
  s["matched_to"] = nullptr;
  EXPECT_NE(csv_err(kTwo, s).find("invalid type: null"), std::string::npos);
  EXPECT_EQ(app.err("bank_import_ofx", {{"spec", spec()}, {"path", file(bank_test::kBankAndCard)}, {"account", "A"}}),
      "This file holds statements for more than one account (12345678, 4111). Import each account's statement "
      "on its own.");
  EXPECT_EQ(app.err("bank_preview", {{"path", (dir.path / "none.ofx").string()}}),
      "Couldn't read that file: No such file or directory (os error 2)");
  EXPECT_EQ(
      app.ok("bank_preview", {{"path", file(bank_test::kSgml)}})["transactions"][0]["description"], "Corner shop");
}

TEST_F(Import, AStoppedImportLeavesNothing) {
  csv(kTwo);
  const auto before = rows();
  const int64_t audited = audits("Added rows") + audits("Imported a statement");
  for (const char* point : {"bank.lines", "bank.imported", "ledger.commit"}) {
    db::set_fault_hook([&](std::string_view where) {
      if (where == point) throw kelvra::UserError("stopped");
    });
    EXPECT_EQ(csv_err({{"09/03/2024", "New", "-1"}, {"10/03/2024", "Newer", "-2"}}), "stopped") << point;
    db::set_fault_hook({});
    EXPECT_EQ(rows(), before) << point;
    EXPECT_EQ(audits("Added rows") + audits("Imported a statement"), audited) << point;
  }
  // A line the table has no column for: nothing of the statement lands.
  Json s = spec();
  s["memo"] = "Notes";
  EXPECT_EQ(csv_err({{"09/03/2024", "New", "-1"}}, s), "\u201cBank\u201d has no column called \u201cNotes\u201d.");
  EXPECT_EQ(rows(), before);
  // Through, the numbering goes on where it was.
  csv({{"09/03/2024", "New", "-1"}});
  EXPECT_EQ(column("No").back(), "3");
}

}  // namespace
