// Masking sensitive values in C++ and in SQL alike, which columns are sensitive, and guarded columns.
#include "fields/masking.hpp"

#include "fields_fixture.hpp"

using namespace fields_test;

namespace {

TEST(Masking, ValueAndSqlFormsAgree) {
  // Spaces of many kinds, Unicode ones included, are trimmed first. Nothing left gives an empty
  // text, up to four characters give dots alone, and more give dots and the last four. Characters
  // count, not bytes: the five umlauts and accents take ten bytes but still show four whole
  // letters.
  const std::vector<std::pair<Cell, std::string>> cases = {{std::nullopt, ""}, {S(""), ""}, {S("   "), ""},
      {S("ab"), "••••"}, {S(" abcd "), "••••"}, {S("  DE12 3456789 "), "•••• 6789"}, {S("ÄÖÜßé"), "•••• ÖÜßé"},
      {S("\nabcd"), "••••"}, {S("\u00A0\u3000wxyz\t"), "••••"}, {S("\u2028 12345"), "•••• 2345"}};
  Workspace w;
  std::vector<std::vector<Cell>> rows;
  for (const auto& [v, _] : cases) rows.push_back({v});
  w.table("T", {"iban"}, rows);
  auto db = w.db();
  // The rows are read by row id so that result i belongs to case i, and the masked expression must
  // keep the column's own name.
  auto r = db->conn->query(
      "SELECT " + db::masked_select("iban") + " FROM " + db::qident(db->datasets[0].tbl) + " ORDER BY __rid");
  EXPECT_EQ(r.name(0), "iban");
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(r.text(i, 0), cases[i].second) << i;
    // NULL exists only on the SQL side; the C++ form takes a text.
    if (cases[i].first) {
      EXPECT_EQ(db::mask_sensitive(*cases[i].first), cases[i].second) << i;
    }
  }
}

TEST(Masking, SensitiveColumnsFollowFieldKindsExactly) {
  Workspace w;
  w.table("T", {"a", "b"});
  w.ok("field_set", {{"def", {{"table", "T"}, {"column", "a"}, {"kind", "sensitive"}}}});
  w.ok("field_set", {{"def", {{"table", "T"}, {"column", "b"}, {"kind", "Sensitive"}}}});
  w.ok("field_set", {{"def", {{"table", "T"}, {"column", "gone"}, {"kind", "sensitive"}}}});
  // The kind must be spelled exactly, so “b” is not sensitive. “gone” is listed although the table
  // has no such column.
  EXPECT_EQ(w.db()->sensitive_columns("T"), (std::set<std::string>{"a", "gone"}));
  EXPECT_TRUE(w.db()->sensitive_columns("t").empty());
}

TEST(GuardedColumns, SetPruneAndUnion) {
  Workspace w;
  EXPECT_EQ(w.ok("guarded_get"), Json::parse(R"({"columns":{}})"));
  w.ok("guarded_set", {{"table", "T"}, {"column", "a"}, {"on", true}});
  Json g = w.ok("guarded_set", {{"table", "T"}, {"column", "a"}, {"on", true}});
  EXPECT_EQ(g["columns"]["T"], Json::array({"a"}));
  w.ok("guarded_set", {{"table", "Nowhere"}, {"column", "z"}, {"on", true}});
  w.ok("guarded_set", {{"table", "T"}, {"column", "q"}, {"on", false}});
  g = w.ok("guarded_set", {{"table", "T"}, {"column", "a"}, {"on", false}});
  // Removing its last column drops “T” altogether, while the unknown table's mark stays as saved.
  EXPECT_EQ(g, Json::parse(R"({"columns":{"Nowhere":["z"]}})"));
  EXPECT_EQ(w.ok("guarded_get"), g);
  EXPECT_EQ(*w.kv("guarded"), R"({"columns":{"Nowhere":["z"]}})");

  // A repeated key makes the record unreadable: reading shows none, and a change sets the text
  // aside.
  w.set_kv("guarded", R"({"columns":{},"columns":{}})");
  EXPECT_EQ(w.ok("guarded_get"), Json::parse(R"({"columns":{}})"));
  EXPECT_EQ(w.err("guarded_set", {{"table", "T"}, {"column", "a"}, {"on", true}}),
      "This workspace's guarded-column settings couldn't be read, so they were set aside and a new list started.");
  EXPECT_EQ(w.kv("guarded.unreadable"), std::optional<std::string>(R"({"columns":{},"columns":{}})"));
  EXPECT_FALSE(w.kv("guarded"));

  db::Guarded local, incoming;
  local.columns["T"] = {"a", "b"};
  incoming.columns["T"] = {"b", "c"};
  // An incoming table with an empty list survives the merge.
  incoming.columns["U"] = {};
  auto m = db::merge_guarded(local, incoming);
  EXPECT_EQ(m.columns["T"], (std::vector<std::string>{"a", "b", "c"}));
  ASSERT_TRUE(m.columns.count("U"));
  EXPECT_TRUE(m.columns["U"].empty());
}

}  // namespace
