// The money reader and writer against the shared case file, natively and in SQL on a table of the texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/money.hpp"
#include "db/sql.hpp"
#include "duck/duck.hpp"
#include "support/test_paths.hpp"
#include "util/unicode.hpp"

namespace {

struct MoneyCase {
  std::string kind, input, want;
  int line = 0;
};

// \t \n \r \\ and \u{HEX}, as the file's head says.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 't') out += '\t';
    else if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else if (c == '\\') out += '\\';
    else if (c == 'u' && i + 1 < s.size() && s[i + 1] == '{') {
      size_t end = s.find('}', i);
      out += kelvra::utf8_of(std::u32string(1, char32_t(std::stoul(s.substr(i + 2, end - i - 2), nullptr, 16))));
      i = end;
    } else {
      ADD_FAILURE() << "unknown escape in " << s;
    }
  }
  return out;
}

std::vector<MoneyCase> money_cases(const std::string& kind) {
  std::ifstream in(std::filesystem::path(KELVRA_SOURCE_DIR) / "tests" / "fixtures" / "money_cases.tsv");
  std::vector<MoneyCase> out;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find('\t'), b = line.find('\t', a + 1);
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && line.find('\t', b + 1) == std::string::npos)
        << "line " << n;
    MoneyCase c{line.substr(0, a), unescape(line.substr(a + 1, b - a - 1)), line.substr(b + 1), n};
    if (c.kind == kind) out.push_back(c);
  }
  return out;
}

// The cases' inputs as table t: n (the case's place) and v (its input).
void case_table(duck::Connection& con, const std::vector<MoneyCase>& cases) {
  con.exec("CREATE TABLE t (n BIGINT, v VARCHAR)");
  duck::Appender ap(con, "t");
  for (size_t i = 0; i < cases.size(); ++i) {
    ap.i64(int64_t(i));
    ap.text(cases[i].input);
    ap.end_row();
  }
  ap.close();
}

// The native answer in the file's words.
std::string native_read(const std::string& text) {
  auto c = db::cents_or_null(text);
  EXPECT_EQ(db::cents_of(text), c.value_or(0)) << text;
  return c ? std::to_string(*c) : "unreadable";
}

}  // namespace

TEST(Money, NativeReaderGivesEveryCase) {
  auto cases = money_cases("read");
  ASSERT_GT(cases.size(), 50u);
  for (const auto& c : cases) {
    EXPECT_EQ(native_read(c.input), c.want) << "line " << c.line;
    // What the writer writes reads back as the same cents.
    if (c.want != "unreadable") {
      EXPECT_EQ(native_read(db::cents_text(std::stoll(c.want))), c.want) << "line " << c.line;
    }
  }
}

TEST(Money, WriterGivesEveryCase) {
  auto cases = money_cases("text");
  ASSERT_GT(cases.size(), 5u);
  duck::Database d(":memory:");
  duck::Connection con(d);
  for (const auto& c : cases) {
    EXPECT_EQ(db::cents_text(std::stoll(c.input)), c.want) << "line " << c.line;
    EXPECT_EQ(con.query("SELECT " + db::cents_text_sql("CAST('" + c.input + "' AS BIGINT)")).text(0, 0), c.want)
        << "line " << c.line;
  }
  EXPECT_TRUE(con.query("SELECT " + db::cents_text_sql("NULL::BIGINT")).is_null(0, 0));
  // A HUGEINT total past int64 is still written exactly.
  EXPECT_EQ(
      con.query("SELECT " + db::cents_text_sql("-92233720368547758090::HUGEINT")).text(0, 0), "-922337203685477580.90");
}

TEST(Money, TotalsPastTheRangeDontFit) {
  const __int128 top = INT64_MAX, bottom = INT64_MIN;
  EXPECT_EQ(db::cents_fit(top), INT64_MAX);
  EXPECT_EQ(db::cents_fit(bottom), INT64_MIN);
  EXPECT_EQ(db::cents_fit(top + 1), std::nullopt);
  EXPECT_EQ(db::cents_fit(bottom - 1), std::nullopt);
}

// Worked-out money columns: each cell to micro-units, then to cents with one rounding.
TEST(Money, FigureReadingGivesEveryCase) {
  auto cases = money_cases("figure");
  ASSERT_GT(cases.size(), 10u);
  duck::Database d(":memory:");
  duck::Connection con(d);
  case_table(con, cases);
  auto r = con.query(
      "SELECT CAST(" + db::round_div_sql(db::figure_micros_sql("v"), "10000") + " AS VARCHAR) FROM t ORDER BY n");
  ASSERT_EQ(r.rows(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(r.is_null(i, 0) ? "unreadable" : r.text(i, 0), cases[i].want) << "line " << cases[i].line;
}

TEST(Money, DivisionRoundsHalfAwayFromZero) {
  duck::Database d(":memory:");
  duck::Connection con(d);
  struct Case {
    const char *n, *d, *want;
  } cases[] = {{"5", "10", "1"}, {"-5", "10", "-1"}, {"5", "-10", "-1"}, {"-5", "-10", "1"}, {"4", "10", "0"},
      {"-4", "10", "0"}, {"15", "10", "2"}, {"7", "2", "4"}, {"0", "3", "0"},
      {"170141183460469231731687303715884105", "1000", "170141183460469231731687303715884"}};
  for (const auto& c : cases)
    EXPECT_EQ(
        con.query("SELECT CAST(" + db::round_div_sql(std::string(c.n) + "::HUGEINT", c.d) + " AS VARCHAR)").text(0, 0),
        c.want)
        << c.n << " / " << c.d;
  EXPECT_TRUE(con.query("SELECT " + db::round_div_sql("5", "0")).is_null(0, 0));
}

// The texts in a table, read in one statement as a report would total them.
TEST(Money, SqlFormGivesEveryCaseOnATable) {
  auto cases = money_cases("read");
  duck::Database d(":memory:");
  duck::Connection con(d);
  const std::string col = db::qident("it's \"amount\"");
  con.exec("CREATE TABLE t (n BIGINT, " + col + " VARCHAR)");
  {
    duck::Appender ap(con, "t");
    for (size_t i = 0; i < cases.size(); ++i) {
      ap.i64(int64_t(i));
      ap.text(cases[i].input);
      ap.end_row();
    }
    ap.i64(int64_t(cases.size()));
    ap.null();
    ap.end_row();
    ap.close();
  }
  auto r = con.query(
      "SELECT CAST(" + db::cents_or_null_sql(col) + " AS VARCHAR), " + db::cents_sql(col) + " FROM t ORDER BY n");
  ASSERT_EQ(r.rows(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(r.is_null(i, 0) ? "unreadable" : r.text(i, 0), c.want) << "line " << c.line;
    EXPECT_EQ(r.i64(i, 1), c.want == "unreadable" ? 0 : std::stoll(c.want)) << "line " << c.line;
  }
  EXPECT_TRUE(r.is_null(cases.size(), 0));
  EXPECT_EQ(r.i64(cases.size(), 1), 0);

  // A total over the column is the native readers' total, to the cent.
  auto sum = con.query("SELECT CAST(SUM(" + db::cents_sql(col) + ") AS VARCHAR) FROM t");
  __int128 native = 0;
  for (const auto& c : cases) native += db::cents_of(c.input);
  std::string want = native < 0 ? "-" : "";
  unsigned __int128 mag = native < 0 ? -(unsigned __int128)native : native;
  std::string digits;
  do digits.insert(digits.begin(), char('0' + int(mag % 10)));
  while (mag /= 10);
  EXPECT_EQ(sum.text(0, 0), want + digits);
}

// A template cell keeps only digits, "." and "-" before it is read: natively and in SQL alike.
TEST(Money, SheetReadingGivesEveryCase) {
  auto cases = money_cases("sheet");
  ASSERT_GT(cases.size(), 10u);
  duck::Database d(":memory:");
  duck::Connection con(d);
  case_table(con, cases);
  auto r = con.query("SELECT " + db::sheet_cents_sql("v") + " FROM t ORDER BY n");
  ASSERT_EQ(r.rows(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(db::sheet_cents(c.input), std::stoll(c.want)) << "line " << c.line;
    EXPECT_EQ(r.i64(i, 0), std::stoll(c.want)) << "line " << c.line;
  }
}

// The tax worksheets' reading in SQL, case by case as the page reads them.
TEST(Money, LeadingReadingGivesEveryCase) {
  auto cases = money_cases("leading");
  ASSERT_GT(cases.size(), 10u);
  duck::Database d(":memory:");
  duck::Connection con(d);
  case_table(con, cases);
  auto r = con.query("SELECT CAST(" + db::leading_cents_sql("v") + " AS VARCHAR) FROM t ORDER BY n");
  ASSERT_EQ(r.rows(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(r.text(i, 0), cases[i].want) << "line " << cases[i].line;
  // Past 31 whole digits the exact sum is not promised: NULL, for the caller to refuse.
  EXPECT_TRUE(con.query("SELECT " + db::leading_cents_sql("'12345678901234567890123456789012.5'")).is_null(0, 0));
  EXPECT_EQ(con.query("SELECT CAST(" + db::leading_cents_sql("'1234567890123456789012345678901'") + " AS VARCHAR)")
                .text(0, 0),
      "123456789012345678901234567890100");
}
