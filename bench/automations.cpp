// Automations on a 1,000,000-row × 10-column table through the dispatcher: the hook's cost on an edit that
// no rule matches, ten matching rules against the writes they need, 10,000 appended rows under two rules
// against the same append without rules, and a year of date checks caught up.
#include <benchmark/benchmark.h>

#include "automations/records.hpp"
#include "db/db_inner.hpp"
#include "editing/edit_records.hpp"
#include "big_table.hpp"

using kelvra::Json;

namespace {

void store_rules(const Json& rules) {
  auto db = g_state->main_db()->lock();
  db->set_kv("automations", kelvra::dump(rules));
}

// Ten switched-on rules on c5 changes: an edit of c2 matches none.
Json idle_rules() {
  Json r = Json::array();
  for (int i = 0; i < 10; ++i)
    r.push_back({{"id", "i" + std::to_string(i)}, {"name", "idle"}, {"table", "Big"}, {"when", {{"kind", "changed"}, {"column", "c5"}}},
                 {"then", Json::array({{{"kind", "set"}, {"column", "c6"}, {"value", "x"}}})}});
  return r;
}

// Ten rules on any change of c2, each setting another column.
Json matching_rules() {
  Json r = Json::array();
  const int cols[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 0};
  for (int i = 0; i < 10; ++i)
    r.push_back({{"id", "m" + std::to_string(i)}, {"name", "m"}, {"table", "Big"}, {"when", {{"kind", "changed"}, {"column", "c2"}}},
                 {"then", Json::array({{{"kind", "set"}, {"column", "c" + std::to_string(cols[i])}, {"value", "{c2}" + std::to_string(i)}}})}});
  return r;
}

Json edit(int64_t rid) {
  return Json{{"req", {{"id", g_id}, {"rid", rid}, {"col", 2}, {"value", "u" + std::to_string(g_round)}}}};
}

void BM_None(benchmark::State& s) {
  store_rules(Json::array());
  timed(s, "update_cell, no rules", [] {}, [&] { must(g_disp->call("update_cell", edit(400000)), s); });
}
void BM_Idle(benchmark::State& s) {
  store_rules(idle_rules());
  timed(s, "update_cell, 10 idle rules", [] {}, [&] { must(g_disp->call("update_cell", edit(400001)), s); });
}
void BM_Matching(benchmark::State& s) {
  store_rules(matching_rules());
  timed(s, "update_cell, 10 matching rules", [] {}, [&] { must(g_disp->call("update_cell", edit(400002)), s); });
}
void BM_BareWrites(benchmark::State& s) {
  store_rules(Json::array());
  timed(s, "edit + 10 set_cells + 10 audit", [] {}, [&] {
    must(g_disp->call("update_cell", edit(400003)), s);
    auto db = g_state->main_db()->lock();
    const int cols[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 0};
    for (int i = 0; i < 10; ++i) {
      db->set_cells(g_id, {db::CellEdit{400003, static_cast<uint64_t>(cols[i]), "b" + std::to_string(g_round) + "_" + std::to_string(i)}});
      db->audit_full(g_id, "Big", "Automation ran", "m", std::nullopt, std::nullopt, std::nullopt);
    }
  });
}

// 10,000 new rows of ten cells, as one append.
Json appended() {
  Json rows = Json::array();
  for (int i = 0; i < 10000; ++i) {
    Json row = Json::array();
    for (int c = 0; c < kCols; ++c) row.push_back("a" + std::to_string(i) + "_" + std::to_string(c));
    rows.push_back(std::move(row));
  }
  return Json{{"req", {{"id", g_id}, {"rows", std::move(rows)}}}};
}

// Two rules on every added row: one logs it in another table, one fills a cell of it.
Json added_rules() {
  return Json::array(
      {{{"id", "l"}, {"name", "log"}, {"table", "Big"}, {"when", {{"kind", "added"}}},
        {"then", Json::array({{{"kind", "add_row"}, {"table", "Log"}, {"map", Json::array({{{"column", "item"}, {"value", "{c0}"}}, {{"column", "what"}, {"value", "added"}}})}}})}},
       {{"id", "n"}, {"name", "note"}, {"table", "Big"}, {"when", {{"kind", "added"}}},
        {"then", Json::array({{{"kind", "set"}, {"column", "c9"}, {"value", "new {c0}"}}})}}});
}

void BM_AppendBare(benchmark::State& s) {
  static const Json rows = appended();
  store_rules(Json::array());
  timed(s, "append 10,000 rows, no rules", [] {}, [&] { must(g_disp->call("append_rows", rows), s); });
}
void BM_AppendRules(benchmark::State& s) {
  static const Json rows = appended();
  store_rules(added_rules());
  timed(s, "append 10,000 rows, 2 rules", [] {}, [&] { must(g_disp->call("append_rows", rows), s); });
  store_rules(Json::array());
}

// A date rule whose done_through lies a year back: the first check looks at 365 days.
void BM_CatchUp(benchmark::State& s) {
  timed(s, "365-day catch-up",
        [] {
          store_rules(Json::array({{{"id", "d"}, {"name", "d"}, {"table", "Big"}, {"done_through", "2023-05-01"},
                                    {"when", {{"kind", "date"}, {"column", "c4"}}},
                                    {"then", Json::array({{{"kind", "remind"}, {"value", "x"}}})}}}));
        },
        [&] { must(g_disp->call("automations_check_dates", Json{{"today", "2024-04-30"}}), s); });
}
void BM_BareDays(benchmark::State& s) {
  timed(s, "365 bare day queries", [] {}, [&] {
    auto db = g_state->main_db()->lock();
    auto st = db->conn->prepare("SELECT __rid FROM t1 WHERE substr(trim(COALESCE(CAST(c4 AS VARCHAR), '')), 1, 10) = ?");
    for (int d = 0; d < 365; ++d) {
      st.clear();
      st.bind_all({"2023-05-" + std::to_string(d)});
      (void)st.run();
    }
  });
}

}  // namespace

// The table the logging rule adds to.
void must_make_log() {
  auto o = g_disp->call("create_table", Json{{"name", "Log"}, {"columns", Json::array({"item", "what"})}, {"rows", Json::array()}});
  if (!o.ok) {
    std::cerr << "create_table Log: " << o.text << std::endl;
    std::exit(1);
  }
}

int main(int argc, char** argv) {
  build_fixture("automations");
  reg("update_cell_none", BM_None, 20);
  reg("update_cell_idle", BM_Idle, 20);
  reg("update_cell_matching", BM_Matching, 10);
  reg("bare_writes", BM_BareWrites, 10);
  must_make_log();
  reg("append_bare", BM_AppendBare, 4);
  reg("append_rules", BM_AppendRules, 4);
  reg("catch_up", BM_CatchUp, 2);
  reg("bare_days", BM_BareDays, 2);
  return run_and_report(argc, argv, {
      {"update_cell under 10 rules that don't match", "update_cell, 10 idle rules", "update_cell, no rules"},
      {"update_cell under 10 matching rules", "update_cell, 10 matching rules", "edit + 10 set_cells + 10 audit"},
      {"append_rows of 10,000 rows under 2 added rules (target 2)", "append 10,000 rows, 2 rules",
       "append 10,000 rows, no rules"},
      {"a year of date checks caught up (print only)", "365-day catch-up", "365 bare day queries"},
  });
}
