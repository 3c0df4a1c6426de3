// The general ledger's CSV file: its bytes, one account, and what is never written.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "books_fixture.hpp"
#include "ledger/ledger_csv.hpp"

namespace ledger_test {
namespace {

// Checks the general ledger's CSV at two levels: the text built from accounts made by hand, and
// the file the command writes from the shared books. The first pins the exact bytes of quoting,
// formula starts and figures. The second compares the row count with ledger_detail and makes sure
// a refused export leaves an existing file alone. The heading starts with the UTF-8 byte order
// mark, kept in a literal of its own because the D and a of "Date" would otherwise be read as more
// hex digits of the last escape.
const std::string kHead =
    "\xEF\xBB\xBF"
    "Date,Entry,Account,Account name,Type,Description,Raised by,Debit,Credit,Balance\r\n";

// Binary mode keeps \r\n as it is on platforms that would translate it, so bytes can be compared.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(LedgerCsv, CellsAreDefusedQuotedAndFiguresKeptAsNumbers) {
  // Debit, credit and running are hundredths. A zero debit or credit gives an empty cell, but a
  // zero balance is written as 0.00.
  struct Case {
    const char* memo;
    int64_t debit, credit, running;
    const char* row;
  };
  // The page's own text cells, cell by cell: quoting, formula starts, and blank zero sides.
  const Case cases[] = {
      {"plain", 10000, 0, 10000, "2026-03-01,J1,1000,Bank,Asset,plain,src,100.00,,100.00"},
      {"a,b", 0, 5, -5, "2026-03-01,J1,1000,Bank,Asset,\"a,b\",src,,0.05,-0.05"},
      {"say \"hi\"", 1, 0, 0, "2026-03-01,J1,1000,Bank,Asset,\"say \"\"hi\"\"\",src,0.01,,0.00"},
      {"two\nlines", 0, 0, 0, "2026-03-01,J1,1000,Bank,Asset,\"two\nlines\",src,,,0.00"},
      {"=HYPERLINK()", 0, 0, 0, "2026-03-01,J1,1000,Bank,Asset,'=HYPERLINK(),src,,,0.00"},
      {"-2", 0, 0, 0, "2026-03-01,J1,1000,Bank,Asset,'-2,src,,,0.00"},
      {"@cmd", 0, 0, 0, "2026-03-01,J1,1000,Bank,Asset,'@cmd,src,,,0.00"},
      {"\tx", 0, 0, 0, "2026-03-01,J1,1000,Bank,Asset,'\tx,src,,,0.00"},
      {"\rx", 0, 0, 0, "2026-03-01,J1,1000,Bank,Asset,\"'\rx\",src,,,0.00"},
      {"=a,b", 0, 0, 0, "2026-03-01,J1,1000,Bank,Asset,\"'=a,b\",src,,,0.00"},
      {"", -123456, 0, -9223372036854775807 - 1, "2026-03-01,J1,1000,Bank,Asset,,src,-1234.56,,-92233720368547758.08"},
  };
  // The apostrophe goes in front of the text before quoting, so "=a,b" ends up as "'=a,b" inside
  // the quotes. Figures get none: a debit of -123456 stays -1234.56, although the memo "-2"
  // becomes '-2.
  for (const auto& c : cases) {
    db::LedgerAccount a{
        "1000", "Bank", "Asset", 0, {{"J1", "2026-03-01", c.memo, "src", c.debit, c.credit, c.running}}, 0, 0};
    EXPECT_EQ(db::general_ledger_csv({a}), kHead + c.row + "\r\n") << c.memo;
  }
  // With no accounts the heading is still written.
  EXPECT_EQ(db::general_ledger_csv({}), kHead);
  // The account's own cells are treated as text too, on every one of its rows.
  db::LedgerAccount odd{
      "=1", "Cash, petty", "+x", 0, {{"J1", "d", "", "", 0, 0, 0}, {"J2", "d", "", "", 0, 0, 0}}, 0, 0};
  EXPECT_EQ(db::general_ledger_csv({odd}),
      kHead + "d,J1,'=1,\"Cash, petty\",'+x,,,,,0.00\r\nd,J2,'=1,\"Cash, petty\",'+x,,,,,0.00\r\n");
}

// Adds the full books and a temporary folder for the output; args() asks for all dates and
// accounts, and tests add "account" or "perAccount" to narrow it.
struct LedgerFile : Books {
  testing_support::TempDir out{"kelvra-gl"};
  void SetUp() override {
    Books::SetUp();
    full_books();
  }
  Json args(const std::filesystem::path& path) {
    return {{"spec", spec()}, {"chart", chart()}, {"from", ""}, {"to", ""}, {"path", path.string()}};
  }
};

TEST_F(LedgerFile, WritesTheLedgerOrOneAccountAndAnswersTheLinesWritten) {
  const auto path = out.path / "gl.csv";
  Json all = app.ok("ledger_detail_csv", args(path));
  EXPECT_EQ(all["cut"], Json::array());
  // Every counted line of the books is a row, and nothing else is.
  Json detail =
      app.ok("ledger_detail", {{"spec", spec()}, {"chart", chart()}, {"from", ""}, {"to", ""}, {"perAccount", 1000}});
  int64_t lines = 0;
  for (const auto& a : detail) lines += int64_t(a["rows"].size());
  EXPECT_EQ(all["rows"], lines);
  const std::string text = slurp(path);
  EXPECT_EQ(text.substr(0, kHead.size()), kHead);
  // Line ends are a fair count of rows as no text in these books contains \r\n; the extra one
  // belongs to the heading.
  size_t crlf = 0;
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++crlf;
  EXPECT_EQ(int64_t(crlf), lines + 1);

  Json a = args(path);
  // Rent has two posted lines, JE-1 for 500.00 and its reversal, so the balance runs 500.00 then
  // 0.00. The draft JE-3 also names 5000 but isn't counted.
  a["account"] = "5000";
  Json rent = app.ok("ledger_detail_csv", a);
  EXPECT_EQ(rent["rows"], 2);
  const std::string one = slurp(path);
  EXPECT_NE(one.find("2024-02-10,JE-1,5000,Rent,EXPENSE,Rent,"), std::string::npos) << one;
  EXPECT_NE(one.find(",500.00,,500.00\r\n"), std::string::npos) << one;
  EXPECT_NE(one.find(",,500.00,0.00\r\n"), std::string::npos) << one;
  // The same path was used for the full ledger, so finding no Cash line also shows that the old
  // content was replaced.
  EXPECT_EQ(one.find(",1000,Cash,"), std::string::npos) << one;
}

TEST_F(LedgerFile, WritesNothingWhenAnAccountIsCutOrThePlaceIsWrong) {
  const auto path = out.path / "gl.csv";
  { std::ofstream(path, std::ios::binary) << "earlier"; }
  Json a = args(path);
  // Cash alone has four posted lines, more than the cap of 1. The command still succeeds, but
  // reports no rows, names the cut accounts and doesn't touch the file, so a partial ledger can't
  // pass for a whole one.
  a["perAccount"] = 1;
  Json cut = app.ok("ledger_detail_csv", a);
  EXPECT_EQ(cut["rows"], 0);
  ASSERT_FALSE(cut["cut"].empty());
  EXPECT_EQ(cut["cut"][0], "1000 Cash");
  EXPECT_EQ(slurp(path), "earlier");
  // A folder is no file: a sentence, not a success.
  std::filesystem::create_directory(out.path / "dir");
  EXPECT_FALSE(app.err("ledger_detail_csv", args(out.path / "dir")).empty());
  EXPECT_FALSE(app.err("ledger_detail_csv", args(out.path / "missing" / "gl.csv")).empty());
}

}  // namespace
}  // namespace ledger_test
