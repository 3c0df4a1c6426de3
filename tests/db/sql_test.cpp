// Quoting of names, texts and LIKE literals.
#include <gtest/gtest.h>

#include "db/sql.hpp"

TEST(SqlQuoting, Table) {
  EXPECT_EQ(db::qident("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(db::sql_str("it's \\"), "'it''s \\'");
  EXPECT_EQ(db::like_literal("50%_off's"), "'%50\\%\\_off''s%'");
  EXPECT_EQ(db::like_literal("a\\b"), "'%a\\\\b%'");
}
