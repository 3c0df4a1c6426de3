// Local versions and branches through the commands: ids and parents, copies, restores, branches, failures.
#include <map>
#include <string>
#include <vector>

#include "support/edit_fixture.hpp"

namespace {

using kelvra::Json;

// Drives saving, restoring and branching of table versions through the command calls, then checks
// the replies, the audit entries and the stored tables behind them. A commit copies the data
// tables; a restore, or a switch to a branch that has a head, replaces the live tables with those
// copies under new ids. An id taken before such a step is stale after it, so the tests look tables
// up again from a reply or by name. Table ids come from one running counter, which expected names
// such as ds4 and t5 depend on.
struct Versions : edit_test::Workspace {
  Json state_() { return call("vcs_state"); }
  // Gives the versions reachable from the current head, in reply order. A version on another line
  // of history is missing here even though it is still stored.
  std::vector<std::string> ids(const Json& st) {
    std::vector<std::string> out;
    for (const auto& c : st["commits"]) out.push_back(c["id"]);
    return out;
  }
  // The limit keeps the latest n entries, so a test must call this right after the step it checks.
  std::vector<std::string> audit_actions(int n) {
    std::vector<std::string> out;
    for (const auto& e : call("audit_log", {{"limit", n}})) out.push_back(e["action"]);
    return out;
  }
  // Looks at the engine's own catalogue, so it also sees copies such as k1_0 that are not open
  // datasets. The name is pasted into the SQL as is and must hold no quote.
  bool exists(const std::string& t) {
    return sql("SELECT count(*) FROM information_schema.tables WHERE table_name = '" + t + "'").i64(0, 0) > 0;
  }
  // Writes to row 1, first column. The id must be the table's current one, so take it from the
  // last restore or switch if there was one.
  void edit(const std::string& id, const std::string& v) {
    call("update_cell", {{"req", {{"id", id}, {"rid", 1}, {"col", 0}, {"value", v}}}});
  }
  // One string of id=table pairs. Equal strings before and after a failed command show that no
  // table was replaced, added or dropped.
  std::string meta() { return sql("SELECT string_agg(dsid || '=' || tbl, ',' ORDER BY dsid) FROM __meta").text(0, 0); }
};

TEST_F(Versions, FirstCommitAndTheCopiesOfDataTablesOnly) {
  Json st = state_();
  EXPECT_EQ(st["branch"], "main");
  EXPECT_TRUE(st["head"].is_null());
  EXPECT_EQ(st["branches"], Json::parse(R"([{"name":"main","head":null}])"));

  std::string a = table("A", {"x"}, {{"1"}, {"2"}});
  // A comparison table between the two data tables: not copied, but it takes a position.
  {
    // The braces end the life of d before table() runs again below.
    auto d = db();
    // Takes number 2 from the counter that table ids also use, which is why B becomes ds3.
    const std::string n = std::to_string(++d->seq);
    d->conn->exec("CREATE TABLE c" + n + " AS SELECT 1 AS __rid");
    db::Dataset cmp;
    cmp.info.id = "ds" + n;
    cmp.info.name = "A vs B";
    cmp.info.kind = "comparison";
    cmp.tbl = "c" + n;
    d->datasets.push_back(std::move(cmp));
  }
  std::string b = table("B", {"y", "z"}, {{"p", "q"}});

  st = call("vcs_commit", {{"message", ""}});
  EXPECT_EQ(st["head"], "v1");
  ASSERT_EQ(st["commits"].size(), 1u);
  EXPECT_TRUE(st["commits"][0]["parent"].is_null());
  EXPECT_EQ(st["commits"][0]["branch"], "main");
  EXPECT_EQ(st["commits"][0]["message"], "");
  EXPECT_EQ(st["commits"][0]["author"], "You");
  EXPECT_EQ(st["branches"], Json::parse(R"([{"name":"main","head":"v1"}])"));
  // Copies are named after the version number and the table's position in the open list. The
  // comparison holds position 1, so B's copy is k1_2 and k1_1 is left out.
  EXPECT_TRUE(exists("k1_0"));
  EXPECT_FALSE(exists("k1_1"));
  EXPECT_TRUE(exists("k1_2"));
  Json manifest = Json::parse(sql("SELECT manifest FROM __commits WHERE id = 'v1'").text(0, 0));
  ASSERT_EQ(manifest.size(), 2u);
  // The manifest skips the comparison, so B is entry 1 here while its copy keeps position 2.
  EXPECT_EQ(manifest[1]["name"], "B");
  EXPECT_EQ(manifest[1]["snap"], "k1_2");
  EXPECT_EQ(manifest[1]["columns"][0], Json::parse(R"({"name":"y","type":"text","tag":null})"));
  Json audit = last_audit();
  EXPECT_EQ(audit["action"], "Committed version");
  EXPECT_EQ(audit["table"], "(version)");

  // Restoring drops all three and brings A and B back under the next numbers.
  Json tables = call("vcs_restore", {{"commit", "v1"}});
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0]["name"], "A");
  // A, the comparison and B used numbers 1 to 3, so the restored tables continue with 4 and 5.
  EXPECT_EQ(b, "ds3");
  EXPECT_EQ(tables[0]["id"], "ds4");
  EXPECT_EQ(tables[1]["id"], "ds5");
  EXPECT_EQ(tables[1]["rows"], 1);
  EXPECT_EQ(tbl("ds5"), "t5");
  EXPECT_EQ(column("ds5", "z"), (std::vector<std::string>{"q"}));
  EXPECT_FALSE(exists("c2"));
  // Dropping the first two characters turns ds1 into 1, which gives the old table name t1.
  EXPECT_FALSE(exists("t" + a.substr(2)));
  EXPECT_EQ(meta(), "ds4=t4,ds5=t5");
  EXPECT_EQ(audit_actions(1), (std::vector<std::string>{"Restored version"}));
}

TEST_F(Versions, RestoreForksTheHistoryAndUnknownVersionsChangeNothing) {
  std::string a = table("A", {"x"}, {{"1"}});
  call("vcs_commit", {{"message", "one"}});
  edit(a, "2");
  call("vcs_commit", {{"message", "two"}});
  // Taken before the failing call, so that the tables and the audit log can be compared with it
  // afterwards.
  const std::string before = meta();
  const int64_t audits = audit_count();

  EXPECT_EQ(fails("vcs_restore", {{"commit", "v9"}}), "Unknown version");
  EXPECT_EQ(meta(), before);
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(state_()["head"], "v2");

  Json tables = call("vcs_restore", {{"commit", "v1"}});
  std::string restored = tables[0]["id"];
  EXPECT_EQ(column(restored, "x"), (std::vector<std::string>{"1"}));
  Json st = call("vcs_commit", {{"message", "three"}});
  // The new version hangs on v1, the restored one, and not on v2. Its number still moves on to v3,
  // since v2 is stored and keeps its own.
  EXPECT_EQ(ids(st), (std::vector<std::string>{"v3", "v1"}));
  EXPECT_EQ(st["commits"][0]["parent"], "v1");

  // Kept across a restart: branch, head and the copies.
  reopen();
  st = state_();
  EXPECT_EQ(st["head"], "v3");
  EXPECT_EQ(ids(st), (std::vector<std::string>{"v3", "v1"}));
  // The copy behind v2 stays, although v2 is no longer in the chain of the current head.
  EXPECT_TRUE(exists("k2_0"));
}

// A branch, a version on it, switching back and forth, then a revert to the
// first version: the later version keeps a branch of its own and stays
// reachable. Each switch or revert gives the tables new ids: the tab group
// follows them by name, and every restored table is open.
TEST_F(Versions, RevertKeepsTheLaterVersionsAndIdsFollowTheTablesByName) {
  const std::string a = table("Customers", {"city"}, {{"Paris"}});
  const std::string b = table("Notes", {"n"}, {{"x"}});
  const std::string c = table("Old", {"o"}, {{"y"}});
  const std::string g = call("tab_group_create", {{"name", "Sales"}});
  call("tab_group_move", {{"table", a}, {"group", g}});
  call("tab_group_move", {{"table", b}, {"group", g}});
  call("close_dataset", {{"id", c}});
  call("vcs_commit", {{"message", "Cleaned customers"}});
  // Creating a branch also makes it current, so the next commit moves experiment to v2 and leaves
  // main at v1.
  call("vcs_create_branch", {{"name", "experiment"}});
  edit(a, "Lyon");
  call("vcs_commit", {{"message", "Lyon district"}});
  call("vcs_switch_branch", {{"name", "main"}});
  call("vcs_switch_branch", {{"name", "experiment"}});
  EXPECT_EQ(ids(state_()), (std::vector<std::string>{"v2", "v1"}));

  Json open = call("vcs_restore", {{"commit", "v1"}});
  Json st = state_();
  EXPECT_EQ(st["branch"], "experiment");
  EXPECT_EQ(ids(st), (std::vector<std::string>{"v1"}));
  // The restore moves experiment back to v1. Without the extra branch no head would lead to v2 any
  // more.
  EXPECT_EQ(st["branches"], Json::parse(R"([{"name":"experiment","head":"v1"},{"name":"experiment at v2","head":"v2"},)"
                                        R"({"name":"main","head":"v1"}])"));
  EXPECT_EQ(audit_actions(2), (std::vector<std::string>{"Restored version", "Created branch"}));
  // Reverting again leaves nothing behind, so no second branch.
  call("vcs_restore", {{"commit", "v1"}});
  EXPECT_EQ(state_()["branches"].size(), 3u);
  // The kept branch brings "Lyon district" back.
  open = call("vcs_switch_branch", {{"name", "experiment at v2"}});
  EXPECT_EQ(ids(state_()), (std::vector<std::string>{"v2", "v1"}));

  // The ids have changed five times since the tables were made, so the current ones are looked up
  // by name.
  std::map<std::string, std::string> id_of;
  for (const auto& t : call("list_datasets")) id_of[t["name"]] = t["id"];
  ASSERT_EQ(open.size(), 3u) << "the table closed when it was saved comes back open: " << open.dump();
  EXPECT_EQ(column(id_of["Customers"], "city"), (std::vector<std::string>{"Lyon"}));
  EXPECT_NE(id_of["Customers"], a);
  EXPECT_EQ(call("list_closed"), Json::array());
  Json groups = call("tab_groups_get")["groups"];
  ASSERT_EQ(groups.size(), 1u);
  // The group was filled with the first ids and must now hold the current ones, in the order the
  // tables were moved in.
  EXPECT_EQ(groups[0]["tables"], Json::array({id_of["Customers"], id_of["Notes"]}));
}

// Closed after the version was saved, a table still comes back open: a restore
// that answered nothing would look as if it brought nothing back.
TEST_F(Versions, ATableClosedSinceTheVersionComesBackOpen) {
  const std::string a = table("Orders", {"item"}, {{"pen"}});
  call("vcs_commit", {{"message", "first"}});
  call("close_dataset", {{"id", a}});
  // With the only table closed the list is empty, so whatever the restore returns was reopened by
  // it.
  ASSERT_EQ(call("list_datasets"), Json::array());
  Json open = call("vcs_restore", {{"commit", "v1"}});
  ASSERT_EQ(open.size(), 1u) << open.dump();
  EXPECT_EQ(open[0]["name"], "Orders");
  EXPECT_NE(open[0]["id"], a);
  EXPECT_EQ(call("list_datasets"), open);
  EXPECT_EQ(call("list_closed"), Json::array());
  reopen();
  EXPECT_EQ(call("list_datasets").size(), 1u) << "still open after a restart";
}

TEST_F(Versions, BranchesCreateAndSwitch) {
  std::string a = table("A", {"x"}, {{"1"}});
  call("vcs_commit", {{"message", "base"}});
  // The name is trimmed first, which leaves three spaces empty.
  EXPECT_EQ(fails("vcs_create_branch", {{"name", "   "}}), "Branch name required");

  Json st = call("vcs_create_branch", {{"name", " dev "}});
  EXPECT_EQ(st["branch"], "dev");
  EXPECT_EQ(st["head"], "v1");
  EXPECT_EQ(st["branches"], Json::parse(R"([{"name":"dev","head":"v1"},{"name":"main","head":"v1"}])"));
  EXPECT_EQ(call("list_datasets")[0]["id"], a) << "creating a branch leaves the tables alone";

  edit(a, "dev value");
  call("vcs_commit", {{"message", "on dev"}});

  // With a head: the branch's version comes back.
  Json tables = call("vcs_switch_branch", {{"name", "main"}});
  EXPECT_EQ(column(tables[0]["id"], "x"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(audit_actions(2), (std::vector<std::string>{"Restored version", "Switched branch"}));
  EXPECT_EQ(state_()["head"], "v1");

  // Without a head: the tables stay, the head is cleared, only the switch is written.
  std::string id = tables[0]["id"];
  // This name was not created before; switching to it is enough to make it the current branch.
  tables = call("vcs_switch_branch", {{"name", "empty"}});
  EXPECT_EQ(tables[0]["id"], id);
  st = state_();
  EXPECT_TRUE(st["head"].is_null());
  // A branch without a version is listed last. Sorted by name, empty would stand between dev and
  // main.
  EXPECT_EQ(st["branches"].back(), Json::parse(R"({"name":"empty","head":null})"));
  EXPECT_EQ(audit_actions(1), (std::vector<std::string>{"Switched branch"}));
  // With no head to follow, the next commit starts a separate history, so its parent is null.
  EXPECT_TRUE(call("vcs_commit", {{"message", "fresh"}})["commits"][0]["parent"].is_null());
}

TEST_F(Versions, AFailedCommitLeavesNoCopiesAndUsesUpItsNumber) {
  table("A", {"x"}, {{"1"}});
  table("B", {"y"}, {{"2"}});
  sql("CREATE TABLE k1_1 (x INTEGER)");  // in the way of the second copy
  // Only the presence of an error is checked, since its wording comes from the clash in the
  // engine.
  EXPECT_FALSE(fails("vcs_commit", {{"message", "m"}}).empty());
  // The first copy was made before the second one failed, so it has to be taken back.
  EXPECT_FALSE(exists("k1_0"));
  EXPECT_EQ(sql("SELECT count(*) FROM __commits").i64(0, 0), 0);
  EXPECT_TRUE(state_()["head"].is_null());
  // Version 1 is used up, so the retry copies to names starting with k2 and the leftover k1_1 is
  // not in its way.
  EXPECT_EQ(call("vcs_commit", {{"message", "m"}})["head"], "v2");
}

TEST_F(Versions, ARestoreThatFailsPartWayChangesNothing) {
  std::string a = table("A", {"x"}, {{"1"}});
  std::string b = table("B", {"y"}, {{"2"}});
  call("vcs_commit", {{"message", "m"}});
  edit(a, "edited");
  // Removes B's copy but keeps A's, so the restore has valid work to do before it meets the
  // missing table.
  sql("DROP TABLE k1_1");
  const std::string before = meta();
  const int64_t audits = audit_count();

  EXPECT_FALSE(fails("vcs_restore", {{"commit", "v1"}}).empty());
  EXPECT_EQ(meta(), before);
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(column(a, "x"), (std::vector<std::string>{"edited"}));
  EXPECT_EQ(call("list_datasets").size(), 2u);
  EXPECT_TRUE(call("can_undo", {{"id", a}})[0].get<bool>()) << "the undo history survives";
  EXPECT_EQ(state_()["head"], "v1");
  // B is ds2, so the first table a restore makes would be t3. It must not be left behind.
  EXPECT_FALSE(exists("t" + std::to_string(std::stoi(b.substr(2)) + 1)));
  // The stored counter must also be back at B's number, unlike the version number after a failed
  // commit.
  EXPECT_EQ(sql("SELECT v FROM __kv WHERE k = 'seq'").text(0, 0), b.substr(2));
}

}  // namespace

namespace {

// Links are not rolled back with the tables: the restore brings the old column name back, while
// the link keeps the name it took on when the column was renamed.
TEST_F(Versions, RestoreChecksLinksAgainstTheRestoredTables) {
  table("Tasks", {"Emp"}, {{"Ann"}});
  const std::string pay = table("Payroll", {"Name"}, {{"Ann"}});
  call("link_set", {{"link", {{"from_table", "Tasks"}, {"from_column", "Emp"}, {"to_table", "Payroll"},
                                 {"to_column", "Name"}, {"display", ""}}}});
  const std::string v = call("vcs_commit", {{"message", "one"}})["head"];
  call("rename_column", {{"id", pay}, {"col", 0}, {"name", "Full name"}});
  // Shows that the link followed the rename and was whole, so the break seen later comes from the
  // restore.
  ASSERT_EQ(call("relationships_get")["links"][0]["to_column"], "Full name");
  ASSERT_EQ(call("relationships_get")["links"][0]["broken"], false);
  call("vcs_restore", {{"commit", v}});
  // The table has "Name" again; the link still names the column it followed, so it shows as broken.
  Json link = call("relationships_get")["links"][0];
  EXPECT_EQ(link["to_column"], "Full name");
  EXPECT_EQ(link["broken"], true);
}

}  // namespace
