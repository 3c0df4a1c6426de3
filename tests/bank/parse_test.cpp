// Reading statements: CSV rows by a column map, OFX files in their SGML and XML forms, and statement files on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/statement.hpp"
#include "bank_fixtures.hpp"
#include "util/error.hpp"

namespace {

using db::BankTxn;
using db::CsvMap;

using bank_test::error_of;

// Two readings are pinned. Text that starts like 2024-03-05 gives its first ten bytes, so
// "2024-3-15 09:00" keeps a trailing space and the eight bytes of "2024-3-5" give no date.
// Otherwise three numbers parted by / . or - are read in the order day_first says, and a first or
// second number over 12 can only be the day: 13/03/2024 is 13 March even with day_first false. A
// two-digit year gets 2000 added, while 124 is only padded to 0124.
TEST(CsvDates, EachFormReadsAsTheRowsSay) {
  struct Case {
    const char* cell;
    bool day_first;
    const char* date;
  } cases[] = {
      {"05/03/2024", false, "2024-05-03"},
      {"05/03/2024", true, "2024-03-05"},
      {"13/03/2024", false, "2024-03-13"},
      {"03/13/2024", true, "2024-03-13"},
      {"5.3.24", true, "2024-03-05"},
      {"5-3-124", true, "0124-03-05"},
      {"2024/03/05", false, ""},
      {"2024-3-5", false, ""},
      {"2024-3-15 09:00", false, "2024-3-15 "},
      {"2024-03-05T10:00:00", false, "2024-03-05"},
      {"31/02/2024", true, "2024-02-31"},
      {"32/01/2024", true, ""},
      {"13/13/2024", true, ""},
      {"05/03/2024 10:15", true, ""},
      {" 05 / 03 / +2024 ", true, "2024-03-05"},
      {"1/2/3/4", true, ""},
      {"Date", false, ""},
      {"", false, ""},
      {"5/3/99999", true, "99999-03-05"},
      {"5/3/2147483648", true, ""},
      // Ten bytes would cut the é in two: no date rather than half a letter.
      {"2024-03-0\xc3\xa9", false, ""},
      {"2024-03-05\xc3\xa9", false, "2024-03-05"},
  };
  // The cell is printed on failure because the cases share one assertion.
  for (const auto& c : cases) EXPECT_EQ(db::csv_date(c.cell, c.day_first), c.date) << c.cell;
}

// One signed amount column, no heading rows to skip, and no memo column. Tests that need a
// variation change their own copy.
CsvMap amount_map() {
  CsvMap m;
  m.date = 0;
  m.description = 1;
  m.amount = 2;
  m.skip = 0;
  m.day_first = true;
  return m;
}

TEST(CsvRows, AmountsAndPaidColumns) {
  // With two money columns the sign comes from the column, not from the cell: 12.50, -12.50 and
  // +12.50 paid out are all expected as -12.50. A paid-out cell of 0.00 gives way to the paid-in
  // cell, but when both hold money the paid-out one wins, so 3.00 in and 2.00 out is -2.00.
  CsvMap paid;
  paid.date = 0;
  paid.description = 1;
  paid.paid_in = 2;
  paid.paid_out = 3;
  paid.memo = 4;
  paid.day_first = true;
  struct Case {
    std::vector<std::string> row;
    const char* amount;
  } cases[] = {
      {{"05/03/2024", "Shop", "", "12.50"}, "-12.50"},
      {{"05/03/2024", "Shop", "", "-12.50"}, "-12.50"},
      {{"05/03/2024", "Shop", "", "+12.50"}, "-12.50"},
      {{"05/03/2024", "Pay", "15.00", "0.00"}, "15.00"},
      {{"05/03/2024", "Pay", "1,500.00", ""}, "1500.00"},
      {{"05/03/2024", "Odd", "", "abc"}, ""},
      {{"05/03/2024", "Both", "3.00", "2.00"}, "-2.00"},
      {{"05/03/2024", "Nan", "", "NaN"}, "-NaN"},
  };
  for (const auto& c : cases) {
    // Each case is parsed as a file of one row, so a failure names its own row.
    auto lines = db::parse_bank_csv({c.row}, paid);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].amount, c.amount) << c.row[1] << " " << c.row[3];
  }
  // Four rows go in and three come out. The row with neither a date nor an amount is dropped,
  // while a row with just one of the two stays: the heading row for its amount text, the last row
  // for its date.
  auto lines = db::parse_bank_csv(
      {{" 05/03/2024 ", " Corner shop ", "1,234.50"}, {"Date", "Payee", "Amount"}, {"", "nothing", ""}, {"06/03/2024"}},
      amount_map());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].posted_on, "2024-03-05");
  EXPECT_EQ(lines[0].amount, "1234.50");
  EXPECT_EQ(lines[0].description, "Corner shop");
  // The three are joined so that one check shows them all empty: the map names no memo column, and
  // a CSV row gives no fitid or kind.
  EXPECT_EQ(lines[0].fitid + lines[0].kind + lines[0].memo, "");
  // A heading row not skipped: no date, the amount "Amount".
  EXPECT_EQ(lines[1].posted_on, "");
  EXPECT_EQ(lines[1].amount, "Amount");
  // A short row reads its missing cells as empty.
  EXPECT_EQ(lines[2].posted_on, "2024-03-06");
  EXPECT_EQ(lines[2].amount, "");
}

TEST(CsvRows, Refusals) {
  CsvMap none = amount_map();
  // With the amount column gone and no paid columns set, there is nowhere to read money from, so
  // the map is refused even though the row itself is fine.
  none.amount.reset();
  EXPECT_EQ(error_of([&] {
    db::parse_bank_csv({{"05/03/2024", "x", "1"}}, none);
  }),
      "Say which column holds the amount.");
  CsvMap skip = amount_map();
  // Skipping two rows of a two-row file leaves nothing to read.
  skip.skip = 2;
  EXPECT_EQ(error_of([&] {
    db::parse_bank_csv({{"a"}, {"b"}}, skip);
  }),
      "No transactions were found in that file with those columns.");
  // This row is dropped for having no date and no amount, so the result is empty and the sentence
  // is the same as when every row was skipped.
  EXPECT_EQ(error_of([&] {
    db::parse_bank_csv({{"", "x", ""}}, amount_map());
  }),
      "No transactions were found in that file with those columns.");
}

// Tags match in either case, and a value runs to the next < or to the end of the text, then is
// trimmed. Entities are decoded once, so &amp;amp; becomes &amp; and not a bare ampersand. An
// unknown name, a missing semicolon, or a number that is a control character, a surrogate or past
// the Unicode range leaves the text as written.
TEST(OfxValues, TagsAndReferences) {
  struct Case {
    const char* text;
    const char* tag;
    const char* value;
  } cases[] = {
      {"<NAME> Corner shop \n<MEMO>x", "name", "Corner shop"},
      {"<name>Corner Shop</name>", "NAME", "Corner Shop"},
      {"<NAME>Shop<!-- note --></NAME>", "NAME", "Shop"},
      {"<NAME>A &amp; Z &lt;&gt; &quot;q&quot; &apos;</NAME>", "NAME", "A & Z <> \"q\" '"},
      {"<NAME>PG&E &nbsp; &amp</NAME>", "NAME", "PG&E &nbsp; &amp"},
      {"<NAME>caf&#233; &#x2019; &#7; &#0; &#xD800; &#99999999;</NAME>", "NAME",
          "caf\xc3\xa9 \xe2\x80\x99 &#7; &#0; &#xD800; &#99999999;"},
      {"<NAME>&amp;amp;</NAME>", "NAME", "&amp;"},
      {"<MEMO>x", "NAME", ""},
      {"<NAME>", "NAME", ""},
      {"<NAME>to the end", "NAME", "to the end"},
  };
  for (const auto& c : cases) EXPECT_EQ(db::ofx_value(c.text, c.tag), c.value) << c.text;
  EXPECT_EQ(db::ofx_date("20240305"), "2024-03-05");
  // Only the first eight digits count; time and zone are ignored and don't shift the day.
  EXPECT_EQ(db::ofx_date("20240305120000.000[-5:EST]"), "2024-03-05");
  EXPECT_EQ(db::ofx_date("2024030"), "");
  // The eight digits are cut into year, month and day without a look at the calendar.
  EXPECT_EQ(db::ofx_date("20241399"), "2024-13-99");
  EXPECT_EQ(db::ofx_date(""), "");
}

// The order here is not the member order of BankTxn, which starts with the fitid and ends with the
// kind. Expected lists below must follow this one.
std::vector<std::string> fields_of(const BankTxn& t) {
  return {t.kind, t.posted_on, t.amount, t.fitid, t.description, t.memo};
}

TEST(OfxFiles, SgmlXmlAndTheirVariants) {
  auto sgml = db::parse_ofx(bank_test::kSgml);
  EXPECT_EQ(sgml.account, "12345678");
  EXPECT_EQ(sgml.account_type, "CHECKING");
  EXPECT_EQ(sgml.currency, "GBP");
  // ASSERT rather than EXPECT, since the lines below index into the vector and would read past its
  // end.
  ASSERT_EQ(sgml.transactions.size(), 3u);
  EXPECT_EQ(fields_of(sgml.transactions[0]),
      (std::vector<std::string>{"DEBIT", "2024-03-05", "-42.10", "9913", "Corner shop", "Card 1234"}));
  // MEMO only: the memo becomes the description.
  EXPECT_EQ(fields_of(sgml.transactions[1]),
      (std::vector<std::string>{"CREDIT", "2024-03-06", "1520.00", "9914", "Salary March", ""}));
  // Seven digits of date: no date.
  EXPECT_EQ(sgml.transactions[2].posted_on, "");

  auto xml = db::parse_ofx(bank_test::kXml);
  EXPECT_EQ(xml.account, "4111");
  EXPECT_EQ(xml.currency, "USD");
  ASSERT_EQ(xml.transactions.size(), 2u);
  // A decimal comma; entities read but never expanded from the DOCTYPE.
  EXPECT_EQ(fields_of(xml.transactions[0]),
      (std::vector<std::string>{"DEBIT", "2024-03-10", "-12.50", "A1", "A & Z \xe2\x80\x99s &boom; PG&E", ""}));
  EXPECT_EQ(xml.transactions[1].amount, "1234567.00");

  // Lower-case tags, CRLF line ends, all on one line: the same lines.
  for (const std::string& variant : {bank_test::lower(bank_test::kSgml), bank_test::crlf(bank_test::kSgml),
           bank_test::one_line(bank_test::kSgml), std::string(bank_test::kQfx)}) {
    auto v = db::parse_ofx(variant);
    ASSERT_EQ(v.transactions.size(), 3u) << variant;
    EXPECT_EQ(v.transactions[0].description, "Corner shop");
    EXPECT_EQ(v.transactions[0].memo, "Card 1234");
    EXPECT_EQ(v.transactions[1].amount, "1520.00");
  }
}

TEST(OfxFiles, EdgesAndRefusals) {
  // A block that opens but never closes still counts as a transaction, here with all six fields
  // empty, and a file that names no account is accepted.
  auto cut = db::parse_ofx("<OFX><BANKTRANLIST><STMTTRN>");
  ASSERT_EQ(cut.transactions.size(), 1u);
  EXPECT_EQ(fields_of(cut.transactions[0]), (std::vector<std::string>(6, "")));

  // A NUL is dropped from every value: a cell would end at it.
  const std::string nul = std::string(
      "<ACCTID>12\0"
      "34<STMTTRN><NAME>A\0B<TRNAMT>1.00\0",
      44);
  // The text was built with its length, 44, because a string made from the bare literal would end
  // at the first NUL. The literal is split after the first \0, as \034 would be read as one octal
  // escape.
  auto n = db::parse_ofx(nul);
  EXPECT_EQ(n.account, "1234");
  EXPECT_EQ(n.transactions[0].description, "AB");
  EXPECT_EQ(n.transactions[0].amount, "1.00");

  // What matters for this refusal is that no transaction block is found.
  EXPECT_EQ(error_of([] { db::parse_ofx("%PDF-1.4 a statement"); }),
      "There are no transactions in this file. If it came from your bank, check you asked for OFX, QFX or "
      "Quicken format rather than a PDF or a statement image.");
  EXPECT_EQ(error_of([] { db::parse_ofx(bank_test::kBankAndCard); }),
      "This file holds statements for more than one account (12345678, 4111). Import each account's statement "
      "on its own.");
  // Two statements of one account are one account.
  std::string twice(bank_test::kSgml);
  // Three lines and three more make six: the parser doesn't drop lines whose fitid it has already
  // met in the file.
  twice += bank_test::kSgml;
  EXPECT_EQ(db::parse_ofx(twice).transactions.size(), 6u);
  // A transfer's BANKACCTTO names another account but isn't a statement of it.
  EXPECT_EQ(db::parse_ofx(bank_test::kTransfer).transactions.size(), 1u);
}

}  // namespace
