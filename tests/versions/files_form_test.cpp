// The files form: table file names, the manifest's exact bytes, audit lines and recovery files.
#include <gtest/gtest.h>

#include "db/db_inner.hpp"
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "fields/masking.hpp"
#include "queries/page_types.hpp"
#include "settings/business.hpp"
#include "versions/files_form.hpp"
#include "versions/stable_json.hpp"

namespace {

using kelvra::Json;

// Writes an in-memory workspace out as a map from path to content and compares names, JSON text
// and log lines exactly. Tests fill db through add, set_kv, raw SQL or its members, then call
// files or manifest. Both run the export afresh, so a later change to db shows only in a new call.
// An empty subset exports the whole workspace. The slug and float tests call their helpers
// directly and need no database.
struct FilesForm : ::testing::Test {
  db::DbInner db = db::DbInner::open_mem();
  std::string add(const std::string& name, const std::vector<std::string>& cols = {"a"},
      const std::vector<std::vector<std::string>>& rows = {{"1"}}) {
    return db.create_table_from(name, cols, rows).id;
  }
  std::map<std::string, std::string> files(const std::vector<std::string>& subset = {}) {
    std::map<std::string, std::string> out;
    for (auto& f : db::workspace_to_files_only(db, subset)) out[f.path] = f.content;
    return out;
  }
  Json manifest(const std::vector<std::string>& subset = {}) {
    return Json::parse(files(subset)["kelvra/kelvra.json"]);
  }
};

TEST(Slugs, NamesBecomePlainLowerCaseWords) {
  // The Kelvin sign, E2 84 AA, lower-cases to a plain k and so survives, while Ü and ï have no
  // ASCII form and act as separators. Runs of separators collapse to one underscore and are
  // trimmed at both ends: __a--b__ gives a_b, and !!! gives an empty slug that the caller must
  // replace.
  struct Case {
    const char* name;
    const char* slug;
  } cases[] = {{"Sales Q1 / 2024", "sales_q1_2024"},
      {"\xC3\x9Cn\xC3\xAF"
       "code",
          "n_code"},
      {"!!!", ""}, {"\xE2\x84\xAA", "k"}, {"__a--b__", "a_b"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(db::slugify(c.name), c.slug) << c.name;
}

TEST(StableJson, FloatsHaveOneForm) {
  struct Case {
    // A whole number keeps its .0, so it reads back as a float and not as an integer. Exponents
    // carry no plus sign, and 1e16 is already in exponent form while 123456.75 is written out.
    double v;
    const char* text;
  } cases[] = {{2.0, "2.0"}, {2.5, "2.5"}, {1e21, "1e21"}, {1e-7, "1e-7"}, {0.001, "0.001"}, {-3.0, "-3.0"},
      {1e16, "1e16"}, {123456.75, "123456.75"}, {1.5e300, "1.5e300"}};
  for (const auto& c : cases) EXPECT_EQ(db::stable_float(c.v), c.text);
  // Keys keep their input order, b before a, and é goes out raw; the control character and the
  // quote are escaped.
  EXPECT_EQ(db::stable_dump(Json::parse(R"({"b":[1,2.0,"\u0001\"é"],"a":null})")),
      "{\"b\":[1,2.0,\"\\u0001\\\"é\"],\"a\":null}");
}

TEST_F(FilesForm, FileNamesAreUniqueInTableOrder) {
  for (const char* n : {"Sales 2024", "sales-2024", "sales_2024_2", "!!!", "???", "Table", "\xE2\x84\xAA"}) add(n);
  std::vector<std::string> got;
  const Json m = manifest();
  for (const auto& t : m["tables"]) got.push_back(t["file"]);
  EXPECT_EQ(got, (std::vector<std::string>{"sales_2024.csv", "sales_2024_2.csv", "sales_2024_2_2.csv", "table.csv",
                     "table_2.csv", "table_3.csv", "k.csv"}));
  EXPECT_EQ(files().count("kelvra/tables/k.csv"), 1u);
}

TEST_F(FilesForm, TheManifestsExactBytes) {
  std::string id = add("Sales", {"a", "b"}, {{"1", "x,y"}});
  // The second member is a float and must stay one in the text: 2.0 keeps its fraction and 1e21
  // its short exponent.
  db.datasets[0].info.segments = {{1, 2.0, "top", "", std::nullopt}, {2, 1e21, "", "#fff", std::nullopt}};
  db.closed.insert(id);
  // A comparison table never travels.
  db::Dataset cmp;
  cmp.info.id = "ds99";
  cmp.info.kind = "comparison";
  cmp.tbl = "c99";
  db.datasets.push_back(std::move(cmp));

  auto f = files();
  EXPECT_EQ(f["kelvra/tables/sales.csv"], "a,b\n1,\"x,y\"\n");
  // Guarded, locks, fields, views and business are dumped from db itself, so this pins their place
  // in the key order without fixing their content. The sections spelled out here are pinned in
  // full.
  const std::string rest =
      std::string(",\"workspace\":\"\",\"guarded\":") + kelvra::dump(Json(db.guarded())) +
      ",\"locks\":" + kelvra::dump(Json(db.locks())) +
      R"(,"relationships":{"links":[],"lookups":[],"rollups":[],"derived":[]},"bindings":{"tables":{}},"fields":)" +
      kelvra::dump(Json(db.fields())) + ",\"views\":" + kelvra::dump(Json(db.views())) +
      ",\"business\":" + kelvra::dump(Json(db::business(db))) +
      R"(,"team":false,"tab_groups":{"groups":[]},"settings":{}})";
  // No types were given to add: the cell 1 makes column a a number, and x,y makes b text.
  EXPECT_EQ(f["kelvra/kelvra.json"],
      R"({"format":"kelvra","version":1,"tables":[{"name":"Sales","file":"sales.csv","columns":[)"
      R"({"name":"a","type":"number","tag":null},{"name":"b","type":"text","tag":null}],"segments":[)"
      R"({"id":1,"ord":2.0,"label":"top","color":""},{"id":2,"ord":1e21,"label":"","color":"#fff"}],"closed":true}])" +
          rest);
  EXPECT_EQ(files()["kelvra/kelvra.json"], f["kelvra/kelvra.json"]) << "two writes give the same bytes";
}

TEST_F(FilesForm, SubsetsSettingsAndTabGroups) {
  std::string a = add("A");
  add("B");
  // Stored groups hold table ids, but the manifest carries names. ds404 belongs to no table and is
  // dropped, while the id of A is written as A.
  db.set_kv("tab_groups", R"({"groups":[{"id":"grp1","name":"G","tables":["ds404",")" + a +
                              R"("],"collapsed":true,"app":null,"seeded":[],"color":"#3b6ef5"}]})");
  // Settings are parsed and written again in compact form, so 2.50 goes out as 2.5. The
  // period_lock value below does not parse and is left out without failing the export.
  db.set_kv("bank_rules", "[ 1,  2.50 ]");
  db.set_kv("period_lock", "{not json");
  Json m = manifest();
  EXPECT_EQ(kelvra::dump(m["tab_groups"]),
      R"({"groups":[{"id":"grp1","name":"G","tables":["A"],"collapsed":true,"app":null,"seeded":[],"color":"#3b6ef5"}]})");
  EXPECT_EQ(db::stable_dump(m["settings"]), R"({"bank_rules":[1,2.5]})");

  // An unknown name in a subset is skipped without an error, and a partial export carries neither
  // tab_groups nor settings.
  Json sub = manifest({"B", "nothing"});
  ASSERT_EQ(sub["tables"].size(), 1u);
  EXPECT_EQ(sub["tables"][0]["name"], "B");
  EXPECT_FALSE(sub.contains("tab_groups"));
  EXPECT_FALSE(sub.contains("settings"));

  db.set_kv("tab_groups", R"({"groups":[{"id":"g","name":"x","id":"y"}]})");
  EXPECT_FALSE(manifest().contains("tab_groups")) << "an unreadable stored value is left out";
}

TEST_F(FilesForm, RelationshipsAndBindingsInTheirOwnersForm) {
  add("Orders", {"cust", "qty"}, {{"1", "2"}});
  // Stored with its keys out of order and several missing. The export writes them in a fixed order
  // and fills in display, broken and the empty lists.
  db.set_kv("relationships", R"({ "derived": [{"field2":"","field":"qty","op":"copy","column":"n","table":"Orders"}],
      "links": [{"from_table":"Orders","from_column":"cust","to_table":"People","to_column":"id"}] })");
  // zeta is stored first, yet Alpha leads in the output, so equal bindings give equal bytes
  // however they were stored.
  db.set_kv("bindings",
      R"({"tables":{"zeta":{"app":"crm","role":"people"},"Alpha":{"app":"","role":"orders","shape":"s"}}})");
  Json m = manifest();
  EXPECT_EQ(db::stable_dump(m["relationships"]),
      R"({"links":[{"from_table":"Orders","from_column":"cust","to_table":"People","to_column":"id","display":"","broken":false}],)"
      R"("lookups":[],"rollups":[],"derived":[{"table":"Orders","column":"n","op":"copy","field":"qty","field2":"","broken":false}]})");
  EXPECT_EQ(db::stable_dump(m["bindings"]),
      R"({"tables":{"Alpha":{"app":"","role":"orders","shape":"s","core":{},"columns":{}},)"
      R"("zeta":{"app":"crm","role":"people","shape":"","core":{},"columns":{}}}})");

  // What the owners cannot read goes out as their empty records.
  db.set_kv("relationships", R"({"links":[{"from_table":"Orders"}]})");
  db.set_kv("bindings", R"({"tables":{"x":{"app":"crm"}}})");
  m = manifest();
  EXPECT_EQ(db::stable_dump(m["relationships"]), R"({"links":[],"lookups":[],"rollups":[],"derived":[]})");
  EXPECT_EQ(db::stable_dump(m["bindings"]), R"({"tables":{}})");
}

TEST_F(FilesForm, AuditAndRecoveryFiles) {
  auto empty = files();
  const std::string audit = ".kelvra-audit/" + db.install_id + ".jsonl";
  // The audit file is written even when there are no lines for it.
  ASSERT_EQ(empty.count(audit), 1u);
  EXPECT_EQ(empty[audit], "");
  EXPECT_EQ(Json::parse(empty["kelvra/kelvra.json"])["tables"], Json::array());

  const std::string me = db.install_id;
  // Seq 2 goes in before seq 1, yet the file comes out in seq order. The row with another
  // installation's uid and the one with a NULL actor are left out, so two of the four rows are
  // exported.
  db.c().exec(
      "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail, rid, col, uid) VALUES "
      "(2, '20', 'Ann', 'ds1', 'T', 'Edited', 'd\"q', 7, 1, '" +
      me +
      ":2'), "
      "(1, '10', 'Ann', 'ds1', 'T', 'Made', '', NULL, NULL, '" +
      me +
      ":1'), "
      "(3, '30', 'Bob', 'ds1', 'T', 'Theirs', '', NULL, NULL, 'inst-other:3'), "
      "(4, '40', NULL, 'ds1', 'T', 'Broken', '', NULL, NULL, '" +
      me + ":4')");
  // The first payload is not JSON and is exported as an empty array, so the rest of its record
  // still goes out. The second row belongs to another installation and gets no file.
  db.c().exec(
      "INSERT INTO __recovery (seq, ts, dsid, tname, kind, label, columns, payload, uid) VALUES "
      "(2, '20', 'ds1', 'T', 'rows', 'two rows', '[\"a\"]', 'not json', '" +
      me +
      ":2'), "
      "(3, '30', 'ds1', 'T', 'rows', 'x', '[]', '[]', 'inst-other:3')");
  auto f = files();
  EXPECT_EQ(f[audit], "{\"uid\":\"" + me +
                          ":1\",\"seq\":1,\"ts\":\"10\",\"actor\":\"Ann\",\"dsid\":\"ds1\",\"tname\":\"T\","
                          "\"action\":\"Made\",\"detail\":\"\",\"rid\":null,\"col\":null}\n"
                          "{\"uid\":\"" +
                          me +
                          ":2\",\"seq\":2,\"ts\":\"20\",\"actor\":\"Ann\",\"dsid\":\"ds1\",\"tname\":\"T\","
                          "\"action\":\"Edited\",\"detail\":\"d\\\"q\",\"rid\":7,\"col\":1}\n");
  const std::string rec = ".kelvra-audit/recovery/" + me + "/2.json";
  EXPECT_EQ(
      f[rec], "{\"uid\":\"" + me +
                  ":2\",\"ts\":\"20\",\"kind\":\"rows\",\"label\":\"two rows\",\"columns\":[\"a\"],\"payload\":[]}");
  // Counts each path below the recovery folder, so a file written for inst-other under some other
  // name would show up too.
  size_t recoveries = 0;
  for (const auto& [p, c] : f) recoveries += p.rfind(".kelvra-audit/recovery/", 0) == 0;
  EXPECT_EQ(recoveries, 1u);
}

}  // namespace
