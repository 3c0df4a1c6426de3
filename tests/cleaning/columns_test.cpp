// Column rules against the shared case file, adding columns by rule, splitting and trimming, with undo.
#include <fstream>
#include <sstream>
#include <string>

#include "cleaning/fixture.hpp"
#include "cleaning/records.hpp"
#include "cleaning/sql_build.hpp"
#include "support/test_paths.hpp"
#include "util/error.hpp"

namespace clean_test {
namespace {

// Drives the column commands and reads back cells, column names, audit entries and undo depth.
// Rules from the JSON case file are first turned into SQL expressions and evaluated alone, without
// a table. The later tests send rules and separators through the commands, where name clashes,
// locks and undo come into play. Refused calls are followed in several places by checks that
// nothing was changed or recorded.
Json reshape_cases() {
  std::ifstream in(std::string(KELVRA_SOURCE_DIR) + "/tests/fixtures/reshape_cases.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return kelvra::parse_strict(ss.str());
}

TEST_F(Clean, RulesMatchTheSharedCases) {
  Json all = reshape_cases();
  // Guards the loop below: a case file with few or no cases would otherwise pass with almost
  // nothing checked.
  ASSERT_GT(all["cases"].size(), 20u);
  for (const auto& c : all["cases"]) {
    auto rule = kelvra::read_as<db::ReshapeRule>(c["rule"]);
    // The source is a bound value, trimmed before the rule sees it. A null source is bound as NULL
    // and becomes empty text here, so a rule never gets NULL from this fragment.
    db::Frag s{"trim(coalesce(CAST(? AS VARCHAR), ''))", {}};
    if (c["source"].is_null()) s.binds.emplace_back(std::monostate{});
    else s.binds.emplace_back(c["source"].get<std::string>());
    db::Frag e = db::reshape_expr(s, rule);
    // A NULL result is read as '<null>', so a case can tell it from empty text.
    auto r = db()->conn->query("SELECT coalesce(CAST((" + e.sql + ") AS VARCHAR), '<null>')", e.binds);
    EXPECT_EQ(r.text(0, 0), c["want"].get<std::string>()) << c.dump();
  }
  for (const auto& c : all["refused"]) {
    // Read outside the try: the refusal must come from building the expression, not from reading
    // the rule.
    auto rule = kelvra::read_as<db::ReshapeRule>(c["rule"]);
    try {
      db::reshape_expr(db::sql_text("'x'"), rule);
      ADD_FAILURE() << c.dump();
    } catch (const kelvra::UserError& e) {
      EXPECT_EQ(std::string(e.what()), c["error"].get<std::string>());
    }
  }
}

TEST_F(Clean, AddByRuleNamesPlacesAndUndoes) {
  std::string id = table("T", {"city", "x"}, {{" Lyon, France "}, {"Oslo"}});
  // Names are made unique without regard to case. "City" clashes with "city" and becomes "City 2",
  // the next one "City 3"; a blank name falls back to "city (new)"; "__RID" clashes with the
  // hidden __rid column and becomes "__RID 2". The new columns go right after their source, ahead
  // of x.
  Json cols = Json::array({{{"name", "City"}, {"rule", {{"kind", "after"}, {"sep", ", "}}}},
      {{"name", "City"}, {"rule", {{"kind", "before"}, {"sep", ", "}, {"case", "upper"}}}},
      {{"name", "  "}, {"rule", {{"kind", "left"}, {"n", 2}}}}, {{"name", "__RID"}, {"rule", {{"kind", "digits"}}}}});
  Json info = call("add_by_rule", {{"id", id}, {"source", 0}, {"cols", cols}});
  EXPECT_EQ(names(info), (Strings{"city", "City 2", "City 3", "city (new)", "__RID 2", "x"}));
  // Where the separator is absent, "after" gives empty text but "before" gives the whole text,
  // hence OSLO in the next check.
  EXPECT_EQ(column(id, "City 2"), (Strings{"France", ""}));
  EXPECT_EQ(column(id, "City 3"), (Strings{"LYON", "OSLO"}));
  // The source is trimmed first: two characters from the left of " Lyon, France " are "Ly", not "
  // L".
  EXPECT_EQ(column(id, "city (new)"), (Strings{"Ly", "Os"}));
  EXPECT_EQ(last_audit()["action"], "Added columns by example");
  EXPECT_EQ(last_audit()["detail"], "City 2, City 3, city (new), __RID 2 from city");
  // All four columns came from one call, so one undo removes them together.
  info = call("undo", {{"id", id}});
  EXPECT_EQ(names(info), (Strings{"city", "x"}));

  // A failing second rule adds neither column, and leaves no undo step.
  Json bad = Json::array({{{"name", "A"}, {"rule", {{"kind", "left"}, {"n", 1}}}},
      {{"name", "B"}, {"rule", {{"kind", "token"}, {"sep", ""}}}}});
  size_t depth = undo_depth(id);
  EXPECT_EQ(fails("add_by_rule", {{"id", id}, {"source", 0}, {"cols", bad}}), "That rule needs something to split at.");
  EXPECT_EQ(undo_depth(id), depth);
  // Counts the stored columns, hidden ones included: city, x and two that the dataset's column
  // list leaves out, __rid among them. A leftover "A" would make five.
  EXPECT_EQ(sql("SELECT count(*) FROM information_schema.columns WHERE table_name = '" + tbl(id) + "'").i64(0, 0), 4);
  EXPECT_EQ(fails("add_by_rule", {{"id", id}, {"source", 7}, {"cols", cols}}), "Bad column");
  // An empty list adds nothing and hands back the dataset, even with a source index that is
  // refused when there are columns to add.
  EXPECT_EQ(call("add_by_rule", {{"id", id}, {"source", 7}, {"cols", Json::array()}})["columns"].size(), 2u);
  EXPECT_EQ(
      fails("add_by_rule", {{"id", id}, {"source", 0}, {"cols", {{{"name", "Q"}, {"rule", {{"kind", "After"}}}}}}}),
      "unknown rule: After");
}

TEST_F(Clean, SplitAndAddByRuleHoldToLocks) {
  // The value in the id column is what the row lock message shows: row 1 appears as k1.
  std::string id = table("T", {"id", "City"}, {{"k1", "Lyon, France"}, {"k2", "Oslo, Norway"}});
  const std::string row_lock =
      "Row k1 is locked, and this would change every row in \u201cT\u201d. Select the rows or "
      "the column you meant, or unlock it first if you're sure.";
  const std::string table_lock =
      "\u201cT\u201d is locked, so its columns can't be changed. Unlock it first if you're sure.";
  Json rule = Json::array({{{"name", "Country"}, {"rule", {{"kind", "after"}, {"sep", ", "}}}}});
  // "two" adds a column while "before" rewrites the cells in place. A locked row stops both, since
  // either one touches every row.
  auto split = [&](const char* op) { return Json{{"req", {{"id", id}, {"col", 1}, {"op", op}, {"sep", ", "}}}}; };
  auto step = [&](Json s) { return Json{{"id", id}, {"steps", Json::array({s})}}; };
  struct Case {
    const char* lock;
    const char* cmd;
    Json args;
    std::string sentence;
  } cases[] = {
      {"rows", "split_column", split("two"), row_lock},
      {"rows", "split_column", split("before"), row_lock},
      {"rows", "add_by_rule", {{"id", id}, {"source", 1}, {"cols", rule}}, row_lock},
      {"rows", "recipe_run", step({{"op", "split"}, {"col", "City"}, {"mode", "two"}, {"sep", ", "}}),
          "Step 1 didn't run: " + row_lock},
      {"table", "split_column", split("two"), table_lock},
      {"table", "add_by_rule", {{"id", id}, {"source", 1}, {"cols", rule}}, table_lock},
      {"table", "recipe_run", step({{"op", "addByRule"}, {"col", "City"}, {"cols", rule}}),
          "Step 1 didn't run: " + table_lock},
  };
  // Each case sets its lock, expects the refusal, checks names and cells, then releases the lock
  // so that the next case meets only its own.
  for (const auto& c : cases) {
    const bool rows = std::string(c.lock) == "rows";
    if (rows) call("lock_rows", {{"id", id}, {"rids", {1}}, {"on", true}});
    else call("lock_table", {{"table", "T"}, {"on", true}});
    EXPECT_EQ(fails(c.cmd, c.args), c.sentence) << c.cmd << " " << c.args.dump();
    EXPECT_EQ(names(call("list_datasets")[0]), (Strings{"id", "City"}));
    EXPECT_EQ(column(id, "City"), (Strings{"Lyon, France", "Oslo, Norway"}));
    if (rows) call("lock_rows", {{"id", id}, {"rids", {1}}, {"on", false}});
    else call("lock_table", {{"table", "T"}, {"on", false}});
  }
  // A split in place changes no structure: a locked table still allows it.
  call("lock_table", {{"table", "T"}, {"on", true}});
  call("split_column", split("before"));
  EXPECT_EQ(column(id, "City"), (Strings{"Lyon", "Oslo"}));
  call("undo", {{"id", id}});
  EXPECT_EQ(column(id, "City"), (Strings{"Lyon, France", "Oslo, Norway"}));
}

TEST_F(Clean, SplitIntoTwoColumnsOrInPlace) {
  std::string id = table("T", {"City", "z"}, {{"Lyon, France", "1"}, {"Paris", "2"}, {"a,b,c", "3"}});
  sql("UPDATE " + tbl(id) + " SET City = NULL WHERE __rid = 2");
  Json info = call("split_column", {{"req", {{"id", id}, {"col", 0}, {"op", "two"}, {"sep", ","}}}});
  EXPECT_EQ(names(info), (Strings{"City", "City (after \u201c,\u201d)", "z"}));
  // The cut is at the first comma, so "a,b,c" gives "a" and "b,c". The space after the comma stays
  // with the second part, and a NULL cell gives NULL in both columns.
  EXPECT_EQ(raw(id, "City"), (Strings{"Lyon", "<null>", "a"}));
  EXPECT_EQ(raw(id, "City (after \u201c,\u201d)"), (Strings{" France", "<null>", "b,c"}));
  EXPECT_EQ(last_audit()["detail"], "City on \",\"");
  // The earlier split's column still holds the plain name, so this one gets " 2" and goes in
  // directly after City.
  info = call("split_column", {{"req", {{"id", id}, {"col", 0}, {"op", "two"}, {"sep", ","}}}});
  EXPECT_EQ(info["columns"][1]["name"], "City (after \u201c,\u201d) 2");
  call("undo", {{"id", id}});
  info = call("undo", {{"id", id}});
  EXPECT_EQ(names(info), (Strings{"City", "z"}));
  EXPECT_EQ(raw(id, "City"), (Strings{"Lyon, France", "<null>", "a,b,c"}));

  // The clash check ignores ASCII case.
  std::string low = table("L", {"city (after \u201c,\u201d)", "City"}, {{"", "a,b"}});
  // The op "x" still adds a second column, just as "two" does.
  info = call("split_column", {{"req", {{"id", low}, {"col", 1}, {"op", "x"}, {"sep", ","}}}});
  EXPECT_EQ(info["columns"][2]["name"], "City (after \u201c,\u201d) 2");

  std::string kv = table("K", {"v"}, {{"key=value"}, {"a,b,c"}, {"plain"}});
  call("split_column", {{"req", {{"id", kv}, {"col", 0}, {"op", "after"}, {"sep", "="}}}});
  // A split in place leaves a cell without the separator as it was, unlike the "after" rule of
  // add_by_rule, which gives empty text.
  EXPECT_EQ(column(kv, "v"), (Strings{"value", "a,b,c", "plain"}));
  EXPECT_EQ(undo_depth(kv), 1u);
  // With use_last the cut moves to the last comma: "a,b,c" keeps "a,b" rather than "a".
  call("split_column", {{"req", {{"id", kv}, {"col", 0}, {"op", "before"}, {"sep", ","}, {"use_last", true}}}});
  EXPECT_EQ(column(kv, "v"), (Strings{"value", "a,b", "plain"}));
  call("split_column", {{"req", {{"id", kv}, {"col", 0}, {"op", "before"}, {"sep", "nowhere"}}}});
  EXPECT_EQ(undo_depth(kv), 3u);  // every row is recorded, changed or not
  // The audit detail shows only the first 12 characters of a long separator, then an ellipsis. The
  // split itself finds no match in these cells.
  call("split_column", {{"req", {{"id", kv}, {"col", 0}, {"op", "after"}, {"sep", " - separator of 20 "}}}});
  EXPECT_EQ(last_audit()["detail"], "v on \" - separator\u2026\"");

  EXPECT_EQ(
      fails("split_column", {{"req", {{"id", kv}, {"col", 0}, {"op", "after"}, {"sep", ""}}}}), "Enter a separator.");
  EXPECT_EQ(fails("split_column", {{"req", {{"id", kv}, {"col", 1}, {"op", "after"}, {"sep", ","}}}}), "Bad column");
  // A missing separator is refused while the request is read, with a different message from an
  // empty one.
  EXPECT_NE(fails("split_column", {{"req", {{"id", kv}, {"col", 0}, {"op", "after"}}}}).find("missing field `sep`"),
      std::string::npos);
}

TEST_F(Clean, TrimSpacesKeepsTabsAndNulls) {
  std::string id = table("T", {"a", "b"}, {{"  x ", "\ty\u00a0"}, {"   ", "ok"}, {"", "line\n"}});
  sql("UPDATE " + tbl(id) + " SET a = NULL WHERE __rid = 3");
  call("trim_ws", {{"id", id}});
  // A cell of spaces only becomes empty text, not NULL, and a NULL cell stays NULL.
  EXPECT_EQ(raw(id, "a"), (Strings{"x", "", "<null>"}));
  // The no-break space after y goes, while the leading tab and the trailing line break stay.
  EXPECT_EQ(raw(id, "b"), (Strings{"\ty", "ok", "line\n"}));
  EXPECT_EQ(last_audit()["detail"], "all columns");
  call("undo", {{"id", id}});
  EXPECT_EQ(raw(id, "a"), (Strings{"  x ", "   ", "<null>"}));
  call("trim_ws", {{"id", id}, {"col", 1}});
  EXPECT_EQ(last_audit()["detail"], "b");
  EXPECT_EQ(fails("trim_ws", {{"id", id}, {"col", 2}}), "Bad column");
  size_t depth = undo_depth(id);
  // Column b is already trimmed, so no cell changes and no undo step is added.
  call("trim_ws", {{"id", id}, {"col", 1}});
  EXPECT_EQ(undo_depth(id), depth);
  EXPECT_EQ(last_audit()["action"], "Trimmed spaces");
  // The lock refuses the call even though b has nothing left to trim: naming a column still counts
  // as touching every row.
  call("lock_rows", {{"id", id}, {"rids", {1}}, {"on", true}});
  EXPECT_NE(fails("trim_ws", {{"id", id}, {"col", 1}}).find("would change every row"), std::string::npos);
}

}  // namespace
}  // namespace clean_test
