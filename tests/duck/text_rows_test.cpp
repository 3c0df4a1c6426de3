// Filling a table from rows of texts on the engine's threads: the same table as the appender gives, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duck/duck.hpp"
#include "duck/text_rows.hpp"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Compares insert_numbered_rows, which fills a table in batches on the engine's threads, with
// append_numbered_rows, whose table counts as the right answer. SmallBatches shrinks the batch
// size so that a few rows make many batches, and its destructor sets 122880 again, so it must live
// as long as the inserts. Tables come from make_table, and stored() flattens them for comparison.
// The second test expects a false return to leave the table empty, ready for the appender.
struct SmallBatches {
  explicit SmallBatches(size_t n) { duck::set_text_rows_batch(n); }
  ~SmallBatches() { duck::set_text_rows_batch(122880); }
};

void make_table(duck::Connection& c, const std::string& name, size_t width) {
  // These two number columns come first, which is why stored() reads the texts from column 2 on.
  std::string defs = "__rid BIGINT, __ord DOUBLE";
  for (size_t i = 0; i < width; ++i) defs += ", v" + std::to_string(i) + " VARCHAR";
  c.exec("CREATE TABLE " + name + " (" + defs + ")");
}

// Every cell in storage order, NULL as "<null>".
std::vector<std::string> stored(duck::Connection& c, const std::string& name, size_t width) {
  // No ORDER BY on purpose: the order the scan gives is part of what is compared.
  auto r = c.query("SELECT * FROM " + name);
  std::vector<std::string> out;
  for (size_t i = 0; i < r.rows(); ++i) {
    out.push_back(std::to_string(r.i64(i, 0)) + "/" + std::to_string(r.f64(i, 1)));
    // The brackets keep an empty text, "[]", and a text reading "<null>" apart from a real NULL.
    for (size_t j = 0; j < width; ++j) out.push_back(r.is_null(i, 2 + j) ? "<null>" : "[" + r.text(i, 2 + j) + "]");
  }
  return out;
}

}  // namespace

TEST(TextRows, SameCellsAndOrderAsTheAppender) {
  // 900 rows in sevens make 128 full batches and a last one of 4.
  SmallBatches small(7);
  const size_t width = 4;
  Rows rows;
  for (int i = 0; i < 900; ++i) {
    switch (i % 6) {
      case 0: rows.push_back({std::to_string(i), "", "é ü 中文 😀", std::string(40, 'x') + std::to_string(i)}); break;
      case 1: rows.push_back({std::string("a\0b", 3), ",;\"\n\r\t"}); break;  // shorter than the table
      case 2: rows.push_back({}); break;
      case 3: rows.push_back({"", "", "", ""}); break;
      case 4: rows.push_back({" lead", "trail ", std::string(33000, 'y'), "NULL"}); break;
      default: rows.push_back({"12", "1e3", "x", std::to_string(i * 7)});
    }
  }
  duck::Database db(":memory:");
  duck::Connection c(db);
  c.exec("SET threads TO 4");
  make_table(c, "fast", width);
  make_table(c, "plain", width);
  ASSERT_TRUE(duck::insert_numbered_rows(c, "fast", rows, width, 1));
  duck::append_numbered_rows(c, "plain", rows, width, 1);
  auto fast = stored(c, "fast", width), plain = stored(c, "plain", width);
  ASSERT_EQ(fast.size(), rows.size() * (width + 1));
  // Compared as a bool so a failure doesn't print all 4,500 strings; the loop below shows just the
  // first difference.
  EXPECT_TRUE(fast == plain);
  for (size_t i = 0; i < fast.size() && i < plain.size(); ++i)
    if (fast[i] != plain[i]) {
      ADD_FAILURE() << "first difference at " << i << ": " << fast[i].substr(0, 60) << " vs " << plain[i].substr(0, 60);
      break;
    }
}

TEST(TextRows, LeavesSmallOrBadTextToTheAppender) {
  // Two batches are 10 rows, so 9 are too few. The other cases have 20, which leaves the bad text
  // as the reason for refusal.
  SmallBatches small(5);
  duck::Database db(":memory:");
  duck::Connection c(db);
  make_table(c, "t", 2);
  struct Case {
    const char* what;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {"under two batches", Rows(9, {"a", "b"})},
      {"a stray byte",
          [] {
            Rows r(20, {"a", "b"});
            r[13][1] = "ok\xff";
            return r;
          }()},
      {"a surrogate",
          [] {
            Rows r(20, {"a", "b"});
            r[17][0] = "\xed\xa0\x80";
            return r;
          }()},
      {"a cut sequence",
          [] {
            Rows r(20, {"a", "b"});
            // The first two bytes of a three-byte character, in the very last cell, so a check
            // that stops early would miss it.
            r[19][1] = "\xe4\xb8";
            return r;
          }()},
  };
  for (const auto& k : cases) {
    EXPECT_FALSE(duck::insert_numbered_rows(c, "t", k.rows, 2, 1)) << k.what;
    EXPECT_EQ(c.query("SELECT count(*) FROM t").i64(0, 0), 0) << k.what;
  }
}
