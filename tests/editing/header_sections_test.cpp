// The header-row toggle both ways and the names it makes, and sections: placing, ids, edits, reopening.
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using Strings = std::vector<std::string>;

// Toggles a table's header row in both directions, and places, edits and removes sections,
// checking the results in the dataset's info and by SQL. Turning the header off makes the column
// names the first data row; turning it on takes the first row by __ord out of the data and makes
// names from it. Tests that need an unusual first row change the table by SQL between two toggles.
// Sections are the segments of the same info, placed between rows by a fractional ord.
class Header : public Workspace {
 protected:
  Json info(const std::string& id) {
    auto d = db();
    return Json(d->datasets[d->idx(id)].info);
  }
  Strings names(const std::string& id) {
    Strings out;
    Json i = info(id);
    for (const auto& c : i["columns"]) out.push_back(c["name"].get<std::string>());
    return out;
  }
  // Row ids in __ord order, so a test sees renumbering as well as reordering.
  std::vector<int64_t> rids(const std::string& id) {
    auto r = sql("SELECT __rid FROM " + tbl(id) + " ORDER BY __ord");
    std::vector<int64_t> out;
    for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.i64(i, 0));
    return out;
  }
};

TEST_F(Header, DataDirectionThenHeaderDirection) {
  std::string id = table("T", {"Name", "O'Brien \"q\""}, {{"Ann", "7"}, {"Bob", "8"}});
  // Gives the table an undo step, so that the toggle has something to clear.
  call("set_cells", {{"req", {{"id", id}, {"edits", {{{"rid", 1}, {"col", 0}, {"value", "Ann2"}}}}}}});
  // Tables read as having a header row, so the first toggle puts it back as data.
  Json got = call("toggle_header", {{"id", id}});
  EXPECT_FALSE(got["first_row_is_header"].get<bool>());
  EXPECT_EQ(got["rows"], 3);
  EXPECT_EQ(names(id), (Strings{"Column 1", "Column 2"}));
  EXPECT_EQ(column(id, "Column 2"), (Strings{"O'Brien \"q\"", "7", "8"}));
  EXPECT_EQ(info(id)["columns"][1]["type"], "text");
  // The names row takes id 1 and Ann's row moves from 1 to 2, so a step recorded against the old
  // ids would point at the wrong row. Both stacks are empty after the toggle.
  EXPECT_EQ(rids(id), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(last_audit()["detail"], "header \u2192 data");
  EXPECT_EQ(call("can_undo", {{"id", id}}), Json::array({false, false}));
  EXPECT_EQ(fails("undo", {{"id", id}}), "Nothing to undo");

  got = call("toggle_header", {{"id", id}});
  EXPECT_TRUE(got["first_row_is_header"].get<bool>());
  EXPECT_EQ(names(id), (Strings{"Name", "O'Brien \"q\""}));
  // With O'Brien out of the data only 7 and 8 remain, so the type goes back from text to number.
  EXPECT_EQ(info(id)["columns"][1]["type"], "number");
  EXPECT_EQ(rids(id), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(last_audit()["detail"], "data \u2192 header");
}

TEST_F(Header, HeaderNamesTrimFillAndNumber) {
  struct Case {
    Strings first;
    Strings names;
  } cases[] = {
      {{" Name ", "", "City", "Name"}, {"Name", "Column 2", "City", "Name_2"}},
      {{"Column 2", "", "x", "y"}, {"Column 2", "Column 2_2", "x", "y"}},
      {{"__ord", "\u00a0__Status", "a", "b"}, {"__ord_2", "__Status_2", "a", "b"}},
  };
  // Names are trimmed first, of a no-break space too. A blank is named by its position, so the
  // second is Column 2, or Column 2_2 when that is taken. A repeat, or a reserved name in any
  // case, gets _2.
  for (const auto& c : cases) {
    std::string id = table("T" + c.names[0], {"a", "b", "c", "d"}, {c.first, {"1", "2", "3", "4"}});
    call("toggle_header", {{"id", id}});  // data direction: names become a row
    // Row 1 now holds a, b, c, d; removing it leaves the case's own row first for the next toggle.
    sql("DELETE FROM " + tbl(id) + " WHERE __rid = 1");
    call("toggle_header", {{"id", id}});
    EXPECT_EQ(names(id), c.names);
    EXPECT_EQ(column(id, c.names[0]), (Strings{"1"}));
  }
}

TEST_F(Header, HeaderDirectionTakesExactlyOneRow) {
  std::string id = table("T", {"a"}, {{"x"}, {"y"}, {"z"}});
  call("toggle_header", {{"id", id}});
  sql("UPDATE " + tbl(id) + " SET __ord = 1");  // every row shares the smallest order
  // The tie still has to give up just one row: the names row goes and x, y, z stay.
  call("toggle_header", {{"id", id}});
  EXPECT_EQ(names(id), (Strings{"a"}));
  EXPECT_EQ(column(id, "a"), (Strings{"x", "y", "z"}));

  std::string empty = table("E", {"a"}, {});
  call("toggle_header", {{"id", empty}});
  sql("DELETE FROM " + tbl(empty));
  // With no row to take, the column keeps the name Column 1, but the flag still turns on.
  Json got = call("toggle_header", {{"id", empty}});
  EXPECT_EQ(names(empty), (Strings{"Column 1"}));
  EXPECT_TRUE(got["first_row_is_header"].get<bool>());
}

TEST_F(Header, ComparisonTablesRefused) {
  std::string id = table("T", {"a"}, {{"x"}});
  {
    // Set in memory only, and the block ends d before the command runs.
    auto d = db();
    d->datasets[d->idx(id)].info.kind = "comparison";
  }
  EXPECT_EQ(fails("toggle_header", {{"id", id}}), "Comparison results don't have a header toggle.");
  EXPECT_EQ(fails("toggle_header", {{"id", "ds99"}}), "Unknown dataset");
}

using Sections = Header;

TEST_F(Sections, PlacesFromNeighboursIdsAndReopen) {
  std::string id = table("T", {"a"}, {{"1"}, {"2"}, {"3"}});
  auto add = [&](Json after, bool above, const std::string& label) {
    Json args = {{"id", id}, {"above", above}, {"label", label}, {"color", "red"}};
    if (!after.is_null()) args["afterRid"] = after;
    return call("insert_divider", args);
  };
  add(nullptr, true, "end");  // 4, whatever above says
  // Between two rows, ord is halfway: below row 2 it is (2 + 3) / 2 = 2.5, and above row 3 the
  // same. Past the last row it is 3 + 1 = 4.
  add(1, true, "top");        // 0.5
  add(2, false, "mid");       // 2.5
  add(3, true, "mid2");       // 2.5 again, after the older one
  EXPECT_EQ(fails("insert_divider", {{"id", id}, {"afterRid", 77}, {"above", false}, {"label", "x"}, {"color", ""}}),
      "That row isn't in this table any more. It may have been deleted; reload and try again.");
  Json got = add(3, false, "last");  // 4
  std::vector<std::pair<std::string, double>> seen;
  std::vector<int64_t> ids;
  for (const auto& s : got["segments"]) {
    seen.emplace_back(s["label"].get<std::string>(), s["ord"].get<double>());
    ids.push_back(s["id"].get<int64_t>());
    EXPECT_FALSE(s.contains("group"));
  }
  // Sorted by ord, with ties in order of insertion: end and last both have 4, and end came first.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, double>>{
                      {"top", 0.5}, {"mid", 2.5}, {"mid2", 2.5}, {"end", 4}, {"last", 4}}));
  EXPECT_EQ(ids, (std::vector<int64_t>{2, 3, 4, 1, 5}));  // the failed insert took no id
  EXPECT_EQ(last_audit()["action"], "Added section");
  EXPECT_EQ(last_audit()["detail"], "last");

  call("rename_divider", {{"id", id}, {"segId", 3}, {"label", ""}});
  EXPECT_EQ(last_audit()["action"], "Renamed section");
  call("recolor_divider", {{"id", id}, {"segId", 3}, {"color", "blue"}});
  EXPECT_EQ(last_audit()["detail"], "blue");
  call("remove_divider", {{"id", id}, {"segId", 1}});
  EXPECT_EQ(last_audit()["action"], "Removed section");
  int64_t audits = audit_count();
  call("remove_divider", {{"id", id}, {"segId", 42}});  // no such section: still an entry
  EXPECT_EQ(audit_count(), audits + 1);

  reopen();
  Json segs = info(id)["segments"];
  ASSERT_EQ(segs.size(), 4u);
  EXPECT_EQ(segs[1]["label"], "");
  EXPECT_EQ(segs[1]["color"], "blue");
  // This removes the highest id and leaves 4 as the largest, so counting up from what remains
  // would give 5 again.
  call("remove_divider", {{"id", id}, {"segId", 5}});
  Json again = call("insert_divider", {{"id", id}, {"above", false}, {"label", "n"}, {"color", ""}});
  EXPECT_EQ(again["segments"].back()["id"], 6);  // ids are never reused
  EXPECT_EQ(fails("rename_divider", {{"id", "ds9"}, {"segId", 1}, {"label", ""}}), "Unknown dataset");
}

}  // namespace
}  // namespace edit_test
