// Team versions: snapshots of files forms, reading with few downloads, who changed what, whether anything is worth sending.
#include "fakes/sync/fake_backend.hpp"
#include "team/fixture.hpp"
#include "team/team_versions.hpp"
#include "versions/snapshot_diffs.hpp"

namespace team_test {
namespace {

using db::team::Snapshot;

// Table files lose their "kelvra/tables/" prefix, while the audit file and the README are left
// out. A path that ends at the prefix is still kept, under the empty name, so two files remain of
// four.
TEST(TeamVersions, FilesFormBecomesASnapshot) {
  auto s = db::team::files_to_snap({{"kelvra/tables/a.csv", "x\n"}, {"kelvra/audit/me.jsonl", "{}"},
      {"kelvra/tables/", "empty name"}, {"README.md", "r"}});
  EXPECT_EQ(s.manifest, "");
  EXPECT_EQ(s.files.size(), 2u);
  EXPECT_EQ(s.files.at(""), "empty name");
  EXPECT_EQ(s.files.at("a.csv"), "x\n");
  // The same path is given twice and the later text wins.
  EXPECT_EQ(db::team::files_to_snap({{"kelvra/kelvra.json", "1"}, {"kelvra/kelvra.json", "2"}}).manifest, "2");
}

// Compares by meaning and not by text. A new workspace name, tab groups, team base, closed flag or
// CSV quoting is nothing worth sending; a changed cell, a setting or an additional table is.
TEST(TeamVersions, WhatCountsAsADifference) {
  const Snapshot a = snap({{"Orders", "id,qty\n1,5\n"}}, {{"workspace", "A"}});
  struct Case {
    const char* what;
    Snapshot b;
    bool differs;
  };
  Snapshot closed = snap({{"Orders", "id,qty\n1,5\n"}}, {{"workspace", "B"}, {"tab_groups", {1}}, {"team_base", "c9"}});
  Json m = Json::parse(closed.manifest);
  m["tables"][0]["closed"] = true;
  closed.manifest = m.dump();
  // Orders stays in the manifest while its file is taken away. That must not count as a
  // difference, or a file that failed to come would look like a change to the table.
  Snapshot unlisted_content = snap({{"Orders", "id,qty\n1,5\n"}});
  unlisted_content.files.erase("Orders.csv");
  Snapshot extra_listed = snap({{"Orders", "id,qty\n1,5\n"}, {"Items", "a\n1\n"}});
  Snapshot extra_no_content = extra_listed;
  extra_no_content.files.erase("Items.csv");
  const Case cases[] = {
      {"names, groups, base and closed flags", closed, false},
      {"quoting only", snap({{"Orders", "\"id\",\"qty\"\n\"1\",5\n"}}), false},
      {"one cell", snap({{"Orders", "id,qty\n1,6\n"}}), true},
      {"a setting", snap({{"Orders", "id,qty\n1,5\n"}}, {{"views", Json::array()}}), true},
      {"b lists a table without content", unlisted_content, false},
      {"a table a lacks", extra_listed, true},
      {"a listed table without content", extra_no_content, true},
  };
  for (const auto& c : cases) EXPECT_EQ(db::team::differs(a, c.b), c.differs) << c.what;
  // The extra table's listing alone is a manifest change; without it listed in a there is no table to compare.
  Snapshot a2 = extra_listed;
  // Now both sides list Items and neither has its content, so they are equal. Against the full
  // version the content exists on one side only, which does count.
  a2.files.erase("Items.csv");
  EXPECT_FALSE(db::team::differs(a2, extra_no_content));
  EXPECT_TRUE(db::team::differs(a2, extra_listed));
}

// One diff grows through the test, so each expectation builds on the tables pushed before it. A
// diff without tables reads as "Settings".
TEST(TeamVersions, Summaries) {
  db::WorkspaceDiff d;
  EXPECT_EQ(db::team::describe(d), "Settings");
  d.tables.push_back({"Orders", "changed", 0, 1, 0, false});
  EXPECT_EQ(db::team::describe(d), "1 row in Orders");
  d.tables.push_back({"Items", "added", 0, 0, 0, false});
  d.tables.push_back({"Old", "removed", 0, 0, 0, false});
  d.tables.push_back({"Same", "same", 0, 0, 0, false});
  EXPECT_EQ(db::team::describe(d), "1 row in Orders, new table Items, removed Old");
  d.tables.push_back({"Wide", "changed", 0, 0, 0, true});
  d.tables.push_back({"More", "changed", 2, 1, 0, false});
  // Up to three changes are spelled out; beyond that the first two are named and the rest counted.
  // Five tables count here, since "Same" is left out, which gives two names "and 3 more".
  EXPECT_EQ(db::team::describe(d), "1 row in Orders, new table Items and 3 more");
}

TEST(TeamVersions, AuthorsAndReviewFields) {
  // When the version's own author is just "git", the name is taken from the message. The last "·
  // from" decides, so "from x · from  y " gives "y" after trimming, and a blank name falls back to
  // "git".
  const std::pair<const char*, const char*> cases[] = {
      {"Fix · from ben", "ben"}, {"Fix · from   ", "git"}, {"a · from x · from  y ", "y"}, {"Plain", "git"}};
  for (const auto& [msg, want] : cases) EXPECT_EQ(db::team::author_of({"c1", {}, "git", "", msg}), want) << msg;
  auto f = db::team::review_fields(Json::parse(
      R"({"number":7,"title":"T","user":{"login":"ben"},"head":{"ref":"ben"},"created_at":"d","body":"b"})"));
  EXPECT_EQ(f.number, 7u);
  EXPECT_EQ(f.who, "ben");
  EXPECT_EQ(f.branch, "ben");
  EXPECT_EQ(f.note, "b");
  // Fields of the wrong type read as empty instead of throwing: -1 becomes number 0, a plain
  // string for user or head gives no name or branch, and a numeric title is dropped.
  auto g = db::team::review_fields(Json::parse(R"({"number":-1,"user":"ben","head":"x","title":3})"));
  EXPECT_EQ(g.number, 0u);
  EXPECT_EQ(g.who, "");
  EXPECT_EQ(g.branch, "");
  EXPECT_EQ(g.title, "");
  // The latest decision says where it stands: sent back with its note, or brought back by a later approval.
  const std::pair<const char*, const char*> events[] = {
      {R"([{"actor":"ann","kind":"changes_requested","reason":"Wrong row"}])", "ann|Wrong row"},
      {R"([{"actor":"ann","kind":"changes_requested","reason":"x"},{"actor":"ann","kind":"approved"}])", "|"},
      {R"([{"actor":"ann","kind":"approved"},{"actor":"cy","kind":"changes_requested"},{"actor":"","kind":"changes_requested"}])",
          "cy|"},
      {R"([{"actor":"ann","kind":"closed","reason":"x"}])", "|"},
  };
  // The expected text joins who sent it back and the reason with "|", so "|" alone means it isn't
  // sent back. In the third case the last event has no actor and is passed over, leaving cy's
  // request, which came without a reason. A "closed" event is no decision.
  for (const auto& [list, want] : events) {
    auto h = db::team::review_fields(Json::parse(std::string(R"({"number":3,"events":)") + list + "}"));
    EXPECT_EQ(h.sent_back_by + "|" + h.sent_back, want) << list;
  }
}

// The test and the client share one store, so versions added here are what the client reads. The
// client is built from store and cfg and must stay declared after both, because members are
// initialised in declaration order.
struct PlaceFixture : ::testing::Test {
  std::shared_ptr<fake_sync::Store> store = std::make_shared<fake_sync::Store>();
  db::PlaceConfig cfg;
  std::unique_ptr<fake_sync::FakeBackend> client = std::make_unique<fake_sync::FakeBackend>(store, cfg);
  std::string add(
      const std::map<std::string, std::string>& files, const std::string& author, const std::string& msg = "") {
    std::string id = store->add("main", files, msg);
    // The author is set on the stored version after it is added, so a test can choose between a
    // named author and "git" with the name in the message.
    store->versions[id].author = author;
    return id;
  }
};

TEST_F(PlaceFixture, UnchangedTablesComeFromTheBase) {
  const std::string m = manifest_of({"A", "B"});
  std::string v1 =
      add({{"kelvra/kelvra.json", m}, {"kelvra/tables/A.csv", "a\n1\n"}, {"kelvra/tables/B.csv", "b\n1\n"}}, "anna");
  std::string v2 = add({{"kelvra/tables/B.csv", "b\n2\n"}}, "anna");
  Snapshot base{m, {{"A.csv", "a\n1\n"}, {"B.csv", "b\n1\n"}}};
  auto s = db::team::read_at(*client, "relay", v2, base);
  EXPECT_EQ(s.files.at("A.csv"), "a\n1\n");
  EXPECT_EQ(s.files.at("B.csv"), "b\n2\n");
  // The contents alone would also be right if both tables were downloaded. The count proves that
  // only B was fetched and that A came from the base.
  EXPECT_EQ(store->count("read_table"), 1);
  // An unknown version must throw; answering with the base would pass old tables off as the
  // version asked for.
  EXPECT_THROW(db::team::read_at(*client, "relay", "nope", base), kelvra::UserError);
  (void)v1;
}

// The versions after the base are credited, not the base itself, so "x" appears nowhere. The key
// "*" holds the author of the newest version, here carl, read from the message because the author
// is "git".
TEST_F(PlaceFixture, WhoChangedEachTable) {
  const std::string m = manifest_of({"A", "B"});
  std::string base =
      add({{"kelvra/kelvra.json", m}, {"kelvra/tables/A.csv", "a\n"}, {"kelvra/tables/B.csv", "b\n"}}, "x");
  add({{"kelvra/tables/A.csv", "a\n1\n"}}, "anna");
  std::string head = add({{"kelvra/tables/B.csv", "b\n1\n"}}, "git", "Took it · from carl");
  auto map = db::team::who_changed(*client, head, base);
  EXPECT_EQ(map.at("*"), "carl");
  EXPECT_EQ(map.at("A.csv"), "anna");
  EXPECT_EQ(map.at("B.csv"), "carl");
  // The lookup tries the file's own entry, then "*", and with an empty map says "the team".
  auto who = db::team::who_fn(map);
  EXPECT_EQ(who("A.csv"), "anna");
  EXPECT_EQ(who("other.csv"), "carl");
  EXPECT_EQ(db::team::who_fn({})("A.csv"), "the team");
  // One author: only "*".
  std::string solo = add({{"kelvra/tables/A.csv", "a\n2\n"}}, "dan");
  auto one = db::team::who_changed(*client, solo, head);
  EXPECT_EQ(one.size(), 1u);
  EXPECT_EQ(one.at("*"), "dan");
  // A failing history gives an empty map and no error, so names fall back to "the team" and the
  // caller can carry on.
  store->errors["history"] = "down";
  EXPECT_TRUE(db::team::who_changed(*client, solo, head).empty());
}

}  // namespace
}  // namespace team_test
