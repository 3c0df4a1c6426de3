// Settings held for a command: one read of the table, and every answer the table itself would give.
#include <gtest/gtest.h>

#include <string>

#include "db/db_inner.hpp"
#include "db/whole_change.hpp"
#include "duck/statement_trace.hpp"

namespace {

using db::DbInner;
using db::KvRead;

// Checks that db::HeldSettings answers setting reads just as direct reads of the table do, with
// far fewer statements. A statement trace counts the SELECTs that name __kv, and state_of flattens
// a KvRead to one string so that answers with and without a hold can be compared. The later tests
// cover writes, rollbacks and a nested scope inside a hold, and two workspaces swapped while one
// is held.
int g_kv_reads = 0;
void count_kv_reads(const std::string& sql, double) {
  if (sql.rfind("SELECT", 0) == 0 && sql.find("FROM __kv") != std::string::npos) ++g_kv_reads;
}

// Zeroes the count on entry and removes the trace on exit, so the reads that fill bare beforehand
// are not counted.
struct Counted {
  Counted() {
    g_kv_reads = 0;
    duck::set_statement_trace(count_kv_reads);
  }
  ~Counted() { duck::set_statement_trace(nullptr); }
};

std::string state_of(const KvRead& r) {
  switch (r.state) {
    case KvRead::State::Present: return "present " + r.text;
    case KvRead::State::Absent: return "absent";
    case KvRead::State::Failed: return "failed " + r.text;
  }
  return "";
}

TEST(HeldSettings, AnswerAsTheTableDoesWithOneRead) {
  DbInner d = DbInner::open_mem();
  d.set_kv("a", "one");
  d.set_kv("empty", "");
  d.set_kv("long", std::string(db::KvHeld::kShort + 1, 'x'));
  d.conn->exec("INSERT INTO __kv VALUES ('null', NULL)");
  const char* keys[] = {"a", "empty", "long", "null", "never"};
  std::vector<std::string> bare;
  for (const char* k : keys) bare.push_back(state_of(d.get_kv_checked(k)));

  Counted counted;
  {
    db::HeldSettings held(d);
    // Three rounds of five keys make fifteen lookups, so a count of two shows that repeats, the
    // NULL row and the missing key are answered from what is held.
    for (int round = 0; round < 3; ++round)
      for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(state_of(d.get_kv_checked(keys[i])), bare[i]) << keys[i];
  }
  // The short values and the key list at once, the long value alone once.
  EXPECT_EQ(g_kv_reads, 2);

  // Nothing is held once the command is over.
  d.conn->exec("UPDATE __kv SET v = 'changed' WHERE k = 'a'");
  EXPECT_EQ(d.get_kv("a"), "changed");
  {
    db::HeldSettings held(d);
    EXPECT_EQ(d.get_kv("a"), "changed");
  }
}

TEST(HeldSettings, AWriteIsSeenAndARolledBackOneIsNot) {
  DbInner d = DbInner::open_mem();
  d.set_kv("a", "one");
  d.set_kv("gone", "here");
  d.set_kv("b", "kept");
  db::HeldSettings held(d);
  {
    db::HeldSettings inner(d);  // a nested scope joins the outer one
    EXPECT_EQ(d.get_kv("a"), "one");
  }
  EXPECT_EQ(d.get_kv("gone"), "here");

  d.set_kv("a", "two");
  EXPECT_EQ(d.get_kv("a"), "two");
  d.save_json_kv("new", kelvra::Json{{"x", 1}});
  EXPECT_EQ(d.get_kv("new"), R"({"x":1})");
  d.erase_kv("gone");
  EXPECT_EQ(d.get_kv_checked("gone").state, KvRead::State::Absent);

  {
    // Nothing commits change, so "a" must go back to the "two" written under the hold, not to the
    // "one" it first held.
    db::WholeChange change(d);
    d.set_kv("a", "three");
    d.set_kv("b", "lost");
    EXPECT_EQ(d.get_kv("a"), "three");
  }  // rolled back
  EXPECT_EQ(d.get_kv("a"), "two");
  EXPECT_EQ(d.get_kv("b"), "kept");

  d.conn->exec("BEGIN TRANSACTION");
  d.set_kv("c", "never");
  d.conn->exec("ROLLBACK");
  EXPECT_EQ(d.get_kv_checked("c").state, KvRead::State::Absent);
}

TEST(HeldSettings, AWorkspaceSwappedInHoldsNothing) {
  DbInner d = DbInner::open_mem();
  d.set_kv("a", "mine");
  DbInner other = DbInner::open_mem();
  other.set_kv("a", "theirs");
  db::HeldSettings held(d);
  EXPECT_EQ(d.get_kv("a"), "mine");
  // held was built on d before the swap; a hold that went by the object alone would still answer
  // "mine" for d.
  std::swap(d, other);
  EXPECT_EQ(d.get_kv("a"), "theirs");
  EXPECT_EQ(other.get_kv("a"), "mine");
}

}  // namespace
