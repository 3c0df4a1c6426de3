// A new-record form's reads in one call: each part is what its own command answers.
#include "fields_fixture.hpp"

using namespace fields_test;

namespace {

TEST(NewRecordReads, AnswersAsTheReadsAskedOneByOne) {
  Workspace w;
  // The highest number in use is 0042, so the key expected further down is INV-0043.
  w.table("Invoices", {"no", "customer", "note"}, {{S("INV-0041"), S("C1"), S("")}, {S("INV-0042"), S("C1"), S("")}});
  w.table("Items", {"line", "no", "sku"});
  w.table("Customers", {"id", "name"}, {{S("C1"), S("Bakery")}});
  w.ok("field_set", {{"def", {{"table", "Invoices"}, {"column", "note"}, {"label", "Note"}, {"group", "Extra"}}}});
  w.ok("field_set", {{"def", {{"table", "Items"}, {"column", "sku"}, {"label", "Product"}, {"required", true}}}});
  w.ok("link_set", {{"link", {{"from_table", "Invoices"}, {"from_column", "customer"}, {"to_table", "Customers"},
                                 {"to_column", "id"}, {"display", "name"}}}});
  // Read once and checked for its single link; comparing with an empty answer would prove little.
  const Json rel = w.ok("relationships_get");
  ASSERT_EQ(rel["links"].size(), 1u);

  struct Case {
    const char* what;
    Json args;
    // Both are null when that part wasn't asked for.
    Json items_fields, key;
  };
  // The expected answers are drawn while this table is built, before the combined call. The dated
  // key has to come out the same the second time, so asking for a key must not use it up.
  const Case cases[] = {
      {"with lines and a key", {{"table", "Invoices"}, {"items", "Items"}, {"column", "no"}},
          w.ok("fields_get", {{"table", "Items"}}), "INV-0043"},
      {"a dated key",
          {{"table", "Invoices"}, {"column", "no"}, {"format", "dated"}, {"prefix", "JE"}, {"today", "20240115"}},
          nullptr,
          w.ok("next_key",
              {{"table", "Invoices"}, {"column", "no"}, {"format", "dated"}, {"prefix", "JE"}, {"today", "20240115"}})},
      {"no key to draw", {{"table", "Invoices"}}, nullptr, nullptr},
      // The form draws it again itself and says why it failed.
      {"a key that can't be drawn", {{"table", "Invoices"}, {"column", "gone"}}, nullptr, nullptr},
      {"lines on a table that isn't there", {{"table", "Invoices"}, {"items", "Nope"}}, Json::array(), nullptr},
  };
  // A part that can't be answered doesn't fail the call: the undrawable key comes back null, and
  // the missing lines table gives an empty list, not null.
  for (const auto& c : cases) {
    Json got = w.ok("new_record_reads", c.args);
    EXPECT_EQ(got["fields"], w.ok("fields_get", {{"table", "Invoices"}})) << c.what;
    EXPECT_EQ(got["relationships"], rel) << c.what;
    EXPECT_EQ(got["items_fields"], c.items_fields) << c.what;
    EXPECT_EQ(got["key"], c.key) << c.what;
  }
}

}  // namespace
