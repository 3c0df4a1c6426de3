// Date triggers: the local offset, and the check that runs date automations
// for every day since the last one, each row at most once a day.
#include <algorithm>
#include <exception>
#include <map>

#include "automations/commands.hpp"
#include "automations/days.hpp"
#include "automations/run.hpp"
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "db/whole_change.hpp"
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"

namespace db {

using kelvra::Json;

namespace {

const Dataset* table_named(const DbInner& db, const std::string& name) {
  for (const auto& d : db.datasets)
    if (d.info.name == name) return &d;
  return nullptr;
}

bool has_column(const DatasetInfo& t, const std::string& name) {
  for (const auto& c : t.columns)
    if (c.name == name) return true;
  return false;
}

int64_t highest_rid(DbInner& db, const std::string& tbl) {
  try {
    auto r = db.c().query("SELECT COALESCE(max(__rid), 0) FROM " + qident(tbl));
    if (r.rows() == 1) return r.i64(0, 0);
  } catch (const std::exception&) {
  }
  return INT64_MAX;
}

}  // namespace

uint64_t automations_check_dates(DbInner& db, const std::string& today) {
  const auto t_day = automations::parse_day(today);
  if (!t_day) throw kelvra::UserError("Not a date.");
  const int64_t T = *t_day;
  AutoRun run(db);
  const std::vector<Automation> list = run.rules();
  // Rows the runs of this check add are past these: they wait for a later check,
  // so a rule that adds a row dated today never runs on its own rows.
  std::map<std::string, int64_t> highest;
  for (const auto& a : list)
    if (const Dataset* d = table_named(db, a.table); d && !highest.count(d->tbl))
      highest[d->tbl] = highest_rid(db, d->tbl);

  struct Checked {
    std::string id, tbl, column;
    int64_t limit;
  };
  std::vector<Checked> checked;
  uint64_t runs = 0;
  for (const auto& a : list) {
    if (!a.on || a.when.kind != "date" || run.plugin_tables().count(a.table)) continue;
    const Dataset* d = table_named(db, a.table);
    if (!d || !has_column(d->info, a.when.column)) continue;
    const std::string tbl = d->tbl;
    const int64_t limit = highest.count(tbl) ? highest[tbl] : INT64_MAX;
    int64_t first = T;
    if (auto done = automations::parse_day(a.done_through); done && *done < INT64_MAX) first = std::min(*done + 1, T);
    // The day a stored fired_day names; one stored with a time of day names its date.
    const auto fired_on = automations::parse_day(a.fired_day);
    std::vector<int64_t> fired_today = fired_on == T ? a.fired : std::vector<int64_t>{};
    auto prepared = db.c().prepare("SELECT __rid FROM " + qident(tbl) + " WHERE substr(trim(COALESCE(CAST(" +
                                   qident(a.when.column) + " AS VARCHAR), '')), 1, 10) = ?");
    for (int64_t v = first; v <= T; ++v) {
      const bool named_day = fired_on == v;
      int64_t trigger = 0;
      std::vector<int64_t> rids;
      if (!__builtin_sub_overflow(v, a.when.days, &trigger) && automations::day_in_range(trigger)) {
        try {
          prepared.clear();
          prepared.bind_all({automations::day_string(trigger)});
          auto r = prepared.run();
          for (size_t i = 0; i < r.rows(); ++i) rids.push_back(r.i64(i, 0));
        } catch (const std::exception&) {
          rids.clear();
        }
      }
      auto taken = [&](int64_t rid) {
        return named_day && std::find(a.fired.begin(), a.fired.end(), rid) != a.fired.end();
      };
      std::vector<int64_t> due;
      for (int64_t rid : rids)
        if (!taken(rid) && rid <= limit) due.push_back(rid);
      for (const auto& texts : fire_many(run, a.id, due))
        if (!texts.empty()) ++runs;
      for (int64_t rid : rids) {
        if (taken(rid)) continue;
        if (rid > limit) {
          if (std::find(fired_today.begin(), fired_today.end(), rid) == fired_today.end()) fired_today.push_back(rid);
        } else if (v == T) {
          fired_today.push_back(rid);
        }
      }
    }
    for (auto& stored : run.rules())
      if (stored.id == a.id) {
        stored.done_through = automations::day_string(T - 1);
        stored.fired_day = automations::day_string(T);
        stored.fired = fired_today;
        break;
      }
    run.rules_changed();
    checked.push_back({a.id, tbl, a.when.column, limit});
  }
  // Rows the runs added that fall due today join today's rows, so the next
  // check today (or the first one tomorrow) does not run them either.
  for (const auto& c : checked) {
    Automation* stored = nullptr;
    for (auto& r : run.rules())
      if (r.id == c.id) stored = &r;
    int64_t trigger = 0;
    if (!stored || c.limit == INT64_MAX || __builtin_sub_overflow(T, stored->when.days, &trigger) ||
        !automations::day_in_range(trigger))
      continue;
    try {
      auto r = db.c().query("SELECT __rid FROM " + qident(c.tbl) + " WHERE __rid > ? AND substr(trim(COALESCE(CAST(" +
                                qident(c.column) + " AS VARCHAR), '')), 1, 10) = ?",
          {c.limit, automations::day_string(trigger)});
      for (size_t i = 0; i < r.rows(); ++i) {
        const int64_t rid = r.i64(i, 0);
        if (std::find(stored->fired.begin(), stored->fired.end(), rid) == stored->fired.end())
          stored->fired.push_back(rid);
      }
    } catch (const std::exception&) {
    }
  }
  run.finish();
  return runs;
}

namespace {

constexpr unsigned kInject = dispatch::kWindow | dispatch::kState;

const dispatch::Register r_clock{{.name = "automations_clock",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<int64_t>("offsetMinutes")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const int64_t offset = c.args.get<int64_t>("offsetMinutes");
      return with_here(c, [&](DbInner& db) {
        db.try_set_kv(kOffsetKey, std::to_string(offset));
        return Json(nullptr);
      });
    }}};

const dispatch::Register r_check{{.name = "automations_check_dates",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("today")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& today = c.args.get<std::string>("today");
      return with_here(c, [&](DbInner& db) {
        // The runs and the days they mark done land together. A rule
        // whose rows can't be looked up stops the check, keeping what
        // the rules before it did.
        std::exception_ptr failed;
        const uint64_t runs = whole_change(db, [&]() -> uint64_t {
          try {
            return automations_check_dates(db, today);
          } catch (const kelvra::UserError&) {
            throw;
          } catch (...) {
            failed = std::current_exception();
            return 0;
          }
        });
        if (failed) std::rethrow_exception(failed);
        return Json(runs);
      });
    }}};

}  // namespace

}  // namespace db
