// Building comparisons: argument order, the key comparison and its options, tags and numbering, the other five modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/edit_fixture.hpp"

namespace {

using kelvra::Json;

// Helpers for sending a comparison request and reading its result. The requests go through call(),
// while rows() reads the stored table directly, which also shows the __ columns that the reply's
// column list leaves out.
class Compare : public edit_test::Workspace {
 protected:
  // Rows of the physical table in display order, the named columns as text.
  std::vector<std::vector<std::string>> rows(const std::string& id, const std::vector<std::string>& cols) {
    std::string sel;
    // NULL and empty text both come back as "", so a test can't tell them apart through this. The
    // cast fixes how numbers look: __ord reads as "1.0", not "1". Names are put between double
    // quotes as they are and must not contain one.
    for (const auto& c : cols) sel += (sel.empty() ? "" : ", ") + ("coalesce(CAST(\"" + c + "\" AS VARCHAR), '')");
    auto r = sql("SELECT " + sel + " FROM " + tbl(id) + " ORDER BY __ord");
    std::vector<std::vector<std::string>> out;
    for (size_t i = 0; i < r.rows(); ++i) {
      std::vector<std::string> row;
      for (size_t c = 0; c < cols.size(); ++c) row.push_back(r.text(i, c));
      out.push_back(row);
    }
    return out;
  }
  Json keyed(const std::string& a, const std::string& b, const std::string& ka, const std::string& kb,
      Json opts = Json::object()) {
    // No mode is sent, which selects the key comparison.
    return call("compare", {{"req", {{"id_a", a}, {"id_b", b}, {"key_a", ka}, {"key_b", kb}, {"opts", opts}}}});
  }
  // Takes one key name for both sides, so the two tables must call their key column the same.
  Json counts(const std::string& a, const std::string& b, const std::string& k, Json opts = Json::object()) {
    return call("compare_counts", {{"req", {{"id_a", a}, {"id_b", b}, {"key_a", k}, {"key_b", k}, {"opts", opts}}}});
  }
};

TEST_F(Compare, MissingArgumentsAreReportedInOrder) {
  const std::string a = table("A", {"k", "v"}, {{"1", "x"}});
  struct Case {
    Json req;
    std::string sentence;
  };
  // Each group adds one argument at a time, so the sentence moves on to the next missing one:
  // table B, then the key in A, then the key in B. An unfamiliar mode such as "whatever" gets the
  // same sentences as no mode at all. An empty sentence means that only the start of the message
  // is checked.
  const std::vector<Case> cases = {
      {{{"id_a", a}, {"mode", "validate"}}, "Missing table B"},
      {{{"id_a", a}, {"mode", "validate"}, {"id_b", a}}, "Missing key in A"},
      {{{"id_a", a}, {"mode", "validate"}, {"id_b", a}, {"key_a", "k"}}, "Missing reference column in B"},
      {{{"id_a", a}}, "Missing table B"},
      {{{"id_a", a}, {"mode", "Reconcile"}, {"id_b", a}}, "Missing key in A"},
      {{{"id_a", a}, {"mode", "whatever"}, {"id_b", a}, {"key_a", "k"}}, "Missing key in B"},
      {{{"id_a", a}, {"mode", "cols"}}, "Missing first column"},
      {{{"id_a", a}, {"mode", "cols"}, {"col_x", "k"}}, "Missing second column"},
      {{{"id_a", a}, {"mode", "dupes"}}, "Missing key"},
      {{{"id_a", a}, {"mode", "schema"}}, "Missing table B"},
      {{{"id_a", a}, {"mode", "agg"}, {"id_b", a}}, "Missing group column"},
      {{{"id_a", a}, {"id_b", "ds99"}, {"key_a", "k"}, {"key_b", "k"}}, "Unknown dataset"},
      {{{"id_a", a}, {"id_b", a}, {"key_a", "nope"}, {"key_b", "k"}}, "Key column 'nope' isn't in A"},
      {{{"id_a", a}, {"id_b", a}, {"key_a", "k"}, {"key_b", "k"}, {"fields", {"gone"}}}, ""},
  };
  for (const auto& c : cases) {
    const std::string got = fails("compare", {{"req", c.req}});
    // rfind with position 0 matches only at the start, so this is a prefix test; the rest of the
    // message is left open.
    if (c.sentence.empty()) EXPECT_EQ(got.rfind("Compare failed: ", 0), 0u) << got;
    else EXPECT_EQ(got, c.sentence) << c.req.dump();
  }
  EXPECT_EQ(fails("compare_counts", {{"req", {{"id_a", a}, {"id_b", a}, {"key_a", "k"}}}}), "Missing key in B");
  // Only table A is in the list, although the last comparison got as far as running before it
  // failed.
  EXPECT_EQ(call("list_datasets").size(), 1u);  // nothing half-built was listed
}

TEST_F(Compare, RepeatedKeysGroupAndRowsComeInStatusOrder) {
  // Key 2 stands twice in A and once in B, which must give one row with In A 2 and In B 1. The
  // four distinct keys therefore make four rows, one for each status.
  const std::string a = table("A", {"id", "name"}, {{"1", "x"}, {"2", "y"}, {"2", "y"}, {"3", "z"}});
  const std::string b = table("B", {"id", "name"}, {{"2", "y"}, {"3", "Z!"}, {"4", "w"}});
  Json info = keyed(a, b, "id", "id");
  EXPECT_EQ(info["kind"], "comparison");
  EXPECT_EQ(info["name"], "A \u21C4 B");
  EXPECT_EQ(info["rows"], 4);
  EXPECT_EQ(info["cmp"]["src_a"], a);
  EXPECT_EQ(info["cmp"]["src_b"], b);
  EXPECT_EQ(info["cmp"]["clean"], Json::array({"match"}));
  EXPECT_EQ(info["cmp"].size(), 5u);  // the record keeps its five keys
  const auto got = rows(info["id"], {"__status", "id (A)", "id (B)", "In A", "In B", "__diffs", "__ord"});
  // __diffs tells three cases apart: "|" for a pair without differences, "|name|" for a pair that
  // differs in name, and empty text for a row found on one side only.
  const std::vector<std::vector<std::string>> want = {
      {"match", "2", "2", "2", "1", "|", "1.0"},
      {"diff", "3", "3", "1", "1", "|name|", "2.0"},
      {"only_a", "1", "", "1", "0", "", "3.0"},
      {"only_b", "", "4", "0", "1", "", "4.0"},
  };
  EXPECT_EQ(got, want);
  Json n = counts(a, b, "id");
  EXPECT_EQ(n, Json::parse(R"({"same":1,"differ":1,"only_a":1,"only_b":1,"repeat_a":1,"repeat_b":0})"));
  // "differ" sorts before "same", so this holds only while the reply keeps the order in which its
  // keys were added.
  EXPECT_EQ(n.begin().key(), "same");
}

TEST_F(Compare, KeyAndValueOptions) {
  struct Case {
    std::vector<std::string> a, b;  // key, value
    Json opts;
    std::string want;  // same/differ/only_a/only_b as digits
  };
  // Keys are compared exactly unless an option says otherwise: " 42" and "42" give one row on each
  // side, 0011. Values are trimmed even without options, so "  x " equals "x". With num_tol 0.01 a
  // gap of 0.001 is the same and 0.5 is not, and text that isn't a number is still compared as
  // text. date_norm makes a date equal to its midnight timestamp, but 05/01/2024 doesn't equal
  // 2024-01-05.
  const std::vector<Case> cases = {
      {{" 42", "v"}, {"42", "v"}, Json::object(), "0011"},
      {{" 42", "v"}, {"42", "v"}, {{"trim", true}}, "1000"},
      {{"abc", "v"}, {"ABC", "v"}, Json::object(), "0011"},
      {{"abc", "v"}, {"ABC", "v"}, {{"ignore_case", true}}, "1000"},
      {{"k", "  x "}, {"k", "x"}, Json::object(), "1000"},
      {{"k", ""}, {"k", ""}, Json::object(), "1000"},
      {{"k", "x"}, {"k", "X"}, Json::object(), "0100"},
      {{"k", "x"}, {"k", "X"}, {{"ignore_case", true}}, "1000"},
      {{"k", "10.001"}, {"k", "10"}, {{"num_tol", 0.01}}, "1000"},
      {{"k", "10.5"}, {"k", "10"}, {{"num_tol", 0.01}}, "0100"},
      {{"k", "abc"}, {"k", "abc"}, {{"num_tol", 0.01}}, "1000"},
      {{"k", "2024-01-05"}, {"k", "2024-01-05 00:00:00"}, {{"date_norm", true}}, "1000"},
      {{"k", "05/01/2024"}, {"k", "2024-01-05"}, {{"date_norm", true}}, "0100"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The number goes into the table names, so each case works on tables of its own.
    ++n;
    const std::string a = table("A" + std::to_string(n), {"key", "val"}, {c.a});
    const std::string b = table("B" + std::to_string(n), {"key", "val"}, {c.b});
    // From here to the end of the body n is the reply and hides the counter, which has done its
    // work by now.
    Json n = counts(a, b, "key", c.opts);
    // One digit for each count is enough, because each table has a single row and no count can
    // pass 1.
    const std::string got = std::to_string(n["same"].get<int>()) + std::to_string(n["differ"].get<int>()) +
                            std::to_string(n["only_a"].get<int>()) + std::to_string(n["only_b"].get<int>());
    EXPECT_EQ(got, c.want) << c.a[0] << "/" << c.a[1] << " vs " << c.b[0] << "/" << c.b[1] << " " << c.opts.dump();
  }
}

TEST_F(Compare, FuzzyPairing) {
  struct Case {
    std::vector<std::string> a, b;
    std::vector<std::vector<std::string>> want;  // status, key (A), key (B), in display order
  };
  // Exact pairs come first: "Acme Inc" takes its twin, and "Acme Inc." stays alone although it is
  // close, since a key in B is used once. In the second case both candidates are one letter away
  // from abcd, and abce wins although abcf comes first in the table. In the third the blank keys
  // stay apart while the near spellings pair.
  const std::vector<Case> cases = {
      {{"Acme Inc", "Acme Inc."}, {"Acme Inc"}, {{"match", "Acme Inc", "Acme Inc"}, {"only_a", "Acme Inc.", ""}}},
      {{"abcd"}, {"abcf", "abce"}, {{"match", "abcd", "abce"}, {"only_b", "", "abcf"}}},
      {{"", "Smith Co"}, {"", "Smith Co."},
          {{"match", "Smith Co", "Smith Co."}, {"only_a", "", ""}, {"only_b", "", ""}}},
  };
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    std::vector<std::vector<std::string>> ra, rb;
    // Each key becomes a row of one cell, as the tables have only the key column.
    for (const auto& k : c.a) ra.push_back({k});
    for (const auto& k : c.b) rb.push_back({k});
    const std::string a = table("A" + std::to_string(n), {"name"}, ra),
                      b = table("B" + std::to_string(n), {"name"}, rb);
    // Blank cells of a new table are NULL keys, which never pair.
    sql("UPDATE " + tbl(a) + " SET name = NULL WHERE name = ''");
    sql("UPDATE " + tbl(b) + " SET name = NULL WHERE name = ''");
    Json info = keyed(a, b, "name", "name", {{"fuzzy", true}});
    EXPECT_EQ(rows(info["id"], {"__status", "name (A)", "name (B)"}), c.want) << c.a[0];
  }
  // Empty (not NULL) keys do pair with each other.
  const std::string a = table("EA", {"k"}, {{""}}), b = table("EB", {"k"}, {{""}});
  // Sets the key to empty text outright, so the check doesn't depend on how a blank cell was
  // stored.
  sql("UPDATE " + tbl(a) + " SET k = ''");
  sql("UPDATE " + tbl(b) + " SET k = ''");
  EXPECT_EQ(counts(a, b, "k")["same"], 1);
}

// Keys naming every row apart take the ungrouped road; a threshold no pair can
// reach sends the same request down the grouped road (exact pairing only).
// Both must give the same rows and counts; the display order is the rank by
// (status, creation order).
TEST_F(Compare, UngroupedRoadMatchesTheGroupedOne) {
  // The rows are chosen so that the options change the pairing. Without options only 1, 2 and 6
  // pair, which leaves four rows on each side and 11 in all. trim adds " 4" with 4, and
  // ignore_case adds abc with ABC, so both together give five pairs and 9 rows. 3 and 9 have no
  // partner under any of the options.
  const std::string a = table("A", {"id", "Name", "Email", "Blank"},
      {{"1", "Ann", "a@x", ""}, {"2", "Bob", " b@x ", ""}, {"3", "Cy", "c", ""}, {" 4", "Di", "D", ""},
          {"abc", "E", "e", ""}, {"6", "", "", ""}, {"", "nk", "n", ""}});
  const std::string b = table("B", {"id", "Name", "Email", "Blank"},
      {{"1", "Ann", "A@X", ""}, {"2", "Bob", "b@x", ""}, {"4", "Di", "d", ""}, {"ABC", "E", "e", ""}, {"6", "", "", ""},
          {"9", "New", "n@x", ""}, {"", "nk", "m", ""}});
  // One NULL key per side: still one row each, never paired.
  sql("UPDATE " + tbl(a) + " SET id = NULL WHERE id = ''");
  sql("UPDATE " + tbl(b) + " SET id = NULL WHERE id = ''");
  const std::vector<Json> options = {Json::object(), {{"trim", true}}, {{"ignore_case", true}},
      {{"trim", true}, {"ignore_case", true}, {"layout", "inline"}}, {{"num_tol", 0.5}, {"date_norm", true}}};
  for (const Json& o : options) {
    // The same options plus an unreachable threshold, so the road taken is the only thing that
    // differs between the two requests.
    Json grouped = o;
    grouped["fuzzy"] = true;
    grouped["fuzzy_threshold"] = 1.01;
    Json fast = keyed(a, b, "id", "id", o), slow = keyed(a, b, "id", "id", grouped);
    // This has to stop the test on failure, because the column names of the fast result are used
    // below to read both tables.
    ASSERT_EQ(fast["columns"], slow["columns"]) << o.dump();
    // Within a status rows follow creation order, which either road numbers
    // as its join hands rows over: the same rows, the statuses in the same runs.
    std::vector<std::string> cols{"__status", "__diffs"};
    for (const auto& c : fast["columns"]) cols.push_back(c["name"]);
    auto got = rows(fast["id"], cols), want = rows(slow["id"], cols);
    auto status_runs = [](const std::vector<std::vector<std::string>>& r) {
      std::vector<std::string> out;
      for (const auto& row : r) out.push_back(row[0]);
      return out;
    };
    // The order of the statuses has to be checked before the sort below, which loses it. The sort
    // in turn lets rows of one status come in any order.
    EXPECT_EQ(status_runs(got), status_runs(want)) << o.dump();
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << o.dump();
    EXPECT_EQ(fast["rows"], slow["rows"]);
    auto by_status = [](const Json& info) {
      std::map<std::string, int64_t> m;
      // Keyed by status, so the order of the list in the reply doesn't matter.
      for (const auto& c : info["cmp"]["counts"]) m[c["status"]] = c["count"];
      return m;
    };
    EXPECT_EQ(by_status(fast), by_status(slow)) << o.dump();
    // Counts the rows whose __ord isn't their rank by status and then __rid, and expects none. IS
    // DISTINCT FROM also catches a NULL __ord, which a plain <> would pass over.
    for (const Json& info : {fast, slow})
      EXPECT_EQ(sql("SELECT count(*) FROM (SELECT __ord, row_number() OVER (ORDER BY CASE __status WHEN 'match' THEN 0 "
                    "WHEN 'diff' THEN 1 WHEN 'only_a' THEN 2 ELSE 3 END, __rid) AS want FROM " +
                    tbl(info["id"]) + ") WHERE __ord IS DISTINCT FROM want")
                    .i64(0, 0),
          0)
          << o.dump();
    // The counts request builds no table here, so it is checked on both roads separately from the
    // comparison itself.
    EXPECT_EQ(counts(a, b, "id", o), counts(a, b, "id", grouped)) << o.dump();
  }
  // Counts read ungrouped must notice every kind of repeated key and count again.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> keysets = {
      {{"1", "5", "5"}, {"1", "2"}},       // repeated, unpaired, in A
      {{"1", "2"}, {"1", "2", "2"}},       // repeated, paired, in B
      {{"1", "", ""}, {"1"}},              // two blank keys in A
      {{"1", "2", "3"}, {"3", "2", "1"}},  // none
  };
  int k = 0;
  for (const auto& [ka, kb] : keysets) {
    std::vector<std::vector<std::string>> ra, rb;
    for (const auto& v : ka) ra.push_back({v, "x"});
    for (const auto& v : kb) rb.push_back({v, "x"});
    // The counter goes up while naming the A table and is then reused for B. That order is
    // certain, because the declarations in one statement are carried out from left to right.
    const std::string ta = table("KA" + std::to_string(++k), {"id", "v"}, ra),
                      tb = table("KB" + std::to_string(k), {"id", "v"}, rb);
    // Only the A tables need this, as none of the B key lists holds a blank.
    sql("UPDATE " + tbl(ta) + " SET id = NULL WHERE id = ''");
    // The grouped count serves as the expected value, so the cases need no numbers of their own.
    EXPECT_EQ(counts(ta, tb, "id"), counts(ta, tb, "id", {{"fuzzy", true}, {"fuzzy_threshold", 1.01}})) << k;
  }
  // A repeated key (after trimming) makes the grouped road the only one.
  const std::string c = table("C", {"id", "v"}, {{"1", "x"}, {" 1", "x"}, {"2", "y"}});
  const std::string d = table("D", {"id", "v"}, {{"1", "x"}, {"2", "z"}});
  Json rep = keyed(c, d, "id", "id", {{"trim", true}});
  EXPECT_EQ(rows(rep["id"], {"__status", "In A", "In B", "__ord"}),
      (std::vector<std::vector<std::string>>{{"match", "2", "1", "1.0"}, {"diff", "1", "1", "2.0"}}));
  EXPECT_EQ(counts(c, d, "id", {{"trim", true}})["repeat_a"], 1);
}

TEST_F(Compare, DiffsListLayoutsTagsAndNumbering) {
  // The key columns have different names on the two sides, and Blank is empty in both tables.
  const std::string a = table("A", {"ID", "Name", "Email", "Phone", "Blank"},
      {{"1", "Ann", "a@x", "1", ""}, {"2", "Bob", "b@x", "2", ""}, {"3", "Cy", "c", "3", ""}});
  const std::string b = table("B", {"CustID", "Name", "Email", "Phone", "Blank"},
      {{"1", "Ann", "A@y", "9", ""}, {"2", "Bob", "b@x", "2", ""}, {"4", "Di", "d", "4", ""}});
  Json side = call("compare", {{"req", {{"id_a", a}, {"id_b", b}, {"key_a", "ID"}, {"key_b", "CustID"}}}});
  // The counter is shared with data tables: B was "ds{n}", the comparison is n + 1.
  const int n = std::stoi(b.substr(2)) + 1;
  EXPECT_EQ(side["id"], "ds" + std::to_string(n));
  EXPECT_EQ(tbl(side["id"]), "c" + std::to_string(n));
  std::vector<std::string> names, tags;
  for (const auto& c : side["columns"]) {
    names.push_back(c["name"]);
    // A column without a tag, or with one that isn't text, is recorded as "", which keeps tags in
    // step with names.
    tags.push_back(c.contains("tag") && c["tag"].is_string() ? c["tag"].get<std::string>() : "");
  }
  // The blank column is left out of the automatic choice.
  EXPECT_EQ(names, (std::vector<std::string>{"ID (A)", "CustID (B)", "In A", "In B", "Name (A)", "Name (B)",
                       "Email (A)", "Email (B)", "Phone (A)", "Phone (B)"}));
  // Both key columns are tagged "key", the two In columns have no tag, and the compared columns
  // carry the side they come from.
  EXPECT_EQ(tags, (std::vector<std::string>{"key", "key", "", "", "A", "B", "A", "B", "A", "B"}));
  EXPECT_EQ(
      rows(side["id"], {"__diffs"}), (std::vector<std::vector<std::string>>{{"|"}, {"|Email|Phone|"}, {""}, {""}}));

  // Here fields narrows the comparison to Email, and the inline layout folds both sides into one
  // column. Phone also differs for key 1 but is no longer looked at.
  Json in = call("compare", {{"req", {{"id_a", a}, {"id_b", b}, {"key_a", "ID"}, {"key_b", "CustID"},
                                         {"fields", {"Email"}}, {"opts", {{"layout", "inline"}}}}}});
  EXPECT_EQ(in["id"], "ds" + std::to_string(n + 1));
  // A pair that matches shows its value once, and one that differs shows both around the arrow. A
  // row found on one side keeps the arrow with the other half empty. The single ID column takes
  // its key from whichever side has it, as with 4, which only B holds.
  EXPECT_EQ(rows(in["id"], {"ID", "Email"}), (std::vector<std::vector<std::string>>{{"2", "b@x"},
                                                 {"1", "a@x \u25B8 A@y"}, {"3", "c \u25B8 "}, {"4", " \u25B8 d"}}));
  // No common column: every pair matches and no row lists a difference.
  const std::string k1 = table("K1", {"k", "x"}, {{"1", "a"}}), k2 = table("K2", {"k", "y"}, {{"1", "b"}});
  Json bare = keyed(k1, k2, "k", "k");
  EXPECT_EQ(rows(bare["id"], {"__status", "__diffs"}), (std::vector<std::vector<std::string>>{{"match", ""}}));

  // Comparisons live only while the workspace stays open.
  reopen();
  for (const auto& d : call("list_datasets")) EXPECT_EQ(d["kind"], "data");
  // The physical tables must be gone too, not just the entries in the list. The pattern relies on
  // data tables having names that don't start with c.
  EXPECT_EQ(sql("SELECT count(*) FROM duckdb_tables() WHERE table_name LIKE 'c%'").i64(0, 0), 0);
}

TEST_F(Compare, OtherModes) {
  // The data serves all the modes: key 1 repeats in A, 2 is only in A and 3 only in B. The "x" in
  // column n makes that column text in A while it is a number in B.
  const std::string a = table(
      "A", {"k", "x", "y", "n"}, {{"1", "Apple", " apple", "10"}, {"1", "", "", "x"}, {"2", "10", "10.005", "5"}});
  const std::string b = table("B", {"k", "name", "n"}, {{"1", "q", "20"}, {"3", "r", "1"}});
  // Empty rows mean that the expected result is looked up by name in the map further down.
  struct Case {
    Json req;
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;  // __status then the visible columns, in display order
  };
  // In cols mode the rows keep the order of the table and aren't grouped by status: diff, match,
  // diff. The gap between 10 and 10.005 is 0.005, inside the tolerance of 0.01. In dupes mode each
  // row of a repeated key is listed with the size of its group. An agg request for avg without a
  // column falls back to counting, as its name shows.
  const std::vector<Case> cases = {
      {{{"mode", "cols"}, {"col_x", "x"}, {"col_y", "y"},
           {"opts", {{"trim", true}, {"ignore_case", true}, {"num_tol", 0.01}}}},
          "x vs y in A", {"x (A)", "y (B)"},
          {{"match", "Apple", " apple"}, {"match", "", ""}, {"match", "10", "10.005"}}},
      {{{"mode", "cols"}, {"col_x", "x"}, {"col_y", "y"}}, "x vs y in A", {"x (A)", "y (B)"},
          {{"diff", "Apple", " apple"}, {"match", "", ""}, {"diff", "10", "10.005"}}},
      {{{"mode", "validate"}, {"key_a", "k"}, {"id_b", b}, {"ref_col", "k"}}, "Validate A.k in B",
          {"value", "count in A"}, {}},
      {{{"mode", "dupes"}, {"key_a", "k"}}, "Duplicates in A by k", {"k", "x", "y", "n", "\u00D7 count"},
          {{"dup", "1", "Apple", " apple", "10", "2"}, {"dup", "1", "", "", "x", "2"},
              {"unique", "2", "10", "10.005", "5", "1"}}},
      {{{"mode", "schema"}, {"id_b", b}}, "Schema: A vs B", {"column", "type (A)", "type (B)"}, {}},
      {{{"mode", "agg"}, {"id_b", b}, {"group_col", "k"}, {"agg_fn", "sum"}, {"agg_col", "n"}}, "sum of n by k: A vs B",
          {"k", "sum of n (A)", "sum of n (B)"}, {}},
      {{{"mode", "agg"}, {"id_b", b}, {"group_col", "k"}, {"agg_fn", "avg"}}, "count by k: A vs B",
          {"k", "count (A)", "count (B)"}, {}},
  };
  for (const auto& c : cases) {
    Json req = c.req;
    // The cases leave out table A, which is the same for all of them.
    req["id_a"] = a;
    Json info = call("compare", {{"req", req}});
    EXPECT_EQ(info["name"], c.name);
    std::vector<std::string> cols{"__status"}, names;
    for (const auto& col : info["columns"]) {
      // names holds only the visible columns for the check below, while cols starts with __status
      // so that rows() reads it as well.
      names.push_back(col["name"]);
      cols.push_back(col["name"]);
    }
    EXPECT_EQ(names, c.columns) << c.name;
    auto got = rows(info["id"], cols);
    if (!c.rows.empty()) {
      auto want = c.rows;
      if (c.name.rfind("Duplicates", 0) == 0) {  // rows sharing a key come in either order
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
      }
      EXPECT_EQ(got, want) << c.name;
    } else {
      // Sorting first makes the flat text independent of display order. Each value ends with a
      // comma and each row with a semicolon, so an empty last value still shows.
      std::sort(got.begin(), got.end());
      std::string flat;
      for (const auto& r : got) {
        for (const auto& v : r) flat += v + ",";
        flat += ";";
      }
      // Validate lists a value with its count in A: 1 is found in B and stands twice, 2 isn't in
      // B, and 3 is in B but has no row in A. For key 1 the sum in A is 10.0, as the text "x" adds
      // nothing, though the count for the same key is 2.
      const std::map<std::string, std::string> want = {
          {"Validate A.k in B", "in_list,1,2,;not_in_list,2,1,;unused,3,0,;"},
          {"Schema: A vs B",
              "in_both,k,number,number,;only_a,x,text,,;only_a,y,text,,;only_b,name,,text,;type_differs,n,text,number,;"},
          {"sum of n by k: A vs B", "diff,1,10.0,20.0,;only_a,2,5.0,,;only_b,3,,1.0,;"},
          {"count by k: A vs B", "diff,1,2,1,;only_a,2,1,,;only_b,3,,1,;"},
      };
      EXPECT_EQ(flat, want.at(c.name));
    }
    // Unlike the key comparison, these modes record no source table as text.
    EXPECT_FALSE(info["cmp"]["src_a"].is_string());
  }
  struct Fail {
    Json req;
    std::string sentence;
  };
  // Column x exists only in A, so it fails wherever B has to have it too. A sum without a column
  // is refused, although avg without one was accepted above.
  const std::vector<Fail> fails_ = {
      {{{"mode", "cols"}, {"col_x", "x"}, {"col_y", "zz"}}, "Column 'zz' isn't in A"},
      {{{"mode", "validate"}, {"key_a", "k"}, {"id_b", b}, {"ref_col", "x"}}, "Column 'x' isn't in B"},
      {{{"mode", "dupes"}, {"key_a", "zz"}}, "Column 'zz' isn't in A"},
      {{{"mode", "agg"}, {"id_b", b}, {"group_col", "x"}}, "Group column 'x' must exist in both tables"},
      {{{"mode", "agg"}, {"id_b", b}, {"group_col", "k"}, {"agg_fn", "sum"}}, "Choose a column to sum"},
      {{{"mode", "agg"}, {"id_b", b}, {"group_col", "k"}, {"agg_fn", "sum"}, {"agg_col", "x"}},
          "Sum column 'x' must exist in both tables"},
  };
  // Table A is filled in here again, so each request fails for the reason its case names.
  for (const auto& f : fails_) {
    Json req = f.req;
    req["id_a"] = a;
    EXPECT_EQ(fails("compare", {{"req", req}}), f.sentence);
  }
  // A table can't be made without columns; its description is emptied instead.
  const std::string empty = table("E", {"c"}, {});
  {
    // The inner block ends the life of d before the next request is sent. Only the description
    // loses its columns; the stored table keeps its own.
    auto d = db();
    d->datasets[d->idx(empty)].info.columns.clear();
  }
  const std::string got = fails("compare", {{"req", {{"mode", "schema"}, {"id_a", empty}, {"id_b", b}}}});
  // Schema mode puts its own words before the error, not the "Compare failed: " of the key
  // comparison.
  EXPECT_EQ(got.rfind("Schema compare failed: ", 0), 0u) << got;
}

}  // namespace
