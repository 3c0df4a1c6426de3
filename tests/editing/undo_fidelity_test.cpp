// Undo, redo and the edit paths giving back exactly what was there: NULLs, unknown rows, row orders, the header toggle, column types.
#include <set>
#include <string>
#include <vector>

#include "support/edit_fixture.hpp"
#include "../import_export/csv_files.hpp"

namespace edit_test {
namespace {

class Fidelity : public Workspace {
 protected:
  std::string type_of(const std::string& id, size_t col) {
    auto d = db();
    return d->datasets[d->idx(id)].info.columns.at(col).type;
  }
};

Json edits_req(const std::string& id, const Json& edits) { return {{"req", {{"id", id}, {"edits", edits}}}}; }


// A blank cell of a file is NULL and stays NULL through delete and undo, so it still sorts last.
TEST_F(Fidelity, DeletedRowsComeBackWithTheirNulls) {
  csv_test::put(dir / "n.csv", "a,b\nx,1\n,\ny,2\n");
  std::string id = call("import_csv", {{"path", (dir / "n.csv").string()}})["id"];
  ASSERT_EQ(sql("SELECT count(*) FROM " + tbl(id) + " WHERE a IS NULL AND b IS NULL").i64(0, 0), 1);
  call("delete_rows", {{"id", id}, {"rids", {2}}});
  call("undo", {{"id", id}});
  EXPECT_EQ(sql("SELECT count(*) FROM " + tbl(id) + " WHERE __rid = 2 AND a IS NULL AND b IS NULL").i64(0, 0), 1);
  call("redo", {{"id", id}});
  call("undo", {{"id", id}});
  EXPECT_EQ(sql("SELECT string_agg(coalesce(a, '<null>'), ',' ORDER BY a NULLS LAST) FROM " + tbl(id)).text(0, 0),
            "x,y,<null>");
}

TEST_F(Fidelity, CellsOfMissingRowsAreRefusedWithoutTrace) {
  std::string id = table("T", {"a"}, {{"x"}});
  int64_t audits = audit_count();
  EXPECT_EQ(fails("set_cells", edits_req(id, Json::array({Json::array({1, 0, "y"}), Json::array({99, 0, "z"})}))),
            "Some of these rows are no longer in \u201cT\u201d, so no cells were changed.");
  EXPECT_EQ(audit_count(), audits);
  EXPECT_EQ(column(id, "a"), (std::vector<std::string>{"x"}));
  EXPECT_EQ(call("can_undo", {{"id", id}}), Json::array({false, false}));
}

// Inserting below one row again and again: each new row lands right under it,
// long after the halved gaps have run out of precision.
TEST_F(Fidelity, RepeatedInsertsBelowOneRowKeepTheirPlaces) {
  std::string id = table("T", {"a"}, {{"first"}, {"last"}});
  call("insert_divider", {{"id", id}, {"afterRid", 1}, {"above", false}, {"label", "S"}, {"color", ""}});
  std::vector<int64_t> made;
  for (int k = 0; k < 70; ++k) {
    call("insert_row", {{"id", id}, {"afterRid", 1}});
    made.push_back(sql("SELECT max(__rid) FROM " + tbl(id)).i64(0, 0));
  }
  auto r = sql("SELECT __rid, __ord FROM " + tbl(id) + " ORDER BY __ord, __rid");
  std::vector<int64_t> order;
  std::set<double> ords;
  for (size_t i = 0; i < r.rows(); ++i) {
    order.push_back(r.i64(i, 0));
    ords.insert(r.f64(i, 1));
  }
  std::vector<int64_t> want{1};
  want.insert(want.end(), made.rbegin(), made.rend());
  want.push_back(2);
  EXPECT_EQ(order, want);
  EXPECT_EQ(ords.size(), order.size());
  // The section keeps its place: after the first row, before the last.
  double seg = db()->datasets[0].info.segments.at(0).ord;
  EXPECT_GT(seg, r.f64(0, 1));
  EXPECT_LT(seg, r.f64(r.rows() - 1, 1));
}

TEST_F(Fidelity, HeaderToggleDirectionSurvivesReopening) {
  std::string id = table("T", {"Name", "Age"}, {{"Ann", "3"}});
  call("toggle_header", {{"id", id}});
  reopen();
  Json back = call("toggle_header", {{"id", id}});
  EXPECT_EQ(back["columns"][0]["name"], "Name");
  EXPECT_EQ(back["columns"][1]["name"], "Age");
  EXPECT_EQ(back["rows"], 1);
  EXPECT_EQ(back["first_row_is_header"], true);
}

// Every path that writes cells leaves the touched column's type true.
TEST_F(Fidelity, ColumnTypesFollowTheirValues) {
  std::string id = table("T", {"n", "other"}, {{"a", "x"}, {"b", "y"}});
  ASSERT_EQ(type_of(id, 0), "text");
  struct Step {
    const char* what;
    std::string cmd;
    Json args;
    std::string want;
  } steps[] = {
      {"set_cells with numbers", "set_cells", edits_req(id, Json::array({Json::array({1, 0, "10"}), Json::array({2, 0, "9"})})),
       "number"},
      {"undo of it", "undo", {{"id", id}}, "text"},
      {"redo of it", "redo", {{"id", id}}, "number"},
      {"update_cell with text", "update_cell", {{"req", {{"id", id}, {"rid", 1}, {"col", 0}, {"value", "ten"}}}}, "text"},
      {"undo of that", "undo", {{"id", id}}, "number"},
      {"a pasted block", "paste_block",
       {{"req", {{"id", id}, {"rows", {{"a"}, {"b"}}}, {"at_row", 0}, {"start_col", 0}, {"skip_empty", false}, {"snapshot", true}}}},
       "text"},
      {"undo of a numeric fill", "fill_cells", {{"req", {{"id", id}, {"rids", {1, 2}}, {"cols", {{0, "5"}}}}}}, "number"},
      {"undo of the fill", "undo", {{"id", id}}, "text"},
  };
  for (const auto& s : steps) {
    Json info = call(s.cmd, s.args);
    if (info.is_null()) continue;
    EXPECT_EQ(type_of(id, 0), s.want) << s.what;
  }
  // The type is kept with the table.
  reopen();
  EXPECT_EQ(type_of(id, 0), "text");
}

}  // namespace
}  // namespace edit_test
