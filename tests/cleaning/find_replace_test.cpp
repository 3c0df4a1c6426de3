// Find and replace, match counts and previews through the dispatcher: matching, rewriting, audit and undo.
#include <algorithm>
#include <string>

#include "cleaning/fixture.hpp"

namespace clean_test {
namespace {

TEST_F(Clean, FindModesMatchAndRewriteAsWritten) {
  struct Case {
    Json req;
    Strings want;
  };
  const Strings start{"a.b", "axb", "A.B", "a/b", "x%y", "50_50", "abc"};
  const std::vector<Case> cases = {
      {{{"find", "a.b"}, {"replace", "X"}, {"match_case", true}}, {"X", "axb", "A.B", "a/b", "x%y", "50_50", "abc"}},
      {{{"find", "a.b"}, {"replace", "X"}}, {"X", "axb", "X", "a/b", "x%y", "50_50", "abc"}},
      {{{"find", "/"}, {"replace", "\\"}}, {"a.b", "axb", "A.B", "a\\b", "x%y", "50_50", "abc"}},
      {{{"find", "%"}, {"replace", "\\9"}}, {"a.b", "axb", "A.B", "a/b", "x\\9y", "50_50", "abc"}},
      {{{"find", "_"}, {"replace", "-"}, {"match_case", true}}, {"a.b", "axb", "A.B", "a/b", "x%y", "50-50", "abc"}},
      {{{"find", "A.b"}, {"replace", "W"}, {"whole_cell", true}}, {"W", "axb", "W", "a/b", "x%y", "50_50", "abc"}},
      {{{"find", "a.b|abc"}, {"replace", "R"}, {"regex", true}, {"whole_cell", true}, {"match_case", true}},
          {"R", "R", "A.B", "R", "x%y", "50_50", "R"}},
      {{{"find", "(a)(.)"}, {"replace", "\\2\\1"}, {"regex", true}, {"match_case", true}},
          {".ab", "xab", "A.B", "/ab", "x%y", "50_50", "bac"}},
  };
  int k = 0;
  for (const auto& c : cases) {
    std::string id = table("T" + std::to_string(k++), {"v"}, [&] {
      std::vector<Strings> rows;
      for (const auto& s : start) rows.push_back({s});
      return rows;
    }());
    call("find_replace", find(id, c.req));
    EXPECT_EQ(column(id, "v"), c.want) << c.req.dump();
  }
}

TEST_F(Clean, FindAuditCountsAndSamples) {
  std::string id = table("T", {"v", "w"}, {{"a.b", "a.b"}, {"axb", ""}});
  call("find_replace", find(id, {{"find", "a.b"}, {"replace", "X"}, {"col", 0}, {"match_case", true}}));
  Json a = last_audit();
  EXPECT_EQ(a["action"], "Find & replace");
  EXPECT_EQ(a["detail"], "\"a.b\" \u2192 \"X\" \u00b7 1 cell");
  EXPECT_EQ(column(id, "w"), (Strings{"a.b", ""}));

  std::vector<Strings> many(201, Strings{"x", ""});
  std::string big = table("Big", {"v", "w"}, many);
  call("find_replace", find(big, {{"find", "x"}}));
  a = last_audit();
  EXPECT_EQ(a["detail"], "\"x\" \u2192 (blank) \u00b7 201 cells \u00b7 first 200 shown");
  EXPECT_EQ(undo_depth(big), 1u);
  call("undo", {{"id", big}});
  EXPECT_EQ(column(big, "v"), Strings(201, "x"));

  // Nothing matched: still an entry with 0 cells, but no undo step.
  call("find_replace", find(id, {{"find", "zzz"}}));
  EXPECT_EQ(last_audit()["detail"], "\"zzz\" \u2192 (blank) \u00b7 0 cells");
  EXPECT_EQ(undo_depth(id), 1u);
}

// An edit and its audit entry are one transaction: when the entry cannot be
// written, no cell changes and no undo step or cell file is left, and the
// next entry takes the number the failed one would have had.
TEST_F(Clean, EditFailsWithItsAuditEntry) {
  std::string id = table("T", {"v"}, {{"ab"}, {"b"}, {""}});  // "" is stored as NULL
  call("find_replace", find(id, {{"find", "zz"}}));
  const int64_t seq = last_audit()["seq"].get<int64_t>();
  const Json edits[] = {
      Json{{"find_replace", find(id, {{"find", "b"}, {"replace", "c"}, {"col", 0}})}},
      Json{{"find_replace", find(id, {{"find", "b"}, {"replace", "c"}, {"scope", {{{"col", 0}, {"rids", {1, 2}}}}}})}},
      Json{{"transform", {{"req", {{"id", id}, {"op", "upper"}, {"col", 0}}}}}},
  };
  sql("ALTER TABLE __audit RENAME TO __audit_off");
  for (const auto& e : edits) {
    SCOPED_TRACE(e.dump());
    EXPECT_FALSE(fails(e.begin().key(), e.begin().value()).empty());
    EXPECT_EQ(raw(id, "v"), (Strings{"ab", "b", "<null>"}));
    EXPECT_EQ(undo_depth(id), 0u);
    EXPECT_TRUE(cell_files().empty());
  }
  sql("ALTER TABLE __audit_off RENAME TO __audit");
  call("transform", {{"req", {{"id", id}, {"op", "upper"}, {"col", 0}}}});
  EXPECT_EQ(last_audit()["seq"].get<int64_t>(), seq + 1);
  EXPECT_EQ(raw(id, "v"), (Strings{"AB", "B", "<null>"}));
}

TEST_F(Clean, SetModeAndScopes) {
  std::string id = table("T", {"v", "w"}, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
  // An empty find with neither col nor scope changes nothing and records nothing.
  int64_t audits = audit_count();
  call("find_replace", find(id, {{"find", ""}, {"replace", "Z"}}));
  EXPECT_EQ(audit_count(), audits);
  call("find_replace", find(id, {{"find", ""}, {"replace", "b"}, {"col", 0}}));
  EXPECT_EQ(column(id, "v"), (Strings{"b", "b", "b"}));
  EXPECT_EQ(last_audit()["action"], "Set cells");
  EXPECT_EQ(last_audit()["detail"], "\u2192 \"b\" \u00b7 2 cells");

  // The same cell named twice: undo gives back what it held before the edit.
  Json scope = Json::array({{{"col", 1}, {"rids", {1, 2}}}, {{"col", 1}, {"rids", {1}}}});
  call("find_replace", find(id, {{"find", "1"}, {"replace", "11"}, {"scope", scope}}));
  EXPECT_EQ(column(id, "w"), (Strings{"1111", "2", "3"}));
  call("undo", {{"id", id}});
  EXPECT_EQ(column(id, "w"), (Strings{"1", "2", "3"}));
}

TEST_F(Clean, RefusalsChangeNothing) {
  std::string id = table("T", {"id", "v"}, {{"k1", "a"}, {"k2", "b"}});
  EXPECT_EQ(fails("find_replace", find(id, {{"find", "a"}, {"col", 5}})), "Bad column");
  EXPECT_EQ(fails("count_matches", find(id, {{"find", "a"}, {"col", 5}})), "Bad column");
  EXPECT_EQ(fails("find_replace", find("ds999", {{"find", "a"}})), "Unknown dataset");
  for (const std::string bad : {"a{1001}", "(?=a)", "\\1"}) {
    std::string e = fails("find_replace", find(id, {{"find", bad}, {"regex", true}}));
    EXPECT_FALSE(e.empty()) << bad;
  }
  EXPECT_NE(fails("find_replace", find(id, {{"find", "a{1001}"}, {"regex", true}})).find("invalid repetition size"),
      std::string::npos);
  EXPECT_EQ(column(id, "v"), (Strings{"a", "b"}));
  EXPECT_EQ(undo_depth(id), 0u);
  EXPECT_NE(fails("find_replace", {{"req", {{"id", id}}}}).find("missing field `find`"), std::string::npos);
  EXPECT_FALSE(fails("find_replace", find(id, {{"find", "a"}, {"replace", nullptr}})).empty());

  call("lock_rows", {{"id", id}, {"rids", {1}}, {"on", true}});
  EXPECT_EQ(fails("find_replace", find(id, {{"find", "b"}})),
      "Row k1 is locked, and this would change every row in \u201cT\u201d. Select the rows or the column you "
      "meant, or unlock it first if you're sure.");
  // A selection of other rows goes ahead.
  call("find_replace", find(id, {{"find", "b"}, {"replace", "B"}, {"scope", {{{"col", 1}, {"rids", {2}}}}}}));
  EXPECT_EQ(column(id, "v"), (Strings{"a", "B"}));
}

TEST_F(Clean, CountsAndPreviews) {
  std::string id = table("T", {"v", "w"}, {{"ab", "ab"}, {"x", "y"}, {"ab", ""}});
  EXPECT_EQ(call("count_matches", find(id, {{"find", "ab"}})), 2);
  EXPECT_EQ(call("count_matches", find(id, {{"find", ""}, {"col", 0}})), 3);
  EXPECT_EQ(call("count_matches", find(id, {{"find", ""}})), 0);
  EXPECT_EQ(call("count_matches",
                find(id, {{"find", ""}, {"scope", {{{"col", 0}, {"rids", {1, 2, 3}}}, {{"col", 1}, {"rids", {1, 2}}},
                                                      {{"col", 9}, {"rids", {1}}}}}})),
      5);
  Json p = call("preview_replace", find(id, {{"find", "ab"}, {"replace", "Z"}}));
  EXPECT_EQ(p["cells"], 3);
  EXPECT_EQ(p["rows"], 2);
  ASSERT_EQ(p["shown"].size(), 3u);
  // Sorted by row, then column, whole texts.
  EXPECT_EQ(p["shown"][0], (Json{{"rid", 1}, {"col", 0}, {"before", "ab"}, {"after", "Z"}}));
  EXPECT_EQ(p["shown"][1]["col"], 1);
  EXPECT_EQ(p["shown"][2]["rid"], 3);

  // One row matching in two columns: count 1, cells 2, rows 1.
  std::string two = table("Two", {"a", "b"}, {{"m", "m"}, {"n", "n"}});
  EXPECT_EQ(call("count_matches", find(two, {{"find", "m"}})), 1);
  p = call("preview_replace", find(two, {{"find", "m"}, {"replace", "q"}}));
  EXPECT_EQ(p["cells"], 2);
  EXPECT_EQ(p["rows"], 1);

  p = call("preview_replace", {{"req", {{"id", id}, {"find", "ab"}, {"replace", "Z"}}}, {"limit", 0}});
  EXPECT_EQ(p, (Json{{"cells", 3}, {"rows", 2}, {"shown", Json::array()}}));
  EXPECT_EQ(call("preview_replace", find(id, {{"find", ""}, {"replace", "Z"}})),
      (Json{{"cells", 0}, {"rows", 0}, {"shown", Json::array()}}));
  EXPECT_EQ(call("preview_replace", find(id, {{"find", "ab"}, {"col", 7}}))["cells"], 0);
  // A rewrite to the same text is no change for the preview.
  EXPECT_EQ(call("preview_replace", find(id, {{"find", "(ab)"}, {"replace", "\\1"}, {"regex", true}}))["cells"], 0);
  EXPECT_EQ(column(id, "v"), (Strings{"ab", "x", "ab"}));
}

// Each column's first changes are read from a window of row ids sized by how
// dense they are, widened when it falls short. Wherever the changes lie, and
// however the rows are stored, the cut must be the plain path's: each column's
// first cells in turn up to the limit, then in row order.
TEST_F(Clean, PreviewWindowsGiveThePlainFirstCells) {
  struct Layout {
    const char* name;
    int every;      // a change on every such row of column a
    int from;       // from this row on
    int lone;       // and on this one row
    bool shuffled;  // rows stored out of id order, with gaps in the ids
  };
  for (const Layout& l :
      {Layout{"dense", 1, 0, 0, false}, Layout{"sparse", 97, 0, 0, false}, Layout{"late", 1, 2900, 0, false},
          Layout{"one early, then late", 1, 2900, 3, false}, Layout{"dense late", 2, 1500, 0, false},
          Layout{"shuffled", 3, 0, 0, true}, Layout{"sparse shuffled", 211, 0, 0, true}}) {
    SCOPED_TRACE(l.name);
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 3000; ++i) {
      const bool hit = (i >= l.from && i % l.every == 0) || i == l.lone;
      rows.push_back({hit ? "ax" + std::to_string(i) : "a" + std::to_string(i), i % 5 ? "b" : "xb", i % 7 ? "c" : "C"});
    }
    std::string id = table(l.name, {"a", "b", "c"}, rows);
    const std::string t = db::qident(tbl(id));
    sql("UPDATE " + t + " SET b = NULL WHERE __rid % 13 = 0");
    if (l.shuffled) {
      sql("DELETE FROM " + t + " WHERE __rid % 11 = 0");
      sql("CREATE TEMP TABLE __keep AS SELECT * FROM " + t + "; DELETE FROM " + t + "; INSERT INTO " + t +
          " SELECT * FROM __keep ORDER BY (__rid * 7919) % 3001; DROP TABLE __keep");
    }
    const Json reqs[] = {find(id, {{"find", "x"}, {"replace", "y"}})["req"],
        find(id, {{"find", "x"}, {"replace", "y"}, {"col", 0}})["req"],
        find(id, {{"find", "x"}, {"replace", "y"}, {"col", 1}})["req"]};
    const Json ops[] = {Json{{"id", id}, {"op", "upper"}}, Json{{"id", id}, {"op", "caseMatch"}, {"col", 2}}};
    std::vector<std::pair<std::string, Json>> cases;
    for (const auto& r : reqs) cases.emplace_back("preview_replace", r);
    for (const auto& r : ops) cases.emplace_back("preview_transform", r);
    for (const auto& [cmd, req] : cases) {
      const Json all = call(cmd, {{"req", req}, {"limit", 100001}});
      for (uint64_t limit : {1u, 7u, 40u, 400u, 2000u}) {
        const Json fast = call(cmd, {{"req", req}, {"limit", limit}});
        EXPECT_EQ(fast["cells"], all["cells"]) << cmd << " " << req.dump();
        EXPECT_EQ(fast["rows"], all["rows"]) << cmd << " " << req.dump();
        std::vector<Json> want;
        uint64_t need = limit;
        for (int col = 0; col < 3; ++col)
          for (const auto& cell : all["shown"])
            if (cell["col"] == col && need > 0) {
              want.push_back(cell);
              --need;
            }
        std::stable_sort(want.begin(), want.end(), [](const Json& a, const Json& b) {
          return a["rid"] != b["rid"] ? a["rid"] < b["rid"] : a["col"] < b["col"];
        });
        EXPECT_EQ(fast["shown"], Json(want)) << cmd << " " << req.dump() << " limit " << limit;
      }
    }
  }
}

// The count comes from the listing itself and the audit's after-texts are worked
// out from the listed old texts; both must still be exact, and undo must give back every
// cell as it was, NULL as NULL, for a whole-table edit and for a spread-out scope.
TEST_F(Clean, WholeTableAndSpreadScopeAuditAndUndoExactly) {
  std::vector<Strings> rows;
  for (int i = 0; i < 250; ++i) rows.push_back({i % 3 ? "a-" + std::to_string(i) : "b", i % 2 ? "-a" : "x", "a"});
  std::string id = table("T", {"p", "q", "r"}, rows);
  sql("UPDATE " + tbl(id) + " SET q = NULL WHERE __rid % 5 = 0");
  const Strings p0 = raw(id, "p"), q0 = raw(id, "q"), r0 = raw(id, "r");
  int64_t want =
      sql("SELECT count(*) FILTER (WHERE p LIKE '%a%') + count(*) FILTER (WHERE q LIKE '%a%') + 250 FROM " + tbl(id))
          .i64(0, 0);
  call("find_replace", find(id, {{"find", "a"}, {"replace", "Z"}, {"match_case", true}}));
  auto entry = sql("SELECT changes, changed_n, detail FROM __audit ORDER BY seq DESC LIMIT 1");
  EXPECT_EQ(entry.i64(0, 1), want);
  EXPECT_EQ(entry.text(0, 2), "\"a\" \u2192 \"Z\" \u00b7 " + std::to_string(want) + " cells \u00b7 first 200 shown");
  Json changes = Json::parse(entry.text(0, 0));
  ASSERT_EQ(changes.size(), 200u);
  for (const auto& c : changes) {
    std::string before = c["before"], after = c["after"];
    for (auto& ch : before)
      if (ch == 'a') ch = 'Z';
    EXPECT_EQ(after, before) << c.dump();
    EXPECT_EQ(texts(id, c["col"].get<std::string>())[static_cast<size_t>(c["rid"].get<int64_t>() - 1)], after)
        << c.dump();
  }
  call("undo", {{"id", id}});
  EXPECT_EQ(raw(id, "p"), p0);
  EXPECT_EQ(raw(id, "q"), q0);
  EXPECT_EQ(raw(id, "r"), r0);

  // Rows named out of order, far apart, one twice, one NULL.
  Json scope = Json::array({{{"col", 1}, {"rids", {249, 2, 121, 2, 4, 10}}}});
  call("transform", {{"req", {{"id", id}, {"op", "suffix"}, {"text", "!"}, {"scope", scope}}}});
  Strings q1 = q0;
  for (size_t at : {248u, 1u, 120u, 3u}) q1[at] = q0[at] + "!";
  q1[9] = "!";  // the NULL reads as ''; its undo must give the NULL back
  EXPECT_EQ(raw(id, "q"), q1);
  call("undo", {{"id", id}});
  EXPECT_EQ(raw(id, "q"), q0);
}

}  // namespace
}  // namespace clean_test
