// A teammate's change marks go with whatever the user writes over them: cleaning edits, a comparison's take, a version restore.
#include "team/base_marks.hpp"
#include "team/fixture.hpp"

namespace team_test {
namespace {

struct MarksGo : TeamFixture {
  std::string id;
  MarksGo() {
    id = app.add_table("Orders", {"id", "item", "qty"}, {{"1", " pen ", "5"}, {"2", "ink", "6"}, {"3", "pad", "7"}});
  }
  // anna's marks on every cell of rows 1 and 2.
  void mark() {
    with([&](db::DbInner& d) {
      std::vector<db::team::MarkCell> cells;
      for (int64_t r : {1, 2})
        for (const char* c : {"id", "item", "qty"}) cells.push_back({r, c, "was"});
      db::put_marks(d, id, cells, "anna", db::team::now_secs(), "changed");
    });
  }
  std::vector<std::string> marked() {
    std::vector<std::string> out;
    for (const auto& m : app.ok("team_marks", {{"id", id}}))
      out.push_back(std::to_string(m["rid"].get<int64_t>()) + m["col"].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(MarksGo, EachWriteForgetsWhatItWrote) {
  using V = std::vector<std::string>;
  mark();
  // A selection's replace: only the cell it wrote.
  app.ok("find_replace",
      {{"req", {{"id", id}, {"find", "ink"}, {"replace", "INK"}, {"scope", {{{"col", 1}, {"rids", {2}}}}}}}});
  EXPECT_EQ(marked(), (V{"1id", "1item", "1qty", "2id", "2qty"}));
  // A whole column's trim: that column.
  app.ok("trim_ws", {{"id", id}, {"col", 1}});
  EXPECT_EQ(marked(), (V{"1id", "1qty", "2id", "2qty"}));
  // Taking a cell from another copy.
  const std::string other = app.add_table("Prices", {"id", "qty"}, {{"1", "50"}});
  Json cmp = app.ok("compare",
      {{"req", {{"id_a", id}, {"id_b", other}, {"key_a", "id"}, {"key_b", "id"}, {"opts", Json::object()}}}});
  const std::string cid = cmp["id"];
  const int64_t row = count("SELECT __rid FROM " + with([&](db::DbInner& d) { return d.datasets[d.idx(cid)].tbl; }) +
                            " WHERE \"id (A)\" = '1'");
  app.ok("cmp_take_cell", {{"id", cid}, {"rid", row}, {"field", "qty"}});
  EXPECT_EQ(marked(), (V{"1id", "2id", "2qty"}));
}

TEST_F(MarksGo, ARestoredVersionKeepsNone) {
  app.ok("vcs_commit", {{"message", "before"}});
  mark();
  app.ok("vcs_restore", {{"commit", app.ok("vcs_state")["head"]}});
  EXPECT_EQ(count("SELECT count(*) FROM __team_marks"), 0);
}

}  // namespace
}  // namespace team_test
