// Reading a pulled files form: the table list, records that fail soft, list merges, audit and recovery merges.
#include <gtest/gtest.h>

#include "db/db_inner.hpp"
#include "versions/files_read.hpp"

namespace {

using kelvra::Json;

// Feeds hand-written manifests, audit lines and recovery texts to the readers and merges used on
// pulled files. The readers for locks, views, fields and relationships give a value or nothing, so
// a caller can tell an unreadable section from an empty one. The list merges return a new record
// built from the local one and the incoming items. The log merges write into the given database
// instead and return how many rows went in, with uid as the key that keeps a repeat from adding
// more.
TEST(ManifestReaders, BadShapesGiveEmptyOrNothing) {
  // The third text is valid JSON with sections of the wrong type, so parsing alone is not enough
  // and each reader has to check the shape.
  for (const char* bad : {"[1,2]", "not json", R"({"locks":null,"views":5,"fields":"x","guarded":[]})"}) {
    EXPECT_TRUE(db::parse_manifest_tables(bad).empty()) << bad;
    EXPECT_FALSE(db::parse_manifest_locks(bad)) << bad;
    EXPECT_FALSE(db::parse_manifest_views(bad)) << bad;
    EXPECT_FALSE(db::parse_manifest_fields(bad)) << bad;
    EXPECT_FALSE(db::parse_manifest_relationships(bad)) << bad;
    EXPECT_TRUE(db::parse_manifest_guarded(bad).columns.empty()) << bad;
  }
  // The bare 7 still yields a table, with an empty name, so positions stay in step with the
  // manifest's array. Column entries without a string name are dropped one by one, leaving x and
  // y, and a columns value that is not an array counts as no columns.
  auto t = db::parse_manifest_tables(
      R"({"tables":[{"name":"A","columns":[{"name":"x"},{"type":"text"},{"name":3},{"name":"y"}]},7,{"name":"B","file":"b.csv","columns":{}}]})");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].file, "");
  EXPECT_EQ(t[0].columns, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(t[1].name, "");
  EXPECT_EQ(t[2].file, "b.csv");
  EXPECT_TRUE(t[2].columns.empty());
}

// The table is fixed to T, so views made here can differ only in name, scope and sort direction.
db::SavedView view(const std::string& name, const std::string& scope, const std::string& dir = "") {
  db::SavedView v;
  v.table = "T";
  v.name = name;
  v.scope = scope;
  v.sort_dir = dir;
  return v;
}
db::FieldDef def(const std::string& column, const std::string& label = "") {
  db::FieldDef d;
  d.table = "T";
  d.column = column;
  d.label = label;
  return d;
}

TEST(ListMerges, IncomingItemsReplaceInPlaceOrAppend) {
  db::Views local;
  local.views = {view("Open", "me"), view("Other", "me")};
  // Views match on scope and on name regardless of case: OPEN for me replaces Open at index 0,
  // while Open for team matches nothing and is appended.
  auto v = db::merge_views(local, {view("OPEN", "me", "desc"), view("Open", "team")});
  ASSERT_EQ(v.views.size(), 3u);
  EXPECT_EQ(v.views[0].name, "OPEN");
  EXPECT_EQ(v.views[0].sort_dir, "desc");
  EXPECT_EQ(v.views[2].scope, "team");
  EXPECT_EQ(local.views[0].name, "Open") << "the local record is not changed";

  db::Fields f;
  f.defs = {def("a", "old")};
  // b comes first in the input but is new, so it goes to the end; a is replaced where it stood.
  auto g = db::merge_fields(f, {def("b"), def("a", "new")});
  ASSERT_EQ(g.defs.size(), 2u);
  EXPECT_EQ(g.defs[0].label, "new");
  EXPECT_EQ(g.defs[1].column, "b");
}

TEST(ManifestReaders, RelationshipsReadByTheirOwnRules) {
  auto r = db::parse_manifest_relationships(
      R"({"relationships":{"links":[{"from_table":"Orders","from_column":"cust","to_table":"People","to_column":"id"}],
          "derived":[{"table":"Orders","column":"total","op":"mul","field":"qty","field2":"price"}],"extra":1}})");
  ASSERT_TRUE(r) << "missing lists and optional keys take their defaults, unknown keys are skipped";
  ASSERT_EQ(r->links.size(), 1u);
  EXPECT_FALSE(r->links[0].broken);
  EXPECT_TRUE(r->lookups.empty());
  ASSERT_EQ(r->derived.size(), 1u);
  EXPECT_EQ(r->derived[0].field2, "price");
  // One link without its required keys, or a list that is an object, voids the whole section and
  // not just that entry.
  for (const char* bad : {R"({"relationships":null})", R"({"relationships":{"links":[{"from_table":"A"}]}})",
           R"({"relationships":{"rollups":{}}})", R"({"other":{}})"})
    EXPECT_FALSE(db::parse_manifest_relationships(bad)) << bad;
}

TEST(ListMerges, RelationshipsMergeEachListByItsOwnKey) {
  auto link = [](const std::string& t, const std::string& c, const std::string& to) {
    return db::Link{t, c, to, "id", "", false};
  };
  auto lookup = [](const std::string& c, const std::string& field) {
    return db::Lookup{"O", c, "cust", field, false, false};
  };
  db::Relationships local;
  local.links = {link("O", "cust", "People"), link("O", "item", "Stock")};
  local.lookups = {lookup("name", "first")};
  local.derived = {db::Derived{"O", "total", "mul", "q", "p", false}};
  db::Relationships in;
  // Links match on from_table and from_column. Of the two for (O, item), Goods takes index 1 and
  // Parts then overwrites it; (P, cust) shares only the column with a local link, so it is
  // appended.
  in.links = {
      link("O", "item", "Goods"), link("O", "cust", "Firms"), link("P", "cust", "X"), link("O", "item", "Parts")};
  // name keeps index 0 although city comes before it in the input.
  in.lookups = {lookup("city", "town"), lookup("name", "last")};
  in.rollups = {db::Rollup{"People", "spent", "O", "cust", "sum", "total", "", "", "", {}, false}};
  // A derived column and a lookup may share (table, column): lists never match across.
  in.derived = {db::Derived{"O", "name", "add", "a", "b", false}};
  auto m = db::merge_relationships(local, in);
  ASSERT_EQ(m.links.size(), 3u);
  EXPECT_EQ(m.links[0].to_table, "Firms") << "replaced in place";
  EXPECT_EQ(m.links[1].to_table, "Parts") << "the later of two incoming items wins, at the first's place";
  EXPECT_EQ(m.links[2].from_table, "P");
  ASSERT_EQ(m.lookups.size(), 2u);
  EXPECT_EQ(m.lookups[0].field, "last");
  EXPECT_EQ(m.lookups[1].column, "city");
  ASSERT_EQ(m.derived.size(), 2u);
  EXPECT_EQ(m.derived[0].column, "total") << "a local item no incoming one matches stays";
  ASSERT_EQ(m.rollups.size(), 1u);
  EXPECT_EQ(local.links[1].to_table, "Stock") << "the local record is not changed";
}

TEST(LogMerges, AuditLinesByUidOnce) {
  db::DbInner ws = db::DbInner::open_mem();
  const std::string own = ws.install_id + ":9";
  // Just x:1, x:2 and x:3 go in. Blank lines, the line that is not JSON and the one without a uid
  // are passed over, and a CR before the line break does not spoil its line.
  const std::string text =
      "{\"uid\":\"x:1\",\"seq\":1,\"ts\":\"5\",\"actor\":\"Bo\",\"rid\":1.5,\"col\":2}\r\n\n   \n"
      "{\"uid\":\"x:2\",\"detail\":\"d\"}\r\n"
      "{\"uid\":\"" +
      own +
      "\"}\n"
      "not json\n{\"seq\":3}\n"
      "{\"uid\":\"x:3\",\"seq\":99999999999999999999}";
  EXPECT_EQ(db::merge_audit_jsonl(ws, {text}), 3u);
  EXPECT_EQ(db::merge_audit_jsonl(ws, {text}), 0u) << "a second merge inserts nothing";
  auto r =
      ws.c().query("SELECT uid, seq, ts, actor, CAST(rid IS NULL AS INTEGER), col, detail FROM __audit ORDER BY uid");
  ASSERT_EQ(r.rows(), 3u) << "this installation's own uid is never taken in";
  EXPECT_EQ(r.text(0, 2), "5");
  // rid 1.5 is not an integer, so it is stored as NULL and not rounded.
  EXPECT_EQ(r.i64(0, 4), 1);
  EXPECT_EQ(r.i64(0, 5), 2);
  // x:2 gives no ts, which is stored as the text 0.
  EXPECT_EQ(r.text(1, 2), "0");
  EXPECT_EQ(r.text(1, 6), "d");
  // The seq of x:3 does not fit in 64 bits. It falls back to 0 and the line is still kept.
  EXPECT_EQ(r.i64(2, 1), 0);
}

TEST(LogMerges, RecoveryFilesWithDefaults) {
  db::DbInner ws = db::DbInner::open_mem();
  // Only the first text counts: the second has no uid, the third is not JSON, and the fourth
  // repeats x:4 without overwriting the row already there.
  std::vector<std::string> texts = {
      R"({"uid":"x:4","columns":["a"], "payload":[[1, 2.50]]})", R"({"kind":"rows"})", "{", R"({"uid":"x:4"})"};
  EXPECT_EQ(db::merge_recovery_files(ws, texts), 1u);
  auto r = ws.c().query("SELECT seq, ts, kind, label, columns, payload, dsid FROM __recovery");
  ASSERT_EQ(r.rows(), 1u);
  // The seq comes from its own key and not from the uid, so x:4 without one gets 0.
  EXPECT_EQ(r.i64(0, 0), 0);
  EXPECT_EQ(r.text(0, 1), "0");
  EXPECT_EQ(r.text(0, 2), "rows");
  EXPECT_EQ(r.text(0, 3), "Recovered data");
  EXPECT_EQ(r.text(0, 4), "[\"a\"]");
  EXPECT_EQ(r.text(0, 5), "[[1,2.5]]");
}

TEST(PlainList, QuotesAndJoins) {
  EXPECT_EQ(db::plain_list({"A"}), "\u201cA\u201d");
  EXPECT_EQ(db::plain_list({"A", "B"}), "\u201cA\u201d and \u201cB\u201d");
  // Commas separate the earlier names, and the last is joined by the word alone, with no comma
  // before it.
  EXPECT_EQ(db::plain_list({"A", "B", "C"}), "\u201cA\u201d, \u201cB\u201d and \u201cC\u201d");
}

}  // namespace
