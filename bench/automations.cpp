// Automations on a 1,000,000-row × 10-column table through the dispatcher: the hook's cost on an edit that
// no rule matches, ten matching rules against the writes they need, 10,000 appended rows under two rules
// against the same append without rules, and a year of date checks caught up.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "automations/hooks.hpp"
#include "automations/prefill.hpp"
#include "automations/records.hpp"
#include "automations/run.hpp"
#include "db/whole_change.hpp"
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
    r.push_back({{"id", "i" + std::to_string(i)}, {"name", "idle"}, {"table", "Big"},
        {"when", {{"kind", "changed"}, {"column", "c5"}}},
        {"then", Json::array({{{"kind", "set"}, {"column", "c6"}, {"value", "x"}}})}});
  return r;
}

// Ten rules on any change of c2, each setting another column.
Json matching_rules() {
  Json r = Json::array();
  const int cols[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 0};
  for (int i = 0; i < 10; ++i)
    r.push_back({{"id", "m" + std::to_string(i)}, {"name", "m"}, {"table", "Big"},
        {"when", {{"kind", "changed"}, {"column", "c2"}}},
        {"then", Json::array({{{"kind", "set"}, {"column", "c" + std::to_string(cols[i])},
                     {"value", "{c2}" + std::to_string(i)}}})}});
  return r;
}

Json edit(int64_t rid) {
  return Json{{"req", {{"id", g_id}, {"rid", rid}, {"col", 2}, {"value", "u" + std::to_string(g_round)}}}};
}

// A figure of a case that failed is never printed.
void drop_if_failed(benchmark::State& s, const std::string& name) {
  if (s.error_occurred()) g_ms.erase(name);
}

void BM_None(benchmark::State& s) {
  store_rules(Json::array());
  timed(
      s, "update_cell, no rules", [] {}, [&] { must(g_disp->call("update_cell", edit(400000)), s); });
  drop_if_failed(s, "update_cell, no rules");
}
void BM_Idle(benchmark::State& s) {
  store_rules(idle_rules());
  timed(
      s, "update_cell, 10 idle rules", [] {}, [&] { must(g_disp->call("update_cell", edit(400001)), s); });
  drop_if_failed(s, "update_cell, 10 idle rules");
}
void BM_Matching(benchmark::State& s) {
  store_rules(matching_rules());
  timed(
      s, "update_cell, 10 matching rules", [] {}, [&] { must(g_disp->call("update_cell", edit(400002)), s); });
  drop_if_failed(s, "update_cell, 10 matching rules");
}
void BM_BareWrites(benchmark::State& s) {
  store_rules(Json::array());
  timed(
      s, "edit + 10 set_cells + 10 audit", [] {},
      [&] {
        must(g_disp->call("update_cell", edit(400003)), s);
        auto db = g_state->main_db()->lock();
        const int cols[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 0};
        try {
          for (int i = 0; i < 10; ++i) {
            db->set_cells(g_id, {db::CellEdit{400003, static_cast<uint64_t>(cols[i]),
                                    "b" + std::to_string(g_round) + "_" + std::to_string(i)}});
            db->audit_full(g_id, "Big", "Automation ran", "m", std::nullopt, std::nullopt, std::nullopt);
          }
        } catch (const std::exception& e) {
          s.SkipWithError(e.what());
        }
      });
  drop_if_failed(s, "edit + 10 set_cells + 10 audit");
}

// n new rows of ten cells, as one append.
Json appended(int n) {
  Json rows = Json::array();
  for (int i = 0; i < n; ++i) {
    Json row = Json::array();
    for (int c = 0; c < kCols; ++c) row.push_back("a" + std::to_string(i) + "_" + std::to_string(c));
    rows.push_back(std::move(row));
  }
  return Json{{"req", {{"id", g_id}, {"rows", std::move(rows)}}}};
}

// Two rules on every added row: one logs it in another table, one fills a cell of it.
Json added_rules() {
  return Json::array({{{"id", "l"}, {"name", "log"}, {"table", "Big"}, {"when", {{"kind", "added"}}},
                          {"then", Json::array({{{"kind", "add_row"}, {"table", "Log"},
                                       {"map", Json::array({{{"column", "item"}, {"value", "{c0}"}},
                                                   {{"column", "what"}, {"value", "added"}}})}}})}},
      {{"id", "n"}, {"name", "note"}, {"table", "Big"}, {"when", {{"kind", "added"}}},
          {"then", Json::array({{{"kind", "set"}, {"column", "c9"}, {"value", "new {c0}"}}})}}});
}

// The same append with and without the rules, in turns, the side that goes
// first alternating, so a warming cache or a growing table favours neither.
// A refused call leaves both figures out.
void append_pair(benchmark::State& s, int n, const std::string& bare_name, const std::string& rules_name) {
  const Json rows = appended(n);
  double bare = 0, ruled = 0;
  int rounds = 0;
  for (auto _ : s) {
    for (int side = 0; side < 2; ++side) {
      const bool with_rules = (side == 0) == (rounds % 2 == 1);
      s.PauseTiming();
      store_rules(with_rules ? added_rules() : Json::array());
      s.ResumeTiming();
      auto t0 = Clock::now();
      auto o = g_disp->call("append_rows", rows);
      (with_rules ? ruled : bare) += ms_since(t0);
      if (!o.ok) {
        s.SkipWithError(o.text.c_str());
        store_rules(Json::array());
        return;
      }
    }
    ++rounds;
  }
  store_rules(Json::array());
  if (rounds == 0) return;
  g_ms[bare_name] = bare / rounds;
  g_ms[rules_name] = ruled / rounds;
}
void BM_Append10k(benchmark::State& s) {
  append_pair(s, 10000, "append 10,000 rows, no rules", "append 10,000 rows, 2 rules");
}
void BM_Append100k(benchmark::State& s) {
  append_pair(s, 100000, "append 100,000 rows, no rules", "append 100,000 rows, 2 rules");
}

// Where the ruled append's time goes: the steps the command takes, each timed
// (the request's reading left out), beside the bare append's own steps, the
// two in turns. A step that throws leaves all figures out.
std::vector<std::pair<std::string, double>> g_phases;
void append_phases(benchmark::State& s, int n) {
  const Json req = appended(n);
  const std::string count = n == 10000 ? "10,000" : "100,000";
  std::vector<std::vector<std::string>> rows;
  for (const auto& r : req["req"]["rows"]) rows.push_back(r.get<std::vector<std::string>>());
  std::vector<std::pair<std::string, double>> sums;
  int rounds = 0;
  try {
    for (auto _ : s) {
      for (int side = 0; side < 2; ++side) {
        const bool with_rules = (side == 0) == (rounds % 2 == 1);
        store_rules(with_rules ? added_rules() : Json::array());
        auto db = g_state->main_db()->lock();
        auto t = Clock::now();
        auto lap = [&](const std::string& what) {
          const std::string name = (with_rules ? "ruled append of " : "bare append of ") + count + ", " + what;
          auto it = std::find_if(sums.begin(), sums.end(), [&](const auto& p) { return p.first == name; });
          if (it == sums.end()) it = sums.insert(sums.end(), {name, 0.0});
          it->second += ms_since(t);
          t = Clock::now();
        };
        db::WholeChange change(*db);
        auto before = db::auto_begin(*db, g_id, {});
        if (with_rules != (before && before->max_rid)) throw std::runtime_error("the rules were not armed as set");
        lap("rules looked up, highest row id");
        std::optional<std::vector<std::vector<std::string>>> full;
        if (with_rules) full = db::prefill_added(*db, *before, rows, 0);
        lap("rules' cells worked out");
        db->append_rows(g_id, full ? *full : rows, 0);
        lap("the append itself");
        if (with_rules) {
          std::vector<int64_t> rids(rows.size());
          for (size_t i = 0; i < rids.size(); ++i) rids[i] = *before->max_rid + 1 + static_cast<int64_t>(i);
          db::AutoRun run(*db);
          run.start_from(*before->rules, before->plugins);
          run.set_added(g_id, rids);
          if (before->prefill) run.set_prefill(before->prefill, rids[0]);
          auto check = [&](const std::vector<std::vector<std::string>>& texts) {
            if (texts.size() != rids.size() || texts.back().empty() || texts.back()[0].rfind("didn't run", 0) == 0)
              throw std::runtime_error("a rule did not run");
          };
          check(db::fire_many(run, "l", rids));
          lap("rule adding a Log row for each");
          check(db::fire_many(run, "n", rids));
          lap("rule setting c9 of the new rows");
          run.finish();
          lap("run log, counters, undo steps");
        }
        change.commit();
        lap("commit");
      }
      ++rounds;
    }
    // What one statement costs on this machine now: most of the steps above are a few of them.
    auto db = g_state->main_db()->lock();
    auto t = Clock::now();
    for (int i = 0; i < 50; ++i) (void)db->get_kv("automations");
    sums.emplace_back("one settings read", ms_since(t) * rounds / 50);
  } catch (const std::exception& e) {
    s.SkipWithError(e.what());
    sums.clear();
  }
  store_rules(Json::array());
  for (auto& [what, ms] : sums) g_phases.emplace_back(what, ms / std::max(rounds, 1));
}
void BM_AppendPhases(benchmark::State& s) { append_phases(s, 10000); }
void BM_AppendPhases100k(benchmark::State& s) { append_phases(s, 100000); }

// A date rule whose done_through lies a year back: the first check looks at 365 days.
void BM_CatchUp(benchmark::State& s) {
  timed(
      s, "365-day catch-up",
      [] {
        store_rules(Json::array({{{"id", "d"}, {"name", "d"}, {"table", "Big"}, {"done_through", "2023-05-01"},
            {"when", {{"kind", "date"}, {"column", "c4"}}},
            {"then", Json::array({{{"kind", "remind"}, {"value", "x"}}})}}}));
      },
      [&] {
        must(g_disp->call("automations_check_dates", Json{{"today", "2024-04-30"}}), s);
      });
  drop_if_failed(s, "365-day catch-up");
}
void BM_BareDays(benchmark::State& s) {
  timed(
      s, "365 bare day queries", [] {},
      [&] {
        auto db = g_state->main_db()->lock();
        auto st =
            db->conn->prepare("SELECT __rid FROM t1 WHERE substr(trim(COALESCE(CAST(c4 AS VARCHAR), '')), 1, 10) = ?");
        for (int d = 0; d < 365; ++d) {
          st.clear();
          st.bind_all({"2023-05-" + std::to_string(d)});
          (void)st.run();
        }
      });
  drop_if_failed(s, "365 bare day queries");
}

}  // namespace

// The table the logging rule adds to.
void must_make_log() {
  auto o = g_disp->call(
      "create_table", Json{{"name", "Log"}, {"columns", Json::array({"item", "what"})}, {"rows", Json::array()}});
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
  reg("append_10k", BM_Append10k, 10);
  reg("append_phases", BM_AppendPhases, 4);
  reg("catch_up", BM_CatchUp, 2);
  reg("bare_days", BM_BareDays, 2);
  // Last: they grow the table the date checks scan.
  reg("append_100k", BM_Append100k, 2);
  reg("append_phases_100k", BM_AppendPhases100k, 1);
  // Printed after the ratios, as the fixture goes.
  struct Phases {
    ~Phases() {
      for (const auto& [what, ms] : g_phases) std::cout << "  " << what << ": " << ms << " ms" << std::endl;
    }
  } phases;
  return run_and_report(argc, argv,
      {
          {"update_cell under 10 rules that don't match", "update_cell, 10 idle rules", "update_cell, no rules"},
          {"update_cell under 10 matching rules", "update_cell, 10 matching rules", "edit + 10 set_cells + 10 audit"},
          {"append_rows of 10,000 rows under 2 added rules (target 2)", "append 10,000 rows, 2 rules",
              "append 10,000 rows, no rules"},
          {"append_rows of 100,000 rows under 2 added rules", "append 100,000 rows, 2 rules",
              "append 100,000 rows, no rules"},
          {"a year of date checks caught up (print only)", "365-day catch-up", "365 bare day queries"},
      });
}
