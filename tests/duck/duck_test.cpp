// The DuckDB layer: binds and result types, engine errors, transactions, the appender, no autoloading.
#include <gtest/gtest.h>

#include <cstdio>

#include "duck/duck.hpp"
#include "duck/variables.hpp"
#include "duck/whole_transaction.hpp"
#include "duck/write_stamp.hpp"

TEST(Duck, BindKeepsNulCharacterAndReadsTypes) {
  duck::Database db(":memory:");
  duck::Connection c(db);
  c.exec("CREATE TABLE t(a VARCHAR, b BIGINT, d DOUBLE, m DECIMAL(10,2))");
  std::string nul("a\0b", 3);
  c.query("INSERT INTO t VALUES (?, ?, ?, 12.5)", {nul, int64_t{7}, 1.25});
  auto r = c.query("SELECT a, b, d, m, NULL AS n, length(a) AS l, sum(b) AS s FROM t GROUP BY ALL");
  ASSERT_EQ(r.rows(), 1u);
  EXPECT_EQ(r.text(0, 0), nul);
  EXPECT_EQ(r.i64(0, 1), 7);
  EXPECT_DOUBLE_EQ(r.f64(0, 2), 1.25);
  EXPECT_EQ(r.text(0, 3), "12.50");
  EXPECT_TRUE(r.is_null(0, 4));
  EXPECT_EQ(r.i64(0, 5), 3);
  EXPECT_EQ(r.i64(0, 6), 7);  // HUGEINT sum
}

// Values read through variables pick the rows the same values bound to "?" pick, byte for byte,
// move no write stamp, and are gone once the set is.
TEST(Duck, VariablesSelectAsBoundValuesDo) {
  duck::Database db(":memory:");
  duck::Connection c(db);
  const std::string nul("b\0'", 3);
  c.exec("CREATE TABLE t(k VARCHAR, n BIGINT)");
  c.query("INSERT INTO t VALUES ('a', 1), (?, 2), ('b', 3), ('it''s', 4), (NULL, 5)", {nul});
  const duck::Bind values[] = {
      std::string("b"), nul, std::string("it's"), std::string("' OR 1=1 --"), std::monostate{}};
  for (const auto& v : values) {
    auto bound = c.query("SELECT CAST(list(n ORDER BY n) AS VARCHAR) FROM t WHERE k >= ?", {v});
    std::string name;
    {
      duck::Variables vars(c);
      const uint64_t before = duck::write_stamp(c.raw());
      name = vars.add(v);
      auto read = c.query("SELECT CAST(list(n ORDER BY n) AS VARCHAR) FROM t WHERE k >= " + name);
      EXPECT_EQ(read.text(0, 0), bound.text(0, 0)) << name;
      EXPECT_EQ(c.query("SELECT count(*) FROM t WHERE n <= " + vars.add(int64_t{2})).i64(0, 0), 2);
      EXPECT_EQ(duck::write_stamp(c.raw()), before);
    }
    EXPECT_TRUE(c.query("SELECT " + name).is_null(0, 0));
  }
}

TEST(Duck, ErrorsCarryEngineText) {
  duck::Database db(":memory:");
  duck::Connection c(db);
  try {
    c.exec("SELECT * FROM nope");
    FAIL();
  } catch (const duck::Error& e) {
    EXPECT_NE(std::string(e.what()).find("nope"), std::string::npos);
  }
}

TEST(Duck, TransactionRollsBackUnlessCommitted) {
  duck::Database db(":memory:");
  duck::Connection c(db);
  c.exec("CREATE TABLE t(a INTEGER)");
  {
    duck::Transaction tx(c);
    c.exec("INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(c.query("SELECT count(*) FROM t").i64(0, 0), 0);
  {
    duck::Transaction tx(c);
    c.exec("INSERT INTO t VALUES (1)");
    tx.commit();
  }
  EXPECT_EQ(c.query("SELECT count(*) FROM t").i64(0, 0), 1);
}

TEST(Duck, AppenderWritesRows) {
  duck::Database db(":memory:");
  duck::Connection c(db);
  c.exec("CREATE TABLE t(id BIGINT, v VARCHAR)");
  {
    duck::Appender ap(c, "t");
    for (int i = 0; i < 3000; ++i) {
      ap.i64(i);
      if (i % 2) ap.null();
      else ap.text("x");
      ap.end_row();
    }
    ap.close();
  }
  auto r = c.query("SELECT count(*), count(v) FROM t");
  EXPECT_EQ(r.i64(0, 0), 3000);
  EXPECT_EQ(r.i64(0, 1), 1500);
}

TEST(Duck, NoExtensionAutoLoading) {
  duck::Database db(":memory:");
  duck::Connection c(db);
  auto r = c.query(
      "SELECT current_setting('autoload_known_extensions')::VARCHAR, current_setting('autoinstall_known_extensions')::VARCHAR");
  EXPECT_EQ(r.text(0, 0), "false");
  EXPECT_EQ(r.text(0, 1), "false");
}

// Only statements that can change a user table move the write stamp; internal
// "__" tables pass quoted or not, but a schema of that name does not.
TEST(Duck, WriteStampMovesOnlyForUserTables) {
  duck::Database db(":memory:");
  duck::Connection c(db);
  c.exec("CREATE TABLE u(a INTEGER); CREATE TABLE __i(a INTEGER); CREATE SCHEMA __s; CREATE TABLE __s.u(a INTEGER)");
  c.exec("CREATE TABLE \"__q\"\"x\"(a INTEGER); CREATE TABLE \"x__\"(a INTEGER)");
  const std::string file = ::testing::TempDir() + "kelvra-stamp-copy.csv";
  c.exec("COPY (SELECT 1 AS a) TO '" + file + "' (FORMAT CSV, HEADER)");
  struct Case {
    std::string sql;
    bool moves;
  };
  const Case cases[] = {
      {"COPY (SELECT a FROM u) TO '" + file + "' (FORMAT CSV, HEADER)", false},
      {"  copy(SELECT a FROM u ORDER BY a) TO '" + file + "' (FORMAT CSV)", false},
      {"COPY u FROM '" + file + "' (FORMAT CSV, HEADER)", true},
      {"COPY (SELECT a FROM u) TO '" + file + "' (FORMAT CSV); DELETE FROM u", true},
      {"SELECT count(*) FROM u", false},
      {"INSERT INTO __i VALUES (1)", false},
      {"UPDATE __i SET a = 2 WHERE a = 1", false},
      {"UPDATE \"__i\" SET a = 3 FROM u WHERE __i.a = u.a", false},
      {"DELETE FROM __i WHERE a = 3", false},
      {"UPDATE u SET a = 2", true},
      {"DELETE FROM u WHERE a = 2", true},
      {"UPDATE __s.u SET a = 2", true},
      {"DELETE FROM \"__s\".u", true},
      {"UPDATE __i SET a = 1; DELETE FROM u", true},
      {"INSERT INTO \"__i\" VALUES (2)", false},
      {"INSERT INTO \"__q\"\"x\" VALUES (2)", false},
      {"CREATE OR REPLACE TEMP TABLE \"__tmp0\" AS SELECT * FROM u", false},
      {"CREATE OR REPLACE TEMP TABLE __tmp1 AS SELECT 1 AS a", false},
      {"DROP TABLE IF EXISTS \"__tmp0\"", false},
      {"DROP TABLE IF EXISTS __tmp1", false},
      {"SET VARIABLE __v = 1", false},
      {"RESET VARIABLE __v", false},
      {"SET VARIABLE v = 1", true},
      {"INSERT INTO u VALUES (1)", true},
      {"INSERT INTO \"u\" VALUES (1)", true},
      {"INSERT INTO __s.u VALUES (1)", true},
      {"INSERT INTO \"__s\" . u VALUES (1)", true},
      {"INSERT INTO \"__s\".\"u\" VALUES (1)", true},
      {"INSERT INTO \"x__\" SELECT 1 WHERE FALSE", true},
      {"INSERT INTO __i VALUES (3); DELETE FROM u", true},
      {"DROP TABLE IF EXISTS u", true},
      {"CREATE OR REPLACE TEMP TABLE u AS SELECT 1 AS a", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    for (bool prepared : {false, true}) {
      if (prepared && std::string_view(k.sql).find(';') != std::string_view::npos) continue;
      c.exec("DROP TABLE IF EXISTS temp.u; CREATE TABLE IF NOT EXISTS main.u(a INTEGER)");
      uint64_t before = duck::write_stamp(c.raw());
      if (prepared) {
        duck::Prepared p(c, k.sql);
        p.run();
      } else {
        c.exec(k.sql);
      }
      EXPECT_EQ(duck::write_stamp(c.raw()) != before, k.moves) << (prepared ? "prepared" : "text");
    }
  }
  std::remove(file.c_str());
}

// Opening and committing a transaction change nothing its statements did not
// count already; a rollback undoes them, and so does a step's rollback inside
// a command's whole transaction.
TEST(Duck, WriteStampAroundTransactions) {
  duck::Database db(":memory:");
  duck::Connection c(db);
  c.exec("CREATE TABLE u(a INTEGER)");
  auto moves = [&](const std::string& sql) {
    uint64_t before = duck::write_stamp(c.raw());
    c.exec(sql);
    return duck::write_stamp(c.raw()) != before;
  };
  EXPECT_FALSE(moves("BEGIN TRANSACTION"));
  EXPECT_TRUE(moves("INSERT INTO u VALUES (1)"));
  EXPECT_FALSE(moves("COMMIT"));
  EXPECT_FALSE(moves("BEGIN TRANSACTION"));
  EXPECT_TRUE(moves("INSERT INTO u VALUES (2)"));
  EXPECT_TRUE(moves("ROLLBACK"));
  {
    duck::WholeTransaction whole(c);
    EXPECT_TRUE(moves("INSERT INTO u VALUES (3)"));
    EXPECT_FALSE(moves("BEGIN TRANSACTION"));  // folded into the whole
    EXPECT_TRUE(moves("ROLLBACK"));
  }
  EXPECT_EQ(c.query("SELECT count(*) FROM u").i64(0, 0), 1);
}

// A failed statement moves the stamp unless it was one SELECT: a write may
// have got part way, and so may earlier statements of the same text.
TEST(Duck, WriteStampAfterAFailedStatement) {
  duck::Database db(":memory:");
  duck::Connection c(db);
  c.exec("CREATE TABLE u(a INTEGER); INSERT INTO u VALUES (1), (2)");
  struct Case {
    const char* sql;
    bool moves;
  };
  const Case cases[] = {
      {"SELECT error('boom') FROM u", false},
      {"SELECT a FROM u ORDER BY error('boom')", false},
      {"WITH w AS (SELECT CAST('x' || a AS INTEGER) AS b FROM u) SELECT * FROM w", false},
      {"SELECT * FROM missing", true},  // does not prepare: not known to be a SELECT
      {"SELEC 1", true},
      {"INSERT INTO u SELECT CAST(error('boom') AS INTEGER)", true},
      {"UPDATE u SET a = CAST(error('boom') AS INTEGER)", true},
      {"INSERT INTO u VALUES (3); SELECT error('boom')", true},
      {"SELECT 1; SELECT error('boom')", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    uint64_t before = duck::write_stamp(c.raw());
    EXPECT_THROW(c.exec(k.sql), duck::Error);
    EXPECT_EQ(duck::write_stamp(c.raw()) != before, k.moves);
  }
}

// A table's clock moves with the writes that name it, on any connection of its
// database, and with no others: a name inside a string or a comment is no name.
TEST(Duck, TableClocksMoveWithWritesNamingTheTable) {
  duck::Database db(":memory:");
  duck::Connection c(db), other(db);
  c.exec("CREATE TABLE t1(a VARCHAR); CREATE TABLE t2(a VARCHAR); CREATE TABLE \"T 3\"(a VARCHAR)");
  auto t1 = duck::table_clock(c.raw(), "t1"), t2 = duck::table_clock(c.raw(), "t2"),
       t3 = duck::table_clock(c.raw(), "T 3");
  EXPECT_EQ(duck::table_clock(other.raw(), "T1"), t1);  // one clock per table of the database, names folded
  struct Case {
    const char* sql;
    bool prepared, on_other, m1, m2, m3;
  };
  const Case cases[] = {
      {"SELECT * FROM t1, t2", false, false, false, false, false},
      {"SELECT count(*) FROM \"t1\"", true, false, false, false, false},
      {"INSERT INTO t1 VALUES ('x')", false, false, true, false, false},
      {"UPDATE \"t2\" SET a = 'see t1 -- and \"t1\"'", true, false, false, true, false},
      {"DELETE FROM \"T 3\" -- t1", false, false, false, false, true},
      {"INSERT INTO t2 SELECT a FROM t1", false, false, true, true,
          false},  // a source moves too: a spare read, never a stale one
      {"UPDATE T1 SET a = 'y'", false, true, true, false, false},
      {"BEGIN; UPDATE t2 SET a = 'z'; COMMIT", false, false, false, true, false},
      {"CREATE OR REPLACE TEMP TABLE __scratch AS SELECT * FROM t1", false, false, false, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    const uint64_t b1 = *t1, b2 = *t2, b3 = *t3;
    duck::Connection& on = k.on_other ? other : c;
    if (k.prepared) {
      duck::Prepared p(on, k.sql);
      p.run();
    } else {
      on.exec(k.sql);
    }
    EXPECT_EQ(*t1 != b1, k.m1);
    EXPECT_EQ(*t2 != b2, k.m2);
    EXPECT_EQ(*t3 != b3, k.m3);
  }
  const uint64_t b2 = *t2;
  {
    duck::Appender a(other, "t2");
    a.text("appended");
    a.end_row();
    a.close();
  }
  EXPECT_NE(*t2, b2);
  // A clock first asked for after a write still starts past it.
  c.exec("CREATE TABLE t4(a VARCHAR); INSERT INTO t4 VALUES ('x')");
  EXPECT_GT(*duck::table_clock(c.raw(), "t4"), *t2);
}
