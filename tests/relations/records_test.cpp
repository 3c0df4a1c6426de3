// The stored relationship and binding records: their texts, reading rules, refusals over
// unreadable text, the identifying column, revalidation and bindings.
#include "rel_fixture.hpp"
#include "relations/bindings.hpp"
#include "relations/relationships.hpp"
#include "support/record_bytes.hpp"

using namespace rel_test;

namespace {

Json link(const std::string& ft, const std::string& fc, const std::string& tt, const std::string& tc,
    Json extra = Json::object()) {
  Json j = {{"from_table", ft}, {"from_column", fc}, {"to_table", tt}, {"to_column", tc}};
  for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
  return j;
}

TEST(Records, ReadingRulesOfCommandArguments) {
  Workspace w;
  struct Case {
    Json link;
    const char* want;
  };
  // A field left out is filled in only where it has a default, so to_column can't be missing. The
  // camelCase names aren't read as the snake_case ones, which makes from_table the first field
  // missed. A default doesn't cover a wrong type: null for display and "yes" for broken are
  // refused.
  for (const auto& c :
      std::vector<Case>{{{{"from_table", "Orders"}, {"from_column", "customer"}, {"to_table", "Customers"}},
                            "missing field `to_column`"},
          {{{"fromTable", "Orders"}, {"fromColumn", "c"}, {"toTable", "C"}, {"toColumn", "k"}},
              "missing field `from_table`"},
          {link("Orders", "c", "C", "k", {{"display", nullptr}}), "invalid type"},
          {link("Orders", "c", "C", "k", {{"broken", "yes"}}), "invalid type"}}) {
    std::string e = w.err("link_set", {{"link", c.link}});
    EXPECT_NE(e.find(c.want), std::string::npos) << e;
  }
  EXPECT_FALSE(w.kv("relationships"));

  // Defaults are filled and every field is written, in order, compactly.
  w.ok("link_set", {{"link", link("Orders", "customer", "Customers", "id", {{"extra", 1}})}});
  EXPECT_EQ(*w.kv("relationships"),
      "{\"links\":[{\"from_table\":\"Orders\",\"from_column\":\"customer\",\"to_table\":\"Customers\","
      "\"to_column\":\"id\",\"display\":\"\",\"broken\":false}],\"lookups\":[],\"rollups\":[],\"derived\":[]}");
}

TEST(Records, StoredTextThatDoesNotReadIsEmptyAndSetAsideOnAChange) {
  Workspace w;
  w.table("Customers", {"id", "name"});
  // One value of the wrong type anywhere empties the whole record.
  std::string bad =
      "{\"links\":[{\"from_table\":\"O\",\"from_column\":\"c\",\"to_table\":\"Customers\","
      "\"to_column\":\"name\",\"broken\":\"false\"}]}";
  w.set_kv("relationships", bad);
  EXPECT_EQ(w.ok("relationships_get"), Json::parse("{\"links\":[],\"lookups\":[],\"rollups\":[],\"derived\":[]}"));
  // The bad text would point to name; as it reads as no links at all, the answer falls back to the
  // first column, id.
  EXPECT_EQ(*w.db()->identifying_column("Customers"), "id");

  // Silent writers (revalidation, table hooks) leave it alone.
  db::revalidate_relationships(*w.db());
  // The stored link names Customers, so a hook that rewrote the record for the new name would show
  // up here.
  w.ok("rename_table", {{"id", w.id("Customers")}, {"name", "Clients"}});
  EXPECT_EQ(*w.kv("relationships"), bad);

  // The first change of any kind sets the text aside and says so once; the next starts a new list.
  for (auto cmd : {"link_set", "link_remove", "lookup_remove", "rollup_remove", "worked_remove"}) {
    // Each command needs the bad text again, because the refusal before it removed the record. It
    // also needs relationships.unreadable to be free, since a taken name would get a number.
    w.set_kv("relationships", bad);
    w.sql("DELETE FROM __kv WHERE k = 'relationships.unreadable'");
    // One object carries the arguments of all five commands, so none of them fails on a missing
    // argument before it reaches the stored text.
    Json args = {
        {"fromTable", "A"}, {"fromColumn", "b"}, {"table", "A"}, {"column", "b"}, {"link", link("A", "b", "C", "d")}};
    EXPECT_EQ(w.err(cmd, args),
        "This workspace's relationships couldn't be read, so they were set aside and a new list started.")
        << cmd;
    EXPECT_EQ(*w.kv("relationships.unreadable"), bad) << cmd;
    EXPECT_FALSE(w.kv("relationships")) << cmd;
  }
  w.set_kv("relationships", bad);
  EXPECT_NE(w.err("link_set", {{"link", link("A", "b", "C", "d")}}), "");
  EXPECT_EQ(*w.kv("relationships.unreadable 2"), bad);  // the first one set aside stays
  w.table("A", {"b"});
  w.table("C", {"d"});
  // The same link_set goes through now: the refusal above removed the unreadable record, so this
  // one starts from an empty list.
  w.ok("link_set", {{"link", link("A", "b", "C", "d")}});
  EXPECT_EQ(w.ok("relationships_get")["links"].size(), 1u);

  // Bindings the same.
  const std::string bound = "{\"tables\":{\"T\":{\"app\":\"crm\"}}}";
  w.set_kv("bindings", bound);
  EXPECT_EQ(w.ok("bindings_get"), Json::parse("{\"tables\":{}}"));
  EXPECT_EQ(w.err("binding_clear", {{"table", "T"}}),
      "This workspace's table bindings couldn't be read, so they were set aside and a new list started.");
  EXPECT_EQ(*w.kv("bindings.unreadable"), bound);
  // The refused call took the bad text away, so clearing T now succeeds though the new list
  // doesn't hold it.
  w.ok("binding_clear", {{"table", "T"}});
}

TEST(Records, IdentifyingColumnFollowsTheFirstSoundLinkIntoTheTable) {
  Workspace w;
  w.table("T", {"a", "b", "c"});
  w.table("Empty", {});
  auto id = [&](const char* t) { return w.db()->identifying_column(t); };
  EXPECT_EQ(id("T"), "a");
  EXPECT_EQ(id("Empty"), std::nullopt);
  EXPECT_EQ(id("Nope"), std::nullopt);
  // link_set keeps the broken flag it is given, so this link comes first in the list but isn't
  // sound.
  w.ok("link_set", {{"link", link("X", "x", "T", "b", {{"broken", true}})}});
  w.ok("link_set", {{"link", link("Y", "y", "T", "c")}});
  EXPECT_EQ(id("T"), "c");  // the broken first one doesn't count
  // Setting X again moves it behind Y, and setting Y again moves Y behind X, so the list is X, Y
  // once more. Without the second call the first sound link would still be Y and the answer c. X
  // no longer sends broken, so it counts as sound though its target column is missing.
  w.ok("link_set", {{"link", link("X", "x", "T", "gone")}});
  w.ok("link_set", {{"link", link("Y", "y", "T", "c")}});
  EXPECT_EQ(id("T"), "a");  // the first sound one names no column: the first column
}

TEST(Records, RevalidationSetsLinkAndLookupFlagsOnly) {
  Workspace w;
  w.table("Orders", {"customer", "city"});
  w.table("Customers", {"id", "city"});
  // The flags start out wrong: the first link is marked broken though both of its columns exist,
  // and the second isn't marked though Orders has no column gone. Revalidation must clear one and
  // set the other.
  Json rel = {{"links", Json::array({link("Orders", "customer", "Customers", "id", {{"broken", true}}),
                            link("Orders", "gone", "Customers", "id")})},
      {"lookups", Json::array({{{"table", "Orders"}, {"column", "city"}, {"via", "customer"}, {"field", "nope"}},
                      {{"table", "Orders"}, {"column", "city"}, {"via", "gone"}, {"field", "city"}}})},
      {"rollups", Json::array({{{"table", "Nope"}, {"column", "n"}, {"from_table", "Orders"},
                      {"via_column", "customer"}, {"op", "count"}}})},
      {"derived", Json::array()}};
  w.set_kv("relationships", kelvra::dump(rel));
  db::revalidate_relationships(*w.db());
  Json got = w.ok("relationships_get");
  EXPECT_FALSE(got["links"][0]["broken"]);
  EXPECT_TRUE(got["links"][1]["broken"]);
  EXPECT_FALSE(got["lookups"][0]["broken"]);  // its field plays no part
  EXPECT_TRUE(got["lookups"][1]["broken"]);   // its link is broken
  // Revalidation leaves the rollup's stored flag alone; the answer shows it broken while its table is gone.
  EXPECT_FALSE(Json::parse(*w.db()->get_kv("relationships"))["rollups"][0]["broken"]);
  EXPECT_TRUE(got["rollups"][0]["broken"]);
}

TEST(Bindings, SetKeepsAndDisplacesShapesAndNamesThePluginInRefusals) {
  Workspace w;
  // Binds a table with the same app and role each time. binding_set answers with all bindings, so
  // the last result shows what the earlier calls left.
  auto set = [&](const char* t, Json extra) {
    Json a = {{"table", t}, {"app", "crm"}, {"role", "contacts"}, {"columns", Json::object()}};
    for (auto it = extra.begin(); it != extra.end(); ++it) a[it.key()] = it.value();
    return w.ok("binding_set", a);
  };
  set("A", {{"shape", "crm:contacts"}, {"core", {{"email", "Mail"}}}});
  set("B", {{"shape", "CRM:contacts"}});
  set("C", {{"shape", " crm:contacts"}});
  // A shape belongs to one table at a time, so D takes crm:contacts from A, whose binding goes
  // entirely. The comparison is exact: B differs in case and C by a leading space, and both stay.
  Json b = set("D", {{"shape", "crm:contacts"}});
  EXPECT_FALSE(b["tables"].contains("A"));
  EXPECT_TRUE(b["tables"].contains("B"));
  EXPECT_EQ(b["tables"]["C"]["shape"], " crm:contacts");
  // Shape of spaces or null keeps the earlier one; no core keeps core; columns replace.
  set("D", {{"core", {{"email", "E"}}}, {"columns", {{"a", "b"}}}});
  // The call before sends no shape and this one sends only spaces, so the first shape of D
  // survives both. core is kept because it's absent here, while the empty columns object wipes the
  // pair a, b.
  b = set("D", {{"shape", "  "}, {"columns", Json::object()}});
  EXPECT_EQ(b["tables"]["D"], Json::parse("{\"app\":\"crm\",\"role\":\"contacts\",\"shape\":\"crm:contacts\","
                                          "\"core\":{\"email\":\"E\"},\"columns\":{}}"));
  EXPECT_EQ(*w.kv("bindings"), kelvra::dump(b));
  b = w.ok("binding_clear", {{"table", "nobody"}});
  EXPECT_EQ(b["tables"].size(), 3u);

  // A binding without role makes the whole record unreadable: nothing is bound.
  w.set_kv("bindings", "{\"tables\":{\"T\":{\"app\":\"crm\",\"role\":\"x\"},\"U\":{\"app\":\"crm\"}}}");
  EXPECT_EQ(w.ok("bindings_get")["tables"].size(), 0u);

  w.table("T", {"a", "b", "c"});
  // This binding reads, but its app is only spaces, so the refusal says "a plugin" where a name
  // would stand.
  w.set_kv("bindings", "{\"tables\":{\"T\":{\"app\":\"  \",\"role\":\"x\"}}}");
  Json d = {{"table", "T"}, {"column", "c"}, {"op", "sum"}, {"field", "a"}, {"field2", "b"}};
  EXPECT_EQ(w.err("worked_derived_set", {{"derived", d}}),
      "\u201cT\u201d is a table a plugin uses, and its worked-out columns are its own.");
  EXPECT_EQ(w.err("worked_remove", {{"table", "T"}, {"column", "c"}}),
      "\u201cT\u201d is a table a plugin uses, and its worked-out columns are its own.");
  w.ok("derived_set", {{"derived", d}});  // the plain command doesn't ask
}

TEST(Records, RelationsTextsStayAsStored) {
  using namespace db;
  // The records are filled by position, so a field added or moved in a struct must be followed
  // here. Flags are true and texts are filled, so that a field lost on the way can show.
  Bound bound{"crm", "contacts", "contact", {{"email", "E-mail"}, {"name", "Name"}}, {{"phone", "Phone"}}};
  Link link{"Orders", "customer", "Customers", "id", "name", true};
  Lookup lookup{"Orders", "city", "customer", "city", true, true};
  Rollup rollup{"Customers", "spent", "Orders", "customer", "sum", "amount", "tax", "state", "void",
      {{"amount", "gt", "10"}, {"state", "eq", ""}}, true};
  Derived derived{"Orders", "total", "add", "amount", "tax", true};
  std::vector<record_bytes::Case> cases;
  record_bytes::both(cases, "Bound", bound);
  // Leads holds empty strings and empty maps beside the filled record, so the cases take in empty
  // values too.
  record_bytes::both(cases, "Bindings", Bindings{{{"Contacts", bound}, {"Leads", Bound{"", "leads", "", {}, {}}}}});
  record_bytes::both(cases, "Link", link);
  record_bytes::both(cases, "Lookup", lookup);
  record_bytes::both(cases, "Rollup", rollup);
  record_bytes::both(cases, "Derived", derived);
  record_bytes::both(cases, "Relationships", Relationships{{link}, {lookup}, {rollup}, {derived}});
  record_bytes::check("relations", cases);
}

}  // namespace
