// Bringing a snapshot in: full and merging imports, round trips of awkward tables, failures that change nothing.
#include <gtest/gtest.h>

#include "db/db_inner.hpp"
#include "relations/bindings.hpp"
#include "relations/relationships.hpp"
#include "settings/business.hpp"
#include "util/error.hpp"
#include "versions/files_form.hpp"
#include "versions/snapshot_import.hpp"

namespace {

using kelvra::Json;
using Files = std::map<std::string, std::string>;

// Gives the text of the UserError that f throws, or an empty string when f returns normally, so
// comparing the result with an expected message also fails if nothing was thrown. An exception of
// another type is not caught here and fails the test by itself.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const kelvra::UserError& e) {
    return e.what();
  }
  return "";
}

// Replaces the first occurrence only. The text must be there: when find comes back with npos,
// replace throws std::out_of_range, so a manifest constant that has changed stops the test instead
// of being used unedited.
std::string swapped(std::string s, const std::string& from, const std::string& to) {
  return s.replace(s.find(from), from.size(), to);
}

// Keeps the order of the datasets, so the comparisons below check where a table ends up as well as
// whether it is there.
std::vector<std::string> names(const db::DbInner& ws) {
  std::vector<std::string> out;
  for (const auto& d : ws.datasets) out.push_back(d.info.name);
  return out;
}

// Looked up again after each import, because a replaced table comes back under a new id. An
// unknown name gives an empty string.
std::string id_of(const db::DbInner& ws, const std::string& name) {
  for (const auto& d : ws.datasets)
    if (d.info.name == name) return d.info.id;
  return "";
}

// Goes from name to id to engine table, with cells in the order of the dataset's columns. A NULL
// cell reads as an empty string here, so tests that care about NULL ask the engine directly.
std::vector<std::vector<std::string>> rows_of(db::DbInner& ws, const std::string& name) {
  auto ref = ws.table_of(id_of(ws, name));
  return ws.read_all_rows(ref.tbl, ref.columns);
}

// The entry with the highest seq, joined as "action / detail", or an empty string when the log has
// no rows.
std::string last_audit(db::DbInner& ws) {
  auto r = ws.c().query(
      "SELECT action || ' / ' || detail FROM __audit ORDER BY seq DESC LIMIT 1", std::vector<duck::Bind>{});
  return r.rows() ? r.text(0, 0) : "";
}

// A lists its columns and is marked closed, while B gives only a name and a file. That covers both
// the manifest's own column list and the fallback to the file's header.
const std::string kManifest = R"({"tables":[
  {"name":"A","file":"a.csv","columns":[{"name":"x","type":"text","tag":null}],"closed":true},
  {"name":"B","file":"b.csv"}],
 "settings":{"bank_rules":[{"r":1}]},
 "bindings":{"tables":{"A":{"app":"crm","role":"people"}}}})";
// Keyed by the manifest's "file" values. b.csv has a header and two lines, which is where the two
// rows and two columns expected of B come from.
const Files kFiles = {{"a.csv", "x\nnew a\n"}, {"b.csv", "n,m\n1,2\n3,4\n"}};

// A workspace that shares only the name A with the snapshot. One import then shows a table being
// replaced (A), one that is only local (C) and one that is new (B).
struct Local {
  db::DbInner ws = db::DbInner::open_mem();
  std::string a, c;
  Local() {
    a = ws.create_table_from("A", {"x"}, {{"old a"}}).id;
    c = ws.create_table_from("C", {"y"}, {{"c"}}).id;
    // Groups hold table ids, not names, so this value can only be built once both tables exist.
    ws.set_kv("tab_groups", R"({"groups":[{"id":"grp1","name":"G","tables":[")" + a + R"(",")" + c +
                                R"("],"collapsed":false,"app":null,"seeded":[],"color":null}]})");
    ws.set_kv("bank_rules", "[\"local\"]");
    ws.set_kv("period_lock", "\"2025-12\"");
    // C starts closed and A open, the reverse of what the manifest says about A, so the closed set
    // shows which side won.
    ws.closed.insert(c);
    ws.persist_closed();
  }
};

TEST(SnapshotImport, FullImportTakesTheSnapshotsTablesAndSettings) {
  Local l;
  // The last argument picks a full import (false) or a merging one (true). The result lists the
  // tables left open: the manifest closes A, so only B is in it.
  auto open = db::import_repo_snapshot_merging(l.ws, kManifest, kFiles, false);
  EXPECT_EQ(names(l.ws), (std::vector<std::string>{"A", "B"}));
  const std::string a = id_of(l.ws, "A");
  EXPECT_NE(a, l.a) << "ids are never taken over";
  EXPECT_EQ(l.ws.closed, (std::set<std::string>{a})) << "closed as the snapshot marks it";
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].name, "B");
  EXPECT_EQ(rows_of(l.ws, "A"), (std::vector<std::vector<std::string>>{{"new a"}}));
  EXPECT_EQ(l.ws.datasets[1].info.rows, 2u);
  EXPECT_EQ(l.ws.datasets[1].info.columns.size(), 2u) << "no listed columns: the file's own";
  // kManifest has no tab_groups, so the local groups stay and their ids are rewritten through the
  // table names.
  auto groups = Json::parse(*l.ws.get_kv("tab_groups"));
  EXPECT_EQ(groups["groups"][0]["tables"], Json::array({a})) << "old A's id follows its name, C's is gone";
  EXPECT_EQ(*l.ws.get_kv("bank_rules"), R"([{"r":1}])");
  EXPECT_EQ(*l.ws.get_kv("period_lock"), "\"2025-12\"") << "keys the snapshot lacks stay";
  EXPECT_EQ(Json::parse(*l.ws.get_kv("bindings"))["tables"]["A"]["app"], "crm");
  EXPECT_EQ(last_audit(l.ws), "Pulled from GitHub / 2 tables");

  auto with_groups = kManifest;
  // Position size() - 1 is the manifest's last closing brace, so the new key lands inside the
  // outermost object. The name "zzz" belongs to no table and has to drop out of the group.
  with_groups.insert(with_groups.size() - 1,
      R"(,"tab_groups":{"groups":[{"id":"g","name":"N","tables":["B","zzz"],"seeded":["A"]}]})");
  // Runs on the workspace that was just imported, so A and B are replaced once more and get other
  // ids than before.
  db::import_repo_snapshot_merging(l.ws, with_groups, kFiles, false);
  groups = Json::parse(*l.ws.get_kv("tab_groups"));
  EXPECT_EQ(groups["groups"][0]["tables"], Json::array({id_of(l.ws, "B")})) << "the snapshot's groups, names made ids";
  EXPECT_EQ(groups["groups"][0]["seeded"], Json::array({id_of(l.ws, "A")}));

  // What was stored is what the next open reads.
  auto meta = l.ws.c().query("SELECT count(*) FROM __meta", std::vector<duck::Bind>{});
  // Two full imports of two tables each leave two rows, so the rows of replaced and dropped tables
  // go away with them.
  EXPECT_EQ(meta.i64(0, 0), 2);
}

TEST(SnapshotImport, MergingImportReplacesOnlyTablesOfTheSameName) {
  Local l;
  db::import_repo_snapshot_merging(l.ws, kManifest, kFiles, true);
  EXPECT_EQ(names(l.ws), (std::vector<std::string>{"C", "A", "B"})) << "A moves behind the table that stayed";
  EXPECT_EQ(id_of(l.ws, "C"), l.c);
  // The manifest marks A as closed, but a merging import doesn't take that over. A was open
  // locally and stays open under its new id.
  EXPECT_EQ(l.ws.closed, (std::set<std::string>{l.c})) << "the local closed set, ids carried over";
  EXPECT_EQ(*l.ws.get_kv("bank_rules"), "[\"local\"]");
  // The workspace had no bindings, and the snapshot's are not brought in when merging, just as its
  // bank_rules are not.
  EXPECT_FALSE(l.ws.get_kv("bindings"));
  auto groups = Json::parse(*l.ws.get_kv("tab_groups"));
  // A's new id takes the place of the old one, so the order inside the group survives.
  EXPECT_EQ(groups["groups"][0]["tables"], Json::array({id_of(l.ws, "A"), l.c}));
  // The audit counts the tables the workspace has afterwards (C, A and B), not the two that the
  // snapshot brought.
  EXPECT_EQ(last_audit(l.ws), "Pulled from GitHub / 3 tables");

  db::import_repo_snapshot_merging(l.ws, R"({"tables":[]})", {}, true);
  EXPECT_EQ(names(l.ws).size(), 3u) << "an empty list drops nothing";
  // An entry without a name is imported as "table".
  db::import_repo_snapshot_merging(l.ws, R"({"tables":[{"file":"b.csv"}]})", kFiles, true);
  EXPECT_EQ(names(l.ws), (std::vector<std::string>{"C", "A", "B", "table"}));
  // The same list that would replace only C when merging drops all other tables in a full import.
  // It also leaves one table, which checks the singular in the audit text.
  db::import_repo_snapshot_merging(l.ws, R"({"tables":[{"name":"C","file":"b.csv"}]})", kFiles, false);
  EXPECT_EQ(names(l.ws), (std::vector<std::string>{"C"}));
  EXPECT_EQ(last_audit(l.ws), "Pulled from GitHub / 1 table");
}

TEST(SnapshotImport, AWorkspaceComesBackThroughItsFilesForm) {
  db::DbInner src = db::DbInner::open_mem();
  // With semicolons in each filled cell and no comma anywhere, a reader that guessed the delimiter
  // could split this into two columns. The last row is an empty cell, which must not vanish as a
  // blank line.
  src.create_table_from("Semis", {"v"}, {{"a;b"}, {"c;d"}, {""}});
  // The engine has a rowid of its own, so a real column of that name can be confused with it. Its
  // values run downwards, so numbering by them instead of by position would turn the rows round.
  src.create_table_from("Odd", {"rowid", "t"}, {{"9", "x, \"y\""}, {"8", "line\r\nbreak"}, {"7", ""}});
  // Empty text and NULL look alike in rows_of, so this cell is made a real NULL and counted by a
  // query after the import.
  src.c().exec("UPDATE " + src.datasets[1].tbl + " SET t = NULL WHERE \"rowid\" = '7'");
  Files files;
  std::string manifest;
  for (const auto& f : db::workspace_to_files_only(src)) {
    if (f.path == "kelvra/kelvra.json") manifest = f.content;
    // The prefix "kelvra/tables/" is 14 characters long. Cutting it off leaves the bare file name,
    // which is how the manifest refers to the file.
    if (f.path.rfind("kelvra/tables/", 0) == 0) files[f.path.substr(14)] = f.content;
  }
  db::DbInner dst = db::DbInner::open_mem();
  db::import_repo_snapshot_merging(dst, manifest, files, false);
  ASSERT_EQ(names(dst), (std::vector<std::string>{"Semis", "Odd"}));
  EXPECT_EQ(dst.datasets[0].info.columns.size(), 1u) << "a one-column \"a;b\" table stays one column";
  EXPECT_EQ(rows_of(dst, "Semis"), (std::vector<std::vector<std::string>>{{"a;b"}, {"c;d"}, {""}}));
  EXPECT_EQ(rows_of(dst, "Odd"),
      (std::vector<std::vector<std::string>>{{"9", "x, \"y\""}, {"8", "line\r\nbreak"}, {"7", ""}}));
  auto nulls =
      dst.c().query("SELECT count(*) FROM " + dst.datasets[1].tbl + " WHERE t IS NULL", std::vector<duck::Bind>{});
  EXPECT_EQ(nulls.i64(0, 0), 1) << "an empty cell comes back NULL";
  // Sorted by the import's own numbering: by position the first row is "9", while numbers taken
  // from the column would put "7" first.
  auto order =
      dst.c().query("SELECT \"rowid\" FROM " + dst.datasets[1].tbl + " ORDER BY __rid", std::vector<duck::Bind>{});
  ASSERT_EQ(order.rows(), 3u);
  EXPECT_EQ(order.text(0, 0), "9") << "rows are numbered by position, not by a column called rowid";
  // Never written without a number, so the engine's statistics rule out a missing one.
  for (const char* col : {"__rid", "__ord"}) {
    // stats() repeats the statistics of the whole column for each row, so one row is enough.
    auto stats = dst.c().query(
        std::string("SELECT stats(") + col + ") FROM " + dst.datasets[1].tbl + " LIMIT 1", std::vector<duck::Bind>{});
    EXPECT_NE(stats.text(0, 0).find("[Has Null: false,"), std::string::npos) << col;
  }
}

TEST(SnapshotImport, BindingsThatDoNotReadKeepTheLocalValue) {
  Local l;
  l.ws.set_kv("bindings", R"({"tables":{"C":{"app":"crm","role":"people"}}})");
  // Takes the role out of A's binding, which makes the snapshot's bindings unreadable as a whole.
  // The local value then stays, even though C itself is dropped by the full import.
  const auto odd = swapped(kManifest, R"(,"role":"people")", "");
  db::import_repo_snapshot_merging(l.ws, odd, kFiles, false);
  EXPECT_EQ(l.ws.bindings().tables.count("C"), 1u) << "a binding without its role is not a binding the app could read";
}

// Local: A(x) and C(y, ax), C.y linked to A.x with a lookup C.ax through it.
// The snapshot: A(x) and B(n, m), B.n linked to A.x, and a worked-out column.
struct Linked {
  db::DbInner ws = db::DbInner::open_mem();
  Linked() {
    ws.create_table_from("A", {"x"}, {{"a"}});
    ws.create_table_from("C", {"y", "ax"}, {{"a", "A"}});
    // Links and lookups name tables and columns rather than ids, so they can be checked again
    // after A has come back under a new id.
    ws.set_kv("relationships", R"({"links":[{"from_table":"C","from_column":"y","to_table":"A","to_column":"x"}],
        "lookups":[{"table":"C","column":"ax","via":"y","field":"x"}],"rollups":[],"derived":[]})");
  }
};

// The link arrives marked broken although both its ends are in the snapshot. The import has to
// work the flag out again from the tables that are there, not copy it.
const std::string kLinkedManifest = R"({"tables":[{"name":"A","file":"a.csv"},{"name":"B","file":"b.csv"}],
  "relationships":{"links":[{"from_table":"B","from_column":"n","to_table":"A","to_column":"x","display":"","broken":true}],
                   "lookups":[],"rollups":[],
                   "derived":[{"table":"B","column":"m","op":"copy","field":"n","field2":"","broken":false}]}})";

TEST(SnapshotImport, RelationshipsAreMergedAndCheckedAgainstTheNewTables) {
  {
    Linked l;
    db::import_repo_snapshot_merging(l.ws, kLinkedManifest, kFiles, false);
    auto r = db::relationships(l.ws);
    // Local links come first and the snapshot's follow, so index 0 is C.y and index 1 is B.n in
    // the checks below.
    ASSERT_EQ(r.links.size(), 2u) << "the local link stays beside the snapshot's";
    EXPECT_TRUE(r.links[0].broken) << "C is gone with the full import";
    EXPECT_EQ(r.links[1].from_table, "B");
    EXPECT_FALSE(r.links[1].broken) << "B and A are both here now";
    ASSERT_EQ(r.lookups.size(), 1u);
    EXPECT_TRUE(r.lookups[0].broken);
    ASSERT_EQ(r.derived.size(), 1u) << "worked-out columns travel";
    EXPECT_EQ(r.derived[0].column, "m");
  }
  {
    Linked l;
    db::import_repo_snapshot_merging(l.ws, kLinkedManifest, kFiles, true);
    EXPECT_EQ(names(l.ws), (std::vector<std::string>{"C", "A", "B"}));
    auto r = db::relationships(l.ws);
    ASSERT_EQ(r.links.size(), 2u);
    EXPECT_FALSE(r.links[0].broken) << "C stayed and A came back with its column";
    EXPECT_FALSE(r.lookups.at(0).broken);
  }
  {
    Linked l;
    // Only the ends of the link change. Links are matched by the table and column they start from,
    // so this one on C.y takes the place of the local link instead of joining it.
    auto gone = swapped(kLinkedManifest, R"("from_table":"B","from_column":"n","to_table":"A","to_column":"x")",
        R"("from_table":"C","from_column":"y","to_table":"A","to_column":"zz")");
    db::import_repo_snapshot_merging(l.ws, gone, kFiles, true);
    auto r = db::relationships(l.ws);
    ASSERT_EQ(r.links.size(), 1u) << "the snapshot's link on C.y replaces the local one";
    EXPECT_EQ(r.links[0].to_column, "zz");
    EXPECT_TRUE(r.links[0].broken) << "A has no column zz";
    EXPECT_TRUE(r.lookups.at(0).broken) << "its lookup has no sound link now";
  }
  {
    Linked l;
    // The number 5 can't be read as relationships. The tables are still imported, and the local
    // link is sound because the new A has column x.
    db::import_repo_snapshot_merging(
        l.ws, R"({"tables":[{"name":"A","file":"a.csv"}],"relationships":5})", kFiles, true);
    auto r = db::relationships(l.ws);
    ASSERT_EQ(r.links.size(), 1u) << "a value that does not read leaves the local record";
    EXPECT_FALSE(r.links[0].broken);
  }
}

TEST(SnapshotImport, ManifestColumnsFollowWhatTheFileHolds) {
  db::DbInner ws = db::DbInner::open_mem();
  // The manifest lists "gone", which the file lacks, and leaves out "a", which the file has.
  // Listed columns that exist come first in manifest order and the file's other columns follow, so
  // the result is b, a.
  db::import_repo_snapshot_merging(ws,
      R"({"tables":[{"name":"T","file":"t.csv","columns":[
      {"name":"gone","type":"text","tag":null},{"name":"b","type":"number","tag":"key"}]}]})",
      {{"t.csv", "a,b\nx,1\ny\n"}}, false);
  const auto& cols = ws.datasets[0].info.columns;
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].name, "b");
  EXPECT_EQ(cols[0].tag, std::optional<std::string>("key")) << "a listed column keeps its manifest entry";
  EXPECT_EQ(cols[1].name, "a");
  // Cells follow the new column order: the line "x,1" reads back as 1, x. The line "y" has no
  // value for b, so that cell is empty.
  EXPECT_EQ(rows_of(ws, "T"), (std::vector<std::vector<std::string>>{{"1", "x"}, {"", "y"}}))
      << "a short line is padded";
}

TEST(SnapshotImport, OneFileForManyTablesIsRefused) {
  Local l;
  const auto before = names(l.ws);
  std::string list;
  // All 5000 entries have different names but share one file, so it is the repeated file that gets
  // the list refused, not a repeated name.
  for (int i = 0; i < 5000; ++i)
    list += std::string(i ? "," : "") + R"({"name":"T)" + std::to_string(i) + R"(","file":"a.csv"})";
  const std::string why = error_of([&] {
    db::import_repo_snapshot_merging(l.ws, R"({"tables":[)" + list + "]}", {{"a.csv", "x\n1\n"}}, false);
  });
  EXPECT_EQ(why,
      "This version's table list names the file \u201ca.csv\u201d for more than one table, so it can't be brought in.");
  EXPECT_EQ(names(l.ws), before);
}

TEST(SnapshotImport, AFailureChangesNothing) {
  Local l;
  const auto before = names(l.ws);
  const uint64_t seq = l.ws.seq;
  // A's file is sound and B's has a quote that never closes, so the failure comes from the second
  // table. The business name and bank_rules are there to show that neither is applied.
  const std::string bad = R"({"tables":[{"name":"A","file":"a.csv"},{"name":"B","file":"b.csv"}],
                              "business":{"name":"Acme"},"settings":{"bank_rules":[]}})";
  const std::string why = error_of([&] {
    db::import_repo_snapshot_merging(l.ws, bad, {{"a.csv", "x\n1\n"}, {"b.csv", "x\n\"never closed\n"}}, false);
  });
  EXPECT_EQ(why, "Could not read pulled table B: its file isn't a table Kelvra can read.")
      << "no engine text, no temporary path";
  EXPECT_EQ(names(l.ws), before);
  EXPECT_EQ(l.ws.seq, seq);
  EXPECT_EQ(*l.ws.get_kv("bank_rules"), "[\"local\"]");
  EXPECT_EQ(db::business(l.ws).name, "");
  // The engine tables of A and C are the two that count here. A third would be one loaded for the
  // import and not removed.
  auto tables = l.ws.c().query(
      "SELECT count(*) FROM information_schema.tables WHERE table_name LIKE 't%'", std::vector<duck::Bind>{});
  EXPECT_EQ(tables.i64(0, 0), 2) << "no loaded table is left behind";
  EXPECT_EQ(rows_of(l.ws, "A"), (std::vector<std::vector<std::string>>{{"old a"}}));

  // Only the start of the message is compared, because the parser's own words follow it. With no
  // error the text is empty and the prefix isn't found.
  EXPECT_EQ(
      error_of([&] { db::import_repo_snapshot_merging(l.ws, "{nope", {}, false); }).rfind("bad manifest: ", 0), 0u);
  EXPECT_EQ(names(l.ws), before);
}

TEST(SnapshotImport, ANameThatLeavesTheTablesFolderIsNeverLookedUp) {
  db::DbInner ws = db::DbInner::open_mem();
  // The file map does hold an entry for "../x" with one row, so a lookup would show. T still
  // arrives, with no rows and no columns, and U is imported as usual.
  db::import_repo_snapshot_merging(ws, R"({"tables":[{"name":"T","file":"../x"},{"name":"U","file":"u.csv"}],
      "business":{"name":"  "}})",
      {{"../x", "secret\n1\n"}, {"u.csv", "k\n1\n"}}, false);
  ASSERT_EQ(names(ws), (std::vector<std::string>{"T", "U"}));
  EXPECT_EQ(ws.datasets[0].info.rows, 0u);
  EXPECT_TRUE(ws.datasets[0].info.columns.empty());
  EXPECT_FALSE(ws.get_kv("business")) << "a blank business name keeps the local profile";
}

}  // namespace
