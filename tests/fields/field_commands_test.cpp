// The field commands: adding, setting, declaring, forgetting and retyping fields, and who may.
#include "fields_fixture.hpp"

using namespace fields_test;

namespace {

// No kind is set unless extra brings one, so tests can also send definitions without it.
Json def(const std::string& table, const std::string& column, Json extra = Json::object()) {
  Json j = {{"table", table}, {"column", column}};
  for (auto it = extra.begin(); it != extra.end(); ++it) j[it.key()] = it.value();
  return j;
}

// Reads the saved record itself, not the fields_get reply, so defaults worked out for columns
// don't show up. The "fields" setting must exist, since it is dereferenced unchecked; a definition
// that isn't there gives a null Json.
Json stored(Workspace& w, const std::string& table, const std::string& column) {
  const Json all = Json::parse(*w.kv("fields"));
  for (const auto& d : all["defs"])
    if (d["table"] == table && d["column"] == column) return d;
  return Json();
}

TEST(FieldAdd, AddsTheColumnAndAUserDefinition) {
  Workspace w;
  w.table("T", {"due"});
  EXPECT_EQ(w.err("field_add", {{"table", "T"}, {"label", "   "}, {"kind", "text"}}), "Give the field a name first.");
  EXPECT_EQ(w.err("field_add", {{"table", "Nope"}, {"label", "x"}, {"kind", "text"}}),
      "“Nope” isn't open in this workspace.");
  // The label is trimmed and compared without regard to case, so " Due " clashes with the column
  // due. The message shows the trimmed label as it was typed.
  EXPECT_EQ(w.err("field_add", {{"table", "T"}, {"label", " Due "}, {"kind", "text"}}),
      "There's already a field called “Due”.");

  // A blank kind falls back to text and null options are accepted.
  Json got = w.ok("field_add", {{"table", "T"}, {"label", " Total "}, {"kind", " "}, {"options", nullptr}});
  // The reply lists the table's whole set of fields, so the new one comes second, after due.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]["column"], "Total");
  EXPECT_EQ(got[1]["kind"], "text");
  EXPECT_EQ(got[1]["mine"], true);
  EXPECT_EQ(got[1]["order"], 1);
  EXPECT_EQ(w.dataset("T").info.columns.back().name, "Total");
  EXPECT_EQ(w.audit().back().action, "Added column");
}

TEST(FieldSet, KeepsOwnerMarkersOfAStoredDefinition) {
  Workspace w;
  w.table("T", {"a", "b"});
  // The record is written straight into the settings so that a starts out with its owner markers
  // already in place.
  w.set_kv("fields", R"({"defs":[{"table":"T","column":"a","mine":true,"names_rows":true,"core":"key","by":"Shop"}]})");
  // The call tries to clear mine, names_rows and by. The stored values win for those and core is
  // carried over, while an ordinary property such as label takes the new value.
  w.ok("field_set", {{"def", def("T", "a", {{"mine", false}, {"names_rows", false}, {"by", ""}, {"label", "A!"}})}});
  Json s = stored(w, "T", "a");
  EXPECT_EQ(s["mine"], true);
  EXPECT_EQ(s["names_rows"], true);
  EXPECT_EQ(s["core"], "key");
  EXPECT_EQ(s["by"], "Shop");
  EXPECT_EQ(s["label"], "A!");
  // With nothing stored for b there are no markers to keep: mine is taken from the call, but
  // names_rows is forced to false.
  w.ok("field_set", {{"def", def("T", "b", {{"names_rows", true}, {"mine", true}})}});
  EXPECT_EQ(stored(w, "T", "b")["names_rows"], false);
  EXPECT_EQ(stored(w, "T", "b")["mine"], true);

  // Forgetting drops the definition, not the column. Naming an unknown column is no error, and the
  // reply still lists both columns.
  w.ok("field_forget", {{"table", "T"}, {"column", "b"}});
  EXPECT_TRUE(stored(w, "T", "b").is_null());
  EXPECT_EQ(w.ok("field_forget", {{"table", "T"}, {"column", "zzz"}}).size(), 2u);
}

TEST(FieldDeclare, MergesOptionsAndLeavesUserFieldsAlone) {
  Workspace w;
  w.table("T", {"status", "mine"});
  w.set_kv("fields", R"({"defs":[{"table":"T","column":"status","options":["a","b","c"],"by":"Old","pad":3},)"
                     R"({"table":"T","column":"mine","mine":true,"kind":"date"}]})");
  // Declared options come first in their own order, then the stored ones not already named: b, d
  // and then a, c. The app name is trimmed, and the old pad of 3 is not carried over.
  w.ok("field_declare", {{"def", def("T", "status", {{"options", {"b", "d"}}, {"kind", "choice"}})}, {"by", " Shop "}});
  Json s = stored(w, "T", "status");
  EXPECT_EQ(s["options"], Json::array({"b", "d", "a", "c"}));
  EXPECT_EQ(s["by"], "Shop");
  EXPECT_EQ(s["pad"], 0) << "every other field comes from the declaration";

  // The stored definition is marked mine, so the declaration succeeds but changes nothing: the
  // kind stays date and by stays empty.
  Json reply = w.ok("field_declare", {{"def", def("T", "mine", {{"kind", "text"}})}, {"by", "Shop"}});
  EXPECT_EQ(reply[1]["kind"], "date");
  EXPECT_EQ(reply[1]["by"], "");

  // T has no column called new, and the definition is stored all the same.
  w.ok("field_declare", {{"def", def("T", "new", {{"mine", true}})}, {"by", "Shop"}});
  EXPECT_EQ(stored(w, "T", "new")["mine"], true) << "mine is stored as the app sent it";
}

TEST(PluginForgetFields, RemovesPlainAppFieldsOnly) {
  Workspace w;
  w.table("T", {"a"});
  // Of these six definitions, a and b are Shop's plain fields. The others stay because of a core
  // value, a mine mark or another owner; a core of one space still counts as set.
  w.set_kv("fields",
      R"({"defs":[{"table":"T","column":"a","by":"Shop"},{"table":"U","column":"b","by":"Shop"},)"
      R"({"table":"T","column":"k","by":"Shop","core":"key"},{"table":"T","column":"m","by":"Shop","mine":true},)"
      R"({"table":"T","column":"s","by":"Shop","core":" "},{"table":"T","column":"o","by":"Other"}]})");
  // A blank app name removes nothing and leaves no audit entry.
  EXPECT_EQ(w.ok("plugin_forget_fields", {{"app", "  "}}), Json::array());
  EXPECT_EQ(w.audit().size(), 0u);
  // Table U does not exist in this workspace, yet its definition is removed too. The reply names
  // fields as "column on table", in stored order.
  EXPECT_EQ(w.ok("plugin_forget_fields", {{"app", " Shop "}}), Json::array({"a on T", "b on U"}));
  auto a = w.audit().back();
  EXPECT_EQ(a.tname, "(plugins)");
  EXPECT_EQ(a.action, "Removed a plugin");
  EXPECT_EQ(a.detail, "Shop · 2 fields");
  EXPECT_EQ(Json::parse(*w.kv("fields"))["defs"].size(), 4u);
  EXPECT_EQ(w.ok("plugin_forget_fields", {{"app", "Shop"}}), Json::array());
}

TEST(FieldRetype, RefusesAppOwnedAndCoreFields) {
  Workspace w;
  w.table("T", {"a", "b", "c", "d"});
  w.table("Bound", {"x", "y"});
  // The spaces around Shop, here and in a's definition, must not appear in the messages below.
  w.set_kv("bindings", R"({"tables":{"Bound":{"app":" Shop ","role":"orders"}}})");
  w.set_kv("fields", R"({"defs":[{"table":"T","column":"a","by":" Shop "},{"table":"T","column":"b","core":"key"},)"
                     R"({"table":"Bound","column":"x","mine":true,"by":"Shop"}]})");
  EXPECT_EQ(w.err("field_retype", {{"def", def("T", "a", {{"kind", "number"}})}}),
      "“a” belongs to Shop — its screens rely on it, so it can't be changed from here.");
  // A core field with no by value has no app to name, so the message speaks of the plugins in
  // general.
  EXPECT_EQ(w.err("field_retype", {{"def", def("T", "b", {{"kind", "number"}})}}),
      "“b” belongs to the plugins — its screens rely on it, so it can't be changed from here.");
  // y has no definition at all; the table's binding alone is enough to refuse.
  EXPECT_EQ(w.err("field_retype", {{"def", def("Bound", "y", {{"kind", "number"}})}}),
      "“Bound” is a table Shop uses. Only columns you added yourself can be changed here.");
  // mine outweighs both the by value and the table's binding, so this retype goes through.
  EXPECT_EQ(w.ok("field_retype", {{"def", def("Bound", "x", {{"kind", "number"}})}})[0]["kind"], "number");
  EXPECT_EQ(w.ok("field_retype", {{"def", def("T", "c", {{"kind", "money"}})}})[2]["kind"], "money");
}

}  // namespace
