// Restoring from the recovery bin, its retention and pruning, and the audit log's filters and actors.
#include <string>

#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using Recovery = Workspace;

// Overwrites text through ordinary edits, then brings it back from the recovery bin, where an
// entry is found by the uid of the audit entry for that edit. Restoring builds a new table and
// logs an entry of its own. Retention is tested with bin entries of chosen ages, and the audit log
// through its filters and the names its new entries carry.
TEST_F(Recovery, RestoreMakesATableNamedByTheLabel) {
  std::string id = table("People", {"name", "city"}, {{"Ann", "Oslo"}, {"Bob", "Rome"}, {"Cy", ""}});
  // An edit is [rid, column, value]: row 2 loses Rome, row 1 has Ann replaced, and row 3 has a
  // blank filled.
  call("set_cells", {{"req", {{"id", id}, {"edits", Json::array({Json::array({2, 1, ""}), Json::array({1, 0, "Anne"}),
                                                        Json::array({3, 1, "Nice"})})}}}});
  Json a = last_audit();
  ASSERT_TRUE(a["recoverable"].get<bool>());

  Json made = call("recovery_restore", {{"uid", a["uid"]}});
  EXPECT_EQ(made["name"], "Recovered rows \u00b7 People");
  EXPECT_EQ(made["rows"], 2);  // rows 1 and 2 lost text; row 3 was only filled
  EXPECT_EQ(column(made["id"], "name"), (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_EQ(column(made["id"], "city"), (std::vector<std::string>{"Oslo", "Rome"}));
  Json r = last_audit();
  EXPECT_EQ(r["action"], "Recovered data");
  EXPECT_EQ(r["detail"], "2 rows");
  EXPECT_EQ(r["dsid"], made["id"]);

  // Restoring doesn't use the entry up, and the second table takes the same name again.
  Json again = call("recovery_restore", {{"uid", a["uid"]}});
  EXPECT_NE(again["id"], made["id"]);
  EXPECT_EQ(again["name"], made["name"]);

  EXPECT_EQ(fails("recovery_restore", {{"uid", "inst-x:99"}}), "That recovery data is no longer available.");
}

TEST_F(Recovery, RetentionIsClampedAndPrunes) {
  EXPECT_EQ(call("recovery_get_days"), 30);
  struct Case {
    int64_t set, kept;
  } cases[] = {{0, 1}, {-5, 1}, {400, 365}, {365, 365}, {7, 7}};
  // Setting clamps to 1 through 365 and returns the number kept, so -5 gives 1 and 400 gives 365.
  for (const auto& c : cases) {
    EXPECT_EQ(call("recovery_set_days", {{"days", c.set}}), c.kept);
    EXPECT_EQ(call("recovery_get_days"), c.kept);
  }
  // Written past the command, a text that isn't wholly a number, even by one space, reads as the
  // default 30.
  for (const char* stored : {" 7", "7 ", "x", ""}) {
    db()->set_kv("recovery_days", stored);
    EXPECT_EQ(call("recovery_get_days"), 30) << stored;
  }
  db()->set_kv("recovery_days", "0");
  EXPECT_EQ(call("recovery_get_days"), 0);
  db()->set_kv("recovery_days", "99999999999999999");  // far beyond: must not overflow the cutoff
  db()->prune_recovery();

  int64_t now = std::stoll(db::DbInner::now_ts());
  // Values go in by position, with the time second and the uid last, hence {ts, uid}. The one
  // column and one value make an entry restorable as one row.
  auto put = [&](const std::string& uid, const std::string& ts) {
    db()->conn->query(
        "INSERT INTO __recovery VALUES (1, ?, '', '', 'rows', 'L', '[\"a\"]', '[[\"v\"]]', ?)", {ts, uid});
  };
  put("at-cutoff", std::to_string(now - 2 * 86400 + 5));  // a few seconds of slack for the clock
  put("older", std::to_string(now - 2 * 86400 - 5));
  put("odd", "yesterday");
  put("fresh", std::to_string(now));
  // Setting the days prunes at once: 2 days are 172800 seconds, so the entry 5 seconds beyond
  // goes, while the one with an unreadable time stays.
  call("recovery_set_days", {{"days", 2}});
  auto left = sql("SELECT string_agg(uid, ',' ORDER BY uid) FROM __recovery").text(0, 0);
  EXPECT_EQ(left, "at-cutoff,fresh,odd");
  EXPECT_EQ(call("recovery_restore", {{"uid", "fresh"}})["rows"], 1);
  EXPECT_EQ(fails("recovery_restore", {{"uid", "older"}}), "That recovery data is no longer available.");
}

TEST_F(Recovery, AuditLogFilters) {
  std::string a = table("A", {"x"}, {{"1"}});
  std::string b = table("B's", {"x"}, {{"1"}});
  db()->conn->query(
      "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail) VALUES (?, 'soon', ?, ?, 'B''s', 'Odd', '')",
      {int64_t{99}, std::string("O'Neil"), b});
  Json all = call("audit_log");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2]["action"], "Odd");  // an unreadable time sorts last instead of breaking the log
  EXPECT_EQ(all[2]["changes"], Json::array());
  EXPECT_EQ(all[2]["changed_total"], 0);
  EXPECT_EQ(all[2]["uid"], "");
  EXPECT_EQ(call("audit_log", {{"dsids", {b}}}).size(), 2u);
  // An empty list of ids matches nothing, whereas a null list or an empty actor means no filter.
  EXPECT_EQ(call("audit_log", {{"dsids", Json::array()}}), Json::array());
  EXPECT_EQ(call("audit_log", {{"dsids", nullptr}, {"actor", ""}}).size(), 3u);
  EXPECT_EQ(call("audit_log", {{"actor", "O'Neil"}}).size(), 1u);
  EXPECT_EQ(call("audit_log", {{"limit", 0}}), Json::array());
  EXPECT_EQ(call("audit_log", {{"limit", -3}}), Json::array());
  std::string inst = db()->install_id;
  EXPECT_EQ(call("audit_log", {{"dsids", {a}}})[0]["uid"], inst + ":1");

  db()->identity_name = "  ";
  table("C", {"x"}, {});
  EXPECT_EQ(last_audit()["actor"], "You");
  db()->identity_name = " Dana ";
  table("D", {"x"}, {});
  EXPECT_EQ(last_audit()["actor"], "Dana");
  // The override wins over the identity name, which is still " Dana " here.
  db()->actor_override = "Teammate";
  table("E", {"x"}, {});
  EXPECT_EQ(last_audit()["actor"], "Teammate");

  db()->trial_mode = true;
  uint64_t seq = db()->audit_seq;
  db()->audit_at(0, "Trial", "");
  EXPECT_EQ(db()->audit_seq, seq);
  db()->trial_mode = false;
}

}  // namespace
}  // namespace edit_test
