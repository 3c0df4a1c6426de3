// Locks on rows, columns and tables: the refusals, the commands and their audit entries, and merging.
#include "fields/locks.hpp"

#include "fields/locks_text.hpp"
#include "fields/row_locks.hpp"
#include "fields_fixture.hpp"
#include "util/json_record.hpp"

using namespace fields_test;

namespace {

// The one place for the value-lock sentence. fill puts the locked column's name in its braces, so
// the expectations below differ only in that name.
const char* kValueLocked = "“{}” is locked, so its values can't be changed here. Unlock it first if you're sure.";

std::string fill(std::string tmpl, const std::vector<std::string>& args) {
  // Each argument takes the first pair of braces still left, so the order of the arguments is the
  // order in the text. With more arguments than braces, find gives npos and replace throws
  // std::out_of_range.
  for (const auto& a : args) tmpl.replace(tmpl.find("{}"), 2, a);
  return tmpl;
}

TEST(LockChecks, EachKindRefusesWhatItGuardsAndNothingElse) {
  Workspace w;
  // The three codes differ only in case or a trailing space, so the row checks further down can
  // tell exact matching from a looser kind.
  w.table("Orders", {"code", "amount", "note"},
      {{S("A-1"), S("5"), S("")}, {S("a-1"), S("6"), S("")}, {S("A-1 "), S("7"), S("")}});
  const size_t pos = w.pos("Orders");
  // The workspace's db is taken for one check and let go at the end of the expression, so nothing
  // is held while the commands between the checks run.
  auto check = [&](auto f) { return f(*w.db()); };
  // A check that passes answers with no value; one that refuses answers with the sentence to show.
  auto none = std::optional<std::string>();

  // Nothing stored: every check passes.
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_values_in(pos, std::nullopt); }), none);
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_rows(pos, {1, 2, 3}); }), none);
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_rows_sweep(pos); }), none);
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_structure("Orders", std::string("code")); }), none);

  // A table lock guards structure only.
  w.ok("lock_table", {{"table", "Orders"}, {"on", true}});
  // Without a column the question is about the table's structure as a whole, which is what a table
  // lock answers.
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_structure("Orders", std::nullopt); }),
      "“Orders” is locked, so its columns can't be changed. Unlock it first if you're sure.");
  // check_values takes column positions and check_rows takes row ids. Neither is stopped by the
  // table lock that has just refused a structure change.
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_values(pos, {0, 1, 2}); }), none);
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_rows(pos, {1}); }), none);
  // The command gives the very sentence of the direct check, so the refusal reaches the caller
  // unaltered.
  EXPECT_EQ(w.err("field_add", {{"table", "Orders"}, {"label", "extra"}, {"kind", "text"}}),
      "“Orders” is locked, so its columns can't be changed. Unlock it first if you're sure.");
  // The table lock has to come off first: left on, it would also refuse the structure checks below
  // that are expected to pass.
  w.ok("lock_table", {{"table", "Orders"}, {"on", false}});

  // A column structure lock: only with that column named.
  w.ok("lock_column", {{"table", "Orders"}, {"column", "code"}, {"on", true}});
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_structure("Orders", std::string("code")); }),
      "“code” is locked. Other things point at it, so changing it would break them — unlock it first if "
      "you're sure.");
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_structure("Orders", std::string("note")); }), none);
  // The lock on “code” says nothing when no column is named, so a caller about to change a certain
  // column must pass its name to meet this lock.
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_structure("Orders", std::nullopt); }), none);

  // Value locks: the first locked column in the caller's order is named; positions past the end are skipped.
  w.ok("lock_values", {{"table", "Orders"}, {"column", "note"}, {"on", true}});
  w.ok("lock_values", {{"table", "Orders"}, {"column", "amount"}, {"on", true}});
  // Position 0 is “code”, which has no value lock. Position 2 is “note” and comes before 1 in the
  // list, so “note” is named although “amount” stands earlier in the table.
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_values(pos, {0, 2, 1}); }), fill(kValueLocked, {"note"}));
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_values(pos, {1, 2}); }), fill(kValueLocked, {"amount"}));
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_values(pos, {0, 7}); }), none);
  // A single position asks about that column alone. The check after this one passes no position,
  // which covers the whole table in column order: “amount” at 1 is named ahead of “note” at 2,
  // although “note” was locked first.
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_values_in(pos, std::size_t{0}); }), none);
  EXPECT_EQ(
      check([&](db::DbInner& d) { return d.check_values_in(pos, std::nullopt); }), fill(kValueLocked, {"amount"}));

  // Row locks follow the identifying value exactly: a-1 and "A-1 " pass.
  w.ok("lock_rows", {{"id", w.dataset("Orders").info.id}, {"rids", {1}}, {"on", true}});
  // The lock was set through row 1 but holds for its code “A-1”. Rows 2 and 3 carry “a-1” and “A-1
  // ”, which are other keys.
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_rows(pos, {2, 3}); }), none);
  // Row 2 is free and row 1 is not, so one locked row among those sent refuses the whole set, and
  // the sentence gives that row's key.
  EXPECT_EQ(check([&](db::DbInner& d) {
    return d.check_rows(pos, {2, 1});
  }),
      "Row A-1 is locked, so it can't be changed or removed. Unlock it first if you're sure.");
  // No rows means nothing to refuse, even in a table with a locked row. A change to the whole
  // table has to ask check_rows_sweep instead.
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_rows(pos, {}); }), none);
  // A row added later with the key is locked too.
  w.sql("INSERT INTO " + db::qident(w.dataset("Orders").tbl) + " VALUES (9, 9, 'A-1', '', '')");
  // The row went in by plain SQL, past the lock commands, so only comparing its code with the
  // stored keys can make this refuse.
  EXPECT_NE(check([&](db::DbInner& d) { return d.check_rows(pos, {9}); }), none);
  EXPECT_EQ(check([&](db::DbInner& d) { return d.check_rows_sweep(pos); }),
      "Row A-1 is locked, and this would change every row in “Orders”. Select the rows or the column you "
      "meant, or unlock it first if you're sure.");
}

TEST(LockChecks, UnreadableOrOddSettingsCountAsNoLocks) {
  Workspace w;
  w.table("T", {"a"});
  const size_t pos = w.pos("T");
  w.set_kv("locks", R"({"values":{"T":["a"]},"extra":1})");
  // The optional holds a sentence here: the lock on “a” was read although the record has a key the
  // reader doesn't know.
  EXPECT_TRUE(w.db()->check_values(pos, {0})) << "an extra key reads normally";
  // Both texts contain a well-formed lock on “a”. The first gives a string where a list belongs,
  // the second repeats a key, and either fault drops the whole record, not just the faulty part.
  for (const char* bad : {R"({"values":{"T":["a"]},"tables":"T"})", R"({"values":{"T":["a"]},"values":{}})"}) {
    w.set_kv("locks", bad);
    EXPECT_FALSE(w.db()->check_values(pos, {0})) << bad;
    EXPECT_EQ(w.ok("locks_get"), Json::parse(R"({"columns":{},"tables":[],"values":{},"rows":{}})"));
    // …and a change sets the stored text aside rather than saving a fresh record over it.
    w.sql("DELETE FROM __kv WHERE k = 'locks.unreadable'");
    // The command fails after moving the old text, and the lock it asked for is not saved, so it
    // has to be sent again.
    EXPECT_EQ(w.err("lock_table", {{"table", "T"}, {"on", true}}),
        "This workspace's lock settings couldn't be read, so they were set aside and a new list started.");
    // The text is kept byte for byte under its own key. That key is emptied before the command in
    // both rounds, so the second round can't pass or fail on what the first one left.
    EXPECT_EQ(w.kv("locks.unreadable"), std::optional<std::string>(bad));
    EXPECT_FALSE(w.kv("locks"));
  }
}

TEST(LockCommands, TogglesSaveAndAuditEveryTime) {
  Workspace w;
  const std::string id = w.table("T", {"a", "b"});
  w.ok("lock_table", {{"table", "T"}, {"on", true}});
  // Locking twice keeps a single “T” in the list, but the second call is still audited, as the
  // count below shows.
  Json l = w.ok("lock_table", {{"table", "T"}, {"on", true}});
  EXPECT_EQ(l["tables"], Json::array({"T"}));
  // Taking a lock off a table that doesn't exist is accepted and changes nothing stored.
  w.ok("lock_table", {{"table", "Nowhere"}, {"on", false}});
  w.ok("lock_column", {{"table", "T"}, {"column", "a"}, {"on", true}});
  l = w.ok("lock_column", {{"table", "T"}, {"column", "a"}, {"on", false}});
  EXPECT_EQ(l["columns"], Json::object()) << "the last column leaves no empty list";
  // The stored text is compared to the byte, key order included. With no row locks, row_columns is
  // left out altogether rather than written empty.
  EXPECT_EQ(*w.kv("locks"), R"({"columns":{},"tables":["T"],"values":{},"rows":{}})");

  auto a = w.audit();
  // Five commands have run, and five entries are expected: the repeated lock and the unlock of an
  // unknown table count too. The assertion stops the test before the indexes below could run past
  // the end.
  ASSERT_EQ(a.size(), 5u);
  EXPECT_EQ(a[0].action, "Locked table");
  EXPECT_EQ(a[1].action, "Locked table");
  // The commands were given a table name, and the entry carries the id of the dataset that bears
  // it.
  EXPECT_EQ(a[0].dsid, id);
  EXPECT_EQ(a[2].action, "Unlocked table");
  EXPECT_EQ(a[2].dsid, "") << "no table bears the name";
  EXPECT_EQ(a[3].action, "Locked column");
  EXPECT_EQ(a[4].action, "Unlocked column");
  EXPECT_EQ(a[4].detail, "a");

  // A string is not taken for a boolean, even one that reads like a yes.
  EXPECT_NE(w.err("lock_table", {{"table", "T"}, {"on", "yes"}}).find("invalid args `on`"), std::string::npos);
}

TEST(LockRows, CountsKeysAndBlanks) {
  Workspace w;
  // Rows 1 and 2 share the key “X”, row 3 has only spaces, row 4 has NULL, and row 5 begins with a
  // space.
  const std::string id = w.table("T", {"key", "v"},
      {{S("X"), S("1")}, {S("X"), S("2")}, {S("  "), S("3")}, {std::nullopt, S("4")}, {S(" Y"), S("5")}});
  Json r = w.ok("lock_rows", {{"id", id}, {"rids", {1, 2, 3}}, {"on", true}});
  // changed counts keys, not rows: rows 1 and 2 add the one key “X”, and row 3 is counted as blank
  // instead.
  EXPECT_EQ(r["changed"], 1);
  EXPECT_EQ(r["skipped_blank"], 1);
  EXPECT_EQ(r["key_column"], "key");
  EXPECT_EQ(r["locks"]["rows"]["T"], Json::array({"X"}));

  r = w.ok("lock_rows", {{"id", id}, {"rids", {5}}, {"on", true}});
  EXPECT_EQ(r["locks"]["rows"]["T"], Json::array({"X", " Y"})) << "keys are stored untrimmed";
  // The answer holds row ids. A repeated 5 comes back once, the unknown 99 is dropped, and the
  // blank rows 3 and 4 are never locked.
  EXPECT_EQ(w.ok("locked_rows", {{"id", id}, {"rids", {1, 2, 3, 4, 5, 5, 99}}}), Json::array({1, 2, 5}));

  // Only blanks: saved, not audited.
  size_t audits = w.audit().size();
  r = w.ok("lock_rows", {{"id", id}, {"rids", {3, 4}}, {"on", true}});
  EXPECT_EQ(r["changed"], 0);
  EXPECT_EQ(r["skipped_blank"], 2) << "NULL and a blank text count apart";
  EXPECT_EQ(w.audit().size(), audits);

  // Unlocking a key frees every row bearing it, also rows not sent.
  w.ok("lock_rows", {{"id", id}, {"rids", {1}}, {"on", false}});
  // Only row 1 was sent, but its key “X” is gone, so row 2 is free as well. Row 5 keeps its lock
  // through “ Y”.
  EXPECT_EQ(w.ok("locked_rows", {{"id", id}, {"rids", {1, 2, 5}}}), Json::array({5}));
  EXPECT_EQ(w.audit().back().action, "Unlocked rows");

  EXPECT_EQ(w.err("lock_rows", {{"id", "ds999"}, {"rids", {1}}, {"on", true}}), "Unknown dataset");
  EXPECT_EQ(w.err("locked_rows", {{"id", "ds999"}, {"rids", {1}}}), "Unknown dataset");
  // A table without columns has nothing that could identify a row, so the lock is refused by name
  // instead of being saved without a key.
  const std::string empty = w.table("Empty", {});
  EXPECT_EQ(w.err("lock_rows", {{"id", empty}, {"rids", {1}}, {"on", true}}),
      "Can't tell which column identifies a row in “Empty”.");
}

TEST(LockRows, AuditDetailListsTenKeysAndMasksSensitiveOnes) {
  Workspace w;
  std::vector<std::vector<Cell>> rows;
  Json rids = Json::array();
  // Twelve keys are two more than the detail lists, which gives the “2 more” looked for below.
  for (int i = 1; i <= 12; ++i) {
    rows.push_back({"K" + std::to_string(i)});
    rids.push_back(i);
  }
  const std::string id = w.table("T", {"key"}, rows);
  w.ok("lock_rows", {{"id", id}, {"rids", rids}, {"on", true}});
  std::string detail = w.audit().back().detail;
  // The distance from the found text to the end equals the text's own length, so it must be the
  // last thing in the detail.
  EXPECT_EQ(detail.size() - detail.find(" · and 2 more"), std::string(" · and 2 more").size()) << detail;
  // Ten listed keys have nine commas between them, and the closing part adds none.
  EXPECT_EQ(std::count(detail.begin(), detail.end(), ','), 9);

  const std::string acct =
      w.table("Accounts", {"iban", "owner"}, {{S("DE0012345 6789"), S("Ann")}, {S("77"), S("Bo")}});
  // The column becomes sensitive before the lock is set, so the keys in that lock's audit entry
  // have to be masked.
  w.ok("field_set", {{"def", {{"table", "Accounts"}, {"column", "iban"}, {"kind", "sensitive"}}}});
  w.ok("lock_rows", {{"id", acct}, {"rids", {1, 2}}, {"on", true}});
  detail = w.audit().back().detail;
  // The long key shows its last four characters; “77” is too short to show any without giving
  // itself away, so it is dots alone. The two may come in either order.
  EXPECT_TRUE(detail == "•••• 6789, ••••" || detail == "••••, •••• 6789") << detail;
}

TEST(MergeLocks, UnionKeepsLocalFirst) {
  db::Locks local, incoming;
  local.tables = {"A"};
  local.values["T"] = {"x"};
  incoming.tables = {"B", "A"};
  incoming.values["T"] = {"y", "x"};
  incoming.columns["U"] = {"k"};
  // “A” and “x” are on both sides and appear once, in their local place; “B” and “y” go after
  // them. Column “U” is only in the incoming record and is taken over whole.
  auto m = db::merge_locks(local, incoming);
  EXPECT_EQ(m.tables, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(m.values["T"], (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(m.columns["U"], (std::vector<std::string>{"k"}));
}

// The stored text is read without a tree where it is plain, and every text reads (or fails) as
// the general reader has it; the text written is the tree's to the byte.
TEST(LocksText, PlainTextsReadAsTheGeneralReaderDoes) {
  db::Locks full;
  // The repeated table name and the empty list under “T” must be written as they are: writing
  // neither merges nor drops entries.
  full.tables = {"Ledger", "Ledger"};
  full.columns["Écritures"] = {"N°", "Date"};
  full.values["T"] = {};
  full.rows["Entries"] = {"JE-1", "JE-\u00e9", "a\"b", "tab\there", ""};
  full.rows["Lines"] = {"JE-1.01"};
  full.row_columns["Lines"] = "Line";
  const std::string written = db::locks_text(full);
  EXPECT_EQ(written, kelvra::dump(kelvra::Json(full)));
  db::Locks plain = full;
  // The quote and the tab are left out because they need escapes in JSON. The accented letter
  // stays, since text beyond ASCII still counts as plain.
  plain.rows["Entries"] = {"JE-1", "é", ""};
  struct Case {
    std::string text;
    // Whether the quick reader takes the text itself. False doesn't mean bad text: escapes and
    // unknown keys are merely left to the general reader.
    bool plain;
  };
  const Case cases[] = {
      {"{}", true},
      {db::locks_text(plain), true},
      {kelvra::dump_pretty(kelvra::Json(plain)), true},
      {written, false},  // escapes: the general reader's
      {R"({"tables":["a","a"],"row_columns":{}})", true},
      {R"({"extra":1,"rows":{"T":["a"]}})", false},
      {R"({"rows":{},"rows":{}})", false},
      {R"({"rows":{"T":["a"],"T":["b"]}})", false},
      {R"({"tables":"x"})", false},
      {R"({"tables":[1]})", false},
      {R"({"rows":null})", false},
      {"{} x", false},
      {"\xEF\xBB\xBF{}", false},
      {"{\"tables\":[\"\xC3\"]}", false},
      {"[]", false},
      {"", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text.substr(0, 80));
    EXPECT_EQ(db::read_plain_locks_text(k.text).has_value(), k.plain);
    // Both stay empty when their reader throws, so one comparison covers both outcomes: the same
    // record read, or a failure on both sides. The wording of the errors is not compared.
    std::optional<std::string> general, read;
    try {
      general = kelvra::dump(kelvra::Json(
          kelvra::read_as<db::Locks>(kelvra::parse_strict(k.text, {"columns", "values", "rows", "row_columns"}))));
    } catch (const std::exception&) {
    }
    try {
      read = kelvra::dump(kelvra::Json(db::read_locks_text(k.text)));
    } catch (const std::exception&) {
    }
    EXPECT_EQ(read, general);
  }
}

}  // namespace

namespace {

// A workspace written before row keys were kept apart: every key in the settings text.
TEST(LockStore, AnOldRecordsRowLocksHoldAndMoveOverOnce) {
  Workspace w;
  w.table("Orders", {"code", "note"}, {{S("A-1"), S("")}, {S("B-2"), S("")}, {S("C-3"), S("")}});
  const size_t pos = w.pos("Orders");
  const std::string old_text =
      R"({"columns":{},"tables":[],"values":{"Orders":["note"]},"rows":{"Orders":["C-3","A-1"]},)"
      R"("row_columns":{"Orders":"code"}})";
  w.set_kv("locks", old_text);
  const Json got = w.ok("locks_get");
  // The keys come back in stored order, “C-3” first, not in the order of the table's rows.
  EXPECT_EQ(got["rows"]["Orders"], Json::array({"C-3", "A-1"}));
  EXPECT_EQ(got["values"]["Orders"], Json::array({"note"}));
  EXPECT_EQ(w.db()->check_rows(pos, {1}),
      "Row A-1 is locked, so it can't be changed or removed. Unlock it first if you're sure.");
  EXPECT_EQ(w.db()->check_rows(pos, {2}), std::nullopt);
  // The sweep names the first stored key, “C-3”, although “A-1” is the earlier row.
  EXPECT_EQ(w.db()->check_rows_sweep(pos),
      "Row C-3 is locked, and this would change every row in “Orders”. Select the rows or the column you "
      "meant, or unlock it first if you're sure.");
  // The keys left the text once, in their order; reading again finds the same.
  EXPECT_EQ(*w.kv("locks"),
      R"({"columns":{},"tables":[],"values":{"Orders":["note"]},"rows":{},"row_columns":{"Orders":"code"}})");
  // The settings text now has empty rows, so an equal answer means the keys are read from where
  // they were moved.
  EXPECT_EQ(w.ok("locks_get"), got);
  // Later locks go after them, and unlocking takes out only that key.
  w.ok("lock_rows", {{"id", w.dataset("Orders").info.id}, {"rids", {2}}, {"on", true}});
  w.ok("lock_rows", {{"id", w.dataset("Orders").info.id}, {"rids", {3}}, {"on", false}});
  EXPECT_EQ(w.ok("locks_get")["rows"]["Orders"], Json::array({"A-1", "B-2"}));
  // With “C-3” unlocked, “A-1” is the first key left. Should the sweep pass by mistake, the empty
  // string doesn't begin with the text and the test fails.
  EXPECT_EQ(w.db()->check_rows_sweep(pos).value_or("").rfind("Row A-1 is locked", 0), 0u);
  // A whole save (as a rename does) keeps the keys and their order.
  db::Locks l = w.db()->locks();
  // This changes only the record in memory; save_locks has to follow before the new name counts.
  db::locks_follow_table_rename(l, "Orders", "Sales");
  w.db()->save_locks(l);
  EXPECT_EQ(w.ok("locks_get")["rows"], Json({{"Sales", {"A-1", "B-2"}}}));
}

TEST(LockStore, AddingKeysSkipsOnlyThoseLockedInTheirOwnTable) {
  Workspace w;
  w.table("Orders", {"code"}, {{S("a")}});
  // The variable shares its name with the namespace, yet db:: still works, because a name before
  // the colons is looked up among namespaces and types only.
  auto db = w.db();
  // The result is the number of keys added, over both tables together.
  EXPECT_EQ(db::add_row_keys(*db, {{"Orders", "z"}, {"Orders", "\u00e9"}, {"Other", "a"}}), 3u);
  // "é" sorts after "z" byte by byte; an "a" locked in another table doesn't hold in this one.
  EXPECT_EQ(db::add_row_keys(*db, {{"Orders", "a"}, {"Orders", "z"}, {"Orders", "\u00e9"}, {"Orders", "m"}}), 2u);
  // A key that is already there adds nothing and is not an error.
  EXPECT_EQ(db::add_row_keys(*db, {{"Orders", "\u00e9"}}), 0u);
  // Keys stay in the order they were added, not sorted: the second call put “a” and “m” behind the
  // two it skipped.
  EXPECT_EQ(db::stored_row_keys(*db->conn), (db::NameLists{{"Orders", {"z", "\u00e9", "a", "m"}}, {"Other", {"a"}}}));
}

}  // namespace
