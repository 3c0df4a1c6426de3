// The books the ledger tests share: seven accounts, an opening, an invoice, two entries, a reversal and a draft.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"
#include "support/workspace_reads.hpp"

namespace ledger_test {

using kelvra::Json;

// Sets up a small set of books in a test app and wraps the commands that fill and inspect them.
// The Json builders tell the commands which table and column plays which part, so their names must
// match the tables SetUp adds. SetUp leaves the journal empty; a test then adds entries with
// create and create_err, or calls full_books for a ready history. The other helpers read back
// rows, audit entries and locks from the same app.
inline Json spec() {
  return {{"entries", "Entries"}, {"entry_key", "No"}, {"entry_state", "State"}, {"entry_amended", "Amended"},
      {"entry_date", "Date"}, {"entry_memo", "Memo"}, {"entry_source", "Source"}, {"lines", "Lines"},
      {"line_entry", "Entry"}, {"line_account", "Account"}, {"debit", "Debit"}, {"credit", "Credit"}};
}

inline Json chart() {
  return {{"accounts", "Accounts"}, {"account_key", "Code"}, {"account_name", "Name"}, {"account_type", "Type"},
      {"account_parent", "Parent"}};
}

// Amounts are passed as text, as a user would type them, and an empty text leaves that side blank.
inline Json line(const std::string& account, const std::string& debit, const std::string& credit) {
  return {{"account", account}, {"debit", debit}, {"credit", credit}};
}

struct Books : ::testing::Test {
  testing_support::TestApp app;

  // Empty journal tables and the chart; the lines table is keyed by its own first column.
  void SetUp() override {
    // The types are spelled unevenly on purpose of coverage: " Asset " has spaces and "EXPENSE" is
    // in capitals, so the reports meet both.
    app.add_table("Accounts", {"Code", "Name", "Type", "Parent"},
        {{"1000", "Cash", " Asset ", ""}, {"1200", "Receivables", "asset", ""}, {"2000", "Payables", "liability", ""},
            {"2200", "Sales tax", "liability", ""}, {"3000", "Equity", "equity", ""}, {"4000", "Sales", "income", ""},
            {"5000", "Rent", "EXPENSE", ""}});
    // The order of tables and columns matters: tests reach Entries and Lines in raw SQL as t2 and
    // t3, and index the cells of a row by position, so State is 1, Memo 3 and Amended 4.
    app.add_table("Entries", {"No", "State", "Date", "Memo", "Amended", "Source"}, {});
    app.add_table("Lines", {"Line", "Entry", "Account", "Debit", "Credit"}, {});
  }

  Json create(const std::string& no, const std::string& date, std::vector<Json> lines, const std::string& memo = "") {
    return app.ok("journal_create",
        {{"spec", spec()}, {"entryNo", no}, {"onDate", date}, {"memo", memo}, {"lines", Json(lines)}});
  }
  // An error here doesn't mean that nothing was written: an entry that doesn't balance is refused
  // but stays behind as a draft.
  std::string create_err(const std::string& no, const std::string& date, std::vector<Json> lines) {
    return app.err(
        "journal_create", {{"spec", spec()}, {"entryNo", no}, {"onDate", date}, {"memo", ""}, {"lines", Json(lines)}});
  }

  // Rows of a table as texts, by display order.
  std::vector<std::vector<std::string>> rows(const std::string& table) {
    return testing_support::table_rows(app, table);
  }
  int64_t count(const std::string& sql) {
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) { return d.c().query(sql).i64(0, 0); });
  }
  int64_t audits(const std::string& action) { return testing_support::audit_count(app, action); }
  std::string last_detail(const std::string& action) { return testing_support::last_audit_detail(app, action); }
  Json locks() { return app.ok("locks_get"); }

  // The books the reports read: an opening, a posted invoice, two entries, a
  // reversal of the first and a draft.
  void full_books() {
    app.add_table("Invoices", {"No", "Date", "Total", "Net", "Tax", "Posted"},
        {{"INV-1", "2024-02-01", "1210.00", "1000.00", "210.00", ""}});
    // Cash opens with a debit of 4000.00, and account 3000 takes the matching credit.
    app.ok("opening_post",
        {{"spec", spec()}, {"chart", chart()}, {"onDate", "2024-01-01"}, {"entryNo", "OB"}, {"equityAccount", "3000"},
            {"balances", Json::array({{{"account", "1000"}, {"amount", "4000"}}})}});
    auto leg = [](const char* a, const char* amount, const char* side) {
      return Json{{"account", a}, {"amount", amount}, {"side", side}};
    };
    // The invoice's legs balance: 1210.00 debited to Receivables against 1000.00 to Sales and
    // 210.00 to Sales tax.
    app.ok("document_post",
        {{"spec", spec()},
            {"rule", {{"source", "Invoices"}, {"source_key", "No"}, {"source_posted", "Posted"},
                         {"source_date", "Date"}, {"memo", "Sale"}, {"accounts", "Accounts"}, {"account_key", "Code"},
                         {"legs", Json::array({leg("1200", "Total", "debit"), leg("4000", "Net", "credit"),
                                      leg("2200", "Tax", "credit")})}}},
            {"key", "INV-1"}, {"entryNo", "JE-INV-1"}});
    create("JE-1", "2024-02-10", {line("5000", "500", ""), line("1000", "", "500")}, "Rent");
    create("JE-2", "2024-03-05", {line("1000", "300", ""), line("4000", "", "300")}, "Cash sale");
    // The reversal is dated a month after JE-1, so a range ending in February sees the rent and
    // one covering both nets it to nought.
    app.ok("journal_reverse", {{"spec", spec()}, {"entry", "JE-1"}, {"newEntry", "JE-1R"}, {"onDate", "2024-03-10"}});
    // Debits of 80 against credits of 70 leave this one as the draft, hence the call that expects
    // an error.
    create_err("JE-3", "2024-03-15", {line("5000", "80", ""), line("1000", "", "70")});
  }
  // An edit of a row through the ordinary table path.
  std::string edit_error(const std::string& table, int64_t rid, size_t col, const std::string& value) {
    // The stated return type copies the message into a string before the exception is gone; a
    // deduced const char* would outlive its text. An empty result means no refusal, but also that
    // no table has that name.
    return db::with_db(app.state->db_here(), [&](db::DbInner& d) -> std::string {
      for (const auto& ds : d.datasets)
        if (ds.info.name == table) {
          try {
            d.update_cell(ds.info.id, rid, col, value);
          } catch (const std::exception& e) {
            return e.what();
          }
        }
      return "";
    });
  }
};

}  // namespace ledger_test
