// Undo, redo and the edit paths giving back exactly what was there: NULLs, unknown rows, row orders, the header toggle, column types.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/sql.hpp"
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
      {"set_cells with numbers", "set_cells",
          edits_req(id, Json::array({Json::array({1, 0, "10"}), Json::array({2, 0, "9"})})), "number"},
      {"undo of it", "undo", {{"id", id}}, "text"},
      {"redo of it", "redo", {{"id", id}}, "number"},
      {"update_cell with text", "update_cell", {{"req", {{"id", id}, {"rid", 1}, {"col", 0}, {"value", "ten"}}}},
          "text"},
      {"undo of that", "undo", {{"id", id}}, "number"},
      {"a pasted block", "paste_block",
          {{"req", {{"id", id}, {"rows", {{"a"}, {"b"}}}, {"at_row", 0}, {"start_col", 0}, {"skip_empty", false},
                       {"snapshot", true}}}},
          "text"},
      {"undo of a numeric fill", "fill_cells", {{"req", {{"id", id}, {"rids", {1, 2}}, {"cols", {{0, "5"}}}}}},
          "number"},
      {"undo of the fill", "undo", {{"id", id}}, "text"},
      {"a numeric fill again", "fill_cells", {{"req", {{"id", id}, {"rids", {1, 2}}, {"cols", {{0, "5"}}}}}}, "number"},
      // A whole-column rewrite keeps its old texts in a cell file: undo and redo retype from them too.
      {"a whole-column transform", "transform", {{"req", {{"id", id}, {"op", "suffix"}, {"text", "x"}, {"col", 0}}}},
          "text"},
      {"undo of the transform", "undo", {{"id", id}}, "number"},
      {"redo of the transform", "redo", {{"id", id}}, "text"},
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

// Each cell edit road, undone and redone: NULL comes back as NULL and '' as '',
// texts that look like numbers or dates byte for byte, over a selection or a whole column.
TEST_F(Fidelity, EditRoadsKeepNullApartFromEmptyThroughUndoAndRedo) {
  const std::vector<std::optional<std::string>> kinds = {std::nullopt, "", "text", "42", "2024-01-31"};
  constexpr int kCopies = 8;  // 40 cells: past the few-cells write path
  std::vector<std::vector<std::string>> rows;
  for (int n = 0; n < kCopies; ++n)
    for (size_t k = 0; k < kinds.size(); ++k) rows.push_back({std::to_string(k), kinds[k].value_or("")});
  const size_t total = rows.size();
  Json all = Json::array(), first = Json::array();
  for (size_t r = 1; r <= total; ++r) all.push_back(r);
  for (size_t r = 1; r <= kinds.size(); ++r) first.push_back(r);
  auto edits = [](const Json& rids, const std::string& value) {
    Json out = Json::array();
    for (const auto& r : rids) out.push_back(Json::array({r, 1, value}));
    return out;
  };
  auto scope = [&](const Json& rids) { return Json::array({{{"col", 1}, {"rids", rids}}}); };

  struct Road {
    const char* what;
    std::function<void(const std::string&)> edit;
    size_t steps = 1;
  };
  const std::vector<Road> roads = {
      {"update_cell, one step per cell",
          [&](const std::string& id) {
            for (const auto& r : first)
              call("update_cell", {{"req", {{"id", id}, {"rid", r}, {"col", 1}, {"value", "new"}}}});
          },
          kinds.size()},
      {"set_cells, a few cells", [&](const std::string& id) { call("set_cells", edits_req(id, edits(first, "new"))); }},
      {"set_cells, many cells", [&](const std::string& id) { call("set_cells", edits_req(id, edits(all, "new"))); }},
      {"set_cells clearing", [&](const std::string& id) { call("set_cells", edits_req(id, edits(all, ""))); }},
      {"fill_cells",
          [&](const std::string& id) {
            call(
                "fill_cells", {{"req", {{"id", id}, {"rids", all}, {"cols", Json::array({Json::array({1, "new"})})}}}});
          }},
      {"find_replace setting a selection",
          [&](const std::string& id) {
            call("find_replace", {{"req", {{"id", id}, {"find", ""}, {"replace", "new"}, {"scope", scope(all)}}}});
          }},
      {"find_replace setting a column",
          [&](const std::string& id) {
            call("find_replace", {{"req", {{"id", id}, {"find", ""}, {"replace", "new"}, {"col", 1}}}});
          }},
      {"transform over a selection",
          [&](const std::string& id) {
            call("transform", {{"req", {{"id", id}, {"op", "setTo"}, {"text", "new"}, {"scope", scope(all)}}}});
          }},
      {"transform over a column",
          [&](const std::string& id) {
            call("transform", {{"req", {{"id", id}, {"op", "setTo"}, {"text", "new"}, {"col", 1}}}});
          }},
      {"split_column keeping the part after",
          [&](const std::string& id) {
            call("split_column", {{"req", {{"id", id}, {"col", 1}, {"op", "after"}, {"sep", "-"}}}});
          }},
      {"delete_column",
          [&](const std::string& id) {
            call("delete_column", {{"id", id}, {"col", 1}});
          }},
      {"paste_block",
          [&](const std::string& id) {
            call("paste_block", {{"req", {{"id", id}, {"rows", {{"p"}, {"q"}}}, {"at_row", 0}, {"start_col", 1}}}});
          }},
  };

  // Every cell of the table's columns in display order, NULL apart from ''.
  auto cells = [&](const std::string& id) {
    auto d = db();
    const auto& ds = d->datasets[d->idx(id)];
    std::string list;
    for (const auto& c : ds.info.columns) list += (list.empty() ? "" : ", ") + db::qident(c.name);
    auto r = d->conn->query("SELECT " + list + " FROM " + db::qident(ds.tbl) + " ORDER BY __ord");
    std::vector<std::vector<std::optional<std::string>>> out(r.rows());
    for (size_t i = 0; i < r.rows(); ++i)
      for (size_t c = 0; c < r.cols(); ++c) out[i].push_back(r.opt_text(i, c));
    return out;
  };

  int n = 0;
  for (const auto& road : roads) {
    SCOPED_TRACE(road.what);
    const std::string id = table("T" + std::to_string(n++), {"k", "v"}, rows);
    sql("UPDATE " + tbl(id) + " SET v = NULL WHERE k = '0'");
    const auto before = cells(id);
    road.edit(id);
    const auto after = cells(id);
    ASSERT_NE(after, before);
    for (size_t i = 0; i < road.steps; ++i) call("undo", {{"id", id}});
    EXPECT_EQ(cells(id), before);
    for (size_t i = 0; i < road.steps; ++i) call("redo", {{"id", id}});
    EXPECT_EQ(cells(id), after);
    // The second undo goes by what the redo read back.
    for (size_t i = 0; i < road.steps; ++i) call("undo", {{"id", id}});
    EXPECT_EQ(cells(id), before);
  }
}

// Writing '' over a NULL cell shows no change, so the cell stays NULL and is
// neither counted nor kept for undo.
TEST_F(Fidelity, EmptyTextOverNullLeavesTheNull) {
  std::string id = table("T", {"v"}, {{"x"}, {"y"}});
  sql("UPDATE " + tbl(id) + " SET v = NULL WHERE __rid = 1");
  call("set_cells", edits_req(id, Json::array({Json::array({1, 0, ""}), Json::array({2, 0, ""})})));
  EXPECT_EQ(sql("SELECT count(*) FROM " + tbl(id) + " WHERE __rid = 1 AND v IS NULL").i64(0, 0), 1);
  EXPECT_EQ(sql("SELECT v FROM " + tbl(id) + " WHERE __rid = 2").opt_text(0, 0), std::optional<std::string>(""));
  EXPECT_EQ(last_audit()["detail"], "v: \"y\" \u2192 (blank)");
  call("undo", {{"id", id}});
  EXPECT_EQ(sql("SELECT count(*) FROM " + tbl(id) + " WHERE v IS NULL").i64(0, 0), 1);
  EXPECT_EQ(column(id, "v"), (std::vector<std::string>{"", "y"}));
}

}  // namespace
}  // namespace edit_test
