// Bulk lookup: clean-up of the wanted values, exact and containment matching,
// long and shadowed keys, progress, stopping, and other workspaces.
#include <random>
#include <set>

#include "relations/group_scan.hpp"

#include "rel_fixture.hpp"

using namespace rel_test;

namespace {

Json bulk(Workspace& w, Json values, Json extra = Json::object()) {
  Json req = {{"values", values}};
  for (auto it = extra.begin(); it != extra.end(); ++it) req[it.key()] = it.value();
  return w.ok("bulk_lookup", {{"req", req}});
}

std::map<std::string, int64_t> totals(const Json& r) {
  std::map<std::string, int64_t> out;
  for (const auto& v : r["results"]) out[v["value"]] = v["total"];
  return out;
}

TEST(Bulk, ExactMatchingCleansValuesAndIgnoresCaseAndSpaces) {
  Workspace w;
  w.table("Firms", {"name", "alias"},
      {cells({" ACME ", "acme"}), cells({"Acme Inc", ""}), cells({"İzmir", ""}), cells({"O'Neil", nullptr}),
          cells({"apple", ""})});
  Json r = bulk(w, {"  Apple", "apple ", "APPLE", "acme", "İzmir", "o'neil", "", "   ", "pear"});
  EXPECT_EQ(r["total_values"], 5);
  EXPECT_EQ(r["found"], 4);
  EXPECT_EQ(r["missing_values"], Json::array({"pear"}));
  EXPECT_EQ(r["results"][0]["value"], "Apple");
  EXPECT_EQ(r["results"][1]["hits"][0]["count"], 1);  // one row, two columns
  std::string cols = r["results"][1]["hits"][0]["columns"];
  EXPECT_TRUE(cols == "name, alias" || cols == "alias, name") << cols;
  EXPECT_TRUE(r["results"][2]["found"]);  // İzmir
  EXPECT_FALSE(r["cancelled"]);
  EXPECT_EQ(w.events.got.size(), 1u);
  EXPECT_EQ(w.events.got[0].first, "bulk-progress");
  EXPECT_EQ(w.events.got[0].second, Json::parse("{\"tables\":1,\"found\":4}"));

  // Blanks only: an empty answer, no progress, no lock.
  w.events.got.clear();
  EXPECT_EQ(bulk(w, {" ", ""}), Json::parse("{\"total_values\":0,\"found\":0,\"missing\":0,\"results\":[],"
                                            "\"missing_values\":[],\"cancelled\":false}"));
  EXPECT_TRUE(w.events.got.empty());
}

// Each value's rows and columns, as counted by one bound statement per value,
// against the search: cells and values mixed from cased, spaced, quoted and
// dotted letters, NULLs and repeats.
TEST(Bulk, ExactCountsEqualOneStatementPerValue) {
  Workspace w;
  std::mt19937 gen(11);
  const std::vector<std::string> bits{"a", "A", "İ", "i", "'", " ", "é", "É", ".", "%", "_"};
  auto text = [&](size_t most) {
    std::string s;
    for (size_t n = gen() % most; n > 0; --n) s += bits[gen() % bits.size()];
    return s;
  };
  std::vector<std::vector<Cell>> rows;
  for (int i = 0; i < 300; ++i)
    rows.push_back({gen() % 9 ? Cell(text(4)) : std::nullopt, gen() % 9 ? Cell(text(4)) : std::nullopt});
  w.table("Mix", {"x", "y"}, rows);
  Json values = Json::array();
  for (int i = 0; i < 200; ++i) values.push_back(text(4));
  Json r = bulk(w, values);
  std::string tbl = w.dataset("Mix").tbl;
  auto d = w.db();
  size_t checked = 0;
  for (const auto& v : r["results"]) {
    std::string key = v["value"];
    auto o = d->conn->query(
        "SELECT count(*), count(*) FILTER (WHERE lower(trim(x)) = lower(?)), count(*) FILTER "
        "(WHERE lower(trim(y)) = lower(?)) FROM " +
            db::qident(tbl) + " WHERE lower(trim(x)) = lower(?) OR lower(trim(y)) = lower(?)",
        {key, key, key, key});
    int64_t rows_with = o.i64(0, 0);
    EXPECT_EQ(v["total"], rows_with) << key;
    if (rows_with == 0) continue;
    ++checked;
    std::string cols = v["hits"][0]["columns"];
    std::string want = o.i64(0, 1) && o.i64(0, 2) ? "x, y" : o.i64(0, 1) ? "x" : "y";
    if (cols == "y, x") cols = "x, y";
    EXPECT_EQ(cols, want) << key;
  }
  EXPECT_GT(checked, 20u);
  EXPECT_LT(checked, r["results"].size());
}

TEST(Bulk, ContainmentFindsShadowedAndLongKeysAndStaysInsideCells) {
  Workspace w;
  std::mt19937 gen(7);
  std::vector<std::vector<Cell>> rows = {
      cells({"Acme Inc", "x"}), cells({"abc", ""}), cells({"xa", "b"}), cells({"1.5 (net)", ""}), cells({"abcd", ""})};
  std::vector<std::string> longs;
  for (int i = 0; i < 1000; ++i) {
    std::string k;
    for (int c = 0; c < 1000; ++c)
      k += static_cast<char>('c' + gen() % 24);  // no a or b: kept apart from the short keys
    longs.push_back(k);
  }
  rows.push_back({S(("zz" + longs[0] + "zz").c_str()), S(longs[999].c_str())});
  w.table("T", {"a", "b"}, rows);
  Json r = bulk(w, {"acme", "ab", "abc", "abcd", "1.5 (", "1x5"}, {{"contains", true}});
  auto t = totals(r);
  EXPECT_EQ(t["acme"], 1);
  EXPECT_EQ(t["ab"], 2);
  EXPECT_EQ(t["abc"], 2);  // hidden behind ab in the first pass
  EXPECT_EQ(t["abcd"], 1);
  EXPECT_EQ(t["1.5 ("], 1);
  EXPECT_EQ(t["1x5"], 0);
  EXPECT_EQ(r["results"][0]["hits"][0]["columns"], "");
  EXPECT_EQ(r["missing"], 1);  // and ab is not found across the cells "xa" | "b"

  Json values = Json::array();
  std::string whole;
  for (const auto& k : longs) {
    values.push_back(k);
    whole += (whole.empty() ? "" : "|") + k;
  }
  EXPECT_ANY_THROW(w.db()->conn->query("SELECT regexp_matches('', ?)", {duck::Bind(whole)}));
  r = bulk(w, values, {{"contains", true}});
  // One pattern of all of them is too large for the engine; split, both are found.
  EXPECT_EQ(r["found"], 2);
  EXPECT_TRUE(r["results"][999]["found"]);
}

// The one-pass scan takes, row by row, exactly what the engine's
// regexp_extract_all of each group's alternation takes: overlapping keys,
// prefixes in either order, a key across the cell separator, "." and "é".
TEST(Bulk, OnePassScanTakesWhatEachGroupsAlternationWould) {
  Workspace w;
  std::mt19937 gen(11);
  const std::vector<std::string> letters = {"a", "b", "c", ".", "\xc3\xa9", "\x01"};
  auto word = [&](size_t lo, size_t hi, size_t alphabet) {
    std::string s;
    for (size_t n = lo + gen() % (hi - lo + 1); n > 0; --n) s += letters[gen() % alphabet];
    return s;
  };
  std::vector<std::string> texts;
  for (int i = 0; i < 400; ++i) texts.push_back(word(0, 14, letters.size()));
  std::set<std::string> seen;
  std::vector<std::vector<std::string>> groups(12);
  for (auto& g : groups)
    for (size_t n = 1 + gen() % 5; n > 0; --n) {
      std::string k = word(1, 3, letters.size() - 1);
      if (seen.insert(k).second) g.push_back(k);
    }

  auto db = w.db();
  db->conn->exec("CREATE TABLE texts (id INTEGER, t VARCHAR)");
  for (size_t i = 0; i < texts.size(); ++i) db->conn->query("INSERT INTO texts VALUES (?, ?)", {int64_t(i), texts[i]});
  std::vector<std::set<std::string>> want(texts.size()), got(texts.size());
  for (const auto& g : groups) {
    if (g.empty()) continue;
    std::string re;
    for (const auto& k : g) {
      re += re.empty() ? "" : "|";
      for (char ch : k) re += ch == '.' ? std::string("\\.") : std::string(1, ch);
    }
    auto r = db->conn->query("SELECT id, unnest(regexp_extract_all(t, " + db::sql_str(re) + ", 0)) FROM texts");
    for (size_t i = 0; i < r.rows(); ++i) want[static_cast<size_t>(r.i64(i, 0))].insert(r.text(i, 1));
  }
  db::GroupScan scan(groups);
  std::vector<uint32_t> ids;
  size_t taken = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    scan.scan(texts[i], ids);
    for (uint32_t id : ids) got[i].insert(scan.key(id));
    taken += got[i].size();
    EXPECT_EQ(got[i], want[i]) << "row " << i;
  }
  EXPECT_GT(taken, 200u);  // the fixture really overlaps
}

TEST(Bulk, ProgressPerTableAndStopBetweenTables) {
  Workspace w;
  for (auto n : {"A", "B", "C"}) w.table(n, {"v"}, {cells({"x"}), cells({n})});
  w.table("Shut", {"v"}, {cells({"x"})});
  {
    std::string shut = w.id("Shut");
    w.db()->close(shut);
  }
  Json r = bulk(w, {"x", "b", "zz"});
  EXPECT_EQ(w.events.got.size(), 3u);  // the closed table is not searched
  EXPECT_EQ(totals(r)["x"], 3);
  EXPECT_EQ(r["results"][0]["hits"].size(), 3u);

  w.events.got.clear();
  w.events.on_emit = [&](const std::string&) { w.state().bulk_cancel->store(true); };
  r = bulk(w, {"x", "b"});
  EXPECT_TRUE(r["cancelled"]);
  EXPECT_EQ(w.events.got.size(), 1u);
  EXPECT_EQ(totals(r)["x"], 1);
  EXPECT_EQ(r["missing_values"], Json::array({"b"}));
  w.events.on_emit = nullptr;

  // "table" scope: only that table; without an id nothing at all.
  r = bulk(w, {"x"}, {{"scope", "table"}, {"dsid", w.id("B")}});
  EXPECT_EQ(r["results"][0]["hits"][0]["table"], "B");
  w.events.got.clear();
  r = bulk(w, {"x"}, {{"scope", "table"}});
  EXPECT_EQ(r["missing"], 1);
  EXPECT_TRUE(w.events.got.empty());
}

TEST(Bulk, OtherWorkspacesAreReadWithTheirClosedTables) {
  Workspace w;
  w.table("Old", {"v"}, {cells({"kiwi"})});
  w.table("Shut", {"v"}, {cells({"kiwi"}), cells({"Kiwi "})});
  {
    std::string shut = w.id("Shut");
    w.db()->close(shut);
  }
  w.ok("workspace_create", {{"name", "Second"}});
  w.table("New", {"v"}, {cells({"kiwi"})});
  Json r = bulk(w, {"kiwi"});
  ASSERT_EQ(r["results"][0]["hits"].size(), 3u);
  EXPECT_EQ(r["results"][0]["hits"][0]["table"], "Shut");  // two rows: first
  EXPECT_EQ(r["results"][0]["hits"][1]["workspace"], "Second");
  EXPECT_EQ(r["results"][0]["total"], 4);
  EXPECT_EQ(w.events.got.size(), 3u);
  r = bulk(w, {"kiwi"}, {{"scope", ""}});
  EXPECT_EQ(r["results"][0]["hits"].size(), 1u);
}

}  // namespace
