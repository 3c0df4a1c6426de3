// Working out "added" rules' cell values before an append inserts its rows.
#include "automations/prefill.hpp"

#include <set>

#include "automations/days.hpp"
#include "automations/fill.hpp"
#include "automations/run.hpp"
#include "db/db_inner.hpp"
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "util/ascii.hpp"
#include "util/white_space.hpp"

namespace db {

namespace {

std::optional<size_t> column_at(const std::vector<ColumnInfo>& cols, const std::string& name) {
  for (size_t k = 0; k < cols.size(); ++k)
    if (cols[k].name == name) return k;
  return std::nullopt;
}

// The columns the rule's templates read: the first column each placeholder names, as filling finds it.
// Only those of actions other than "set" when `others` is given.
std::set<size_t> template_columns(const std::vector<ColumnInfo>& cols, const Automation& rule, bool others = false) {
  std::set<size_t> out;
  auto tmpl = [&](std::string_view t) {
    for (std::string_view key : automations::placeholder_keys(t))
      for (size_t k = 0; k < cols.size(); ++k)
        if (kelvra::ascii_ieq(cols[k].name, key)) {
          out.insert(k);
          break;
        }
  };
  for (const auto& a : rule.then) {
    if (others && a.kind == "set") continue;
    for (const auto* t : {&a.value, &a.to, &a.subject, &a.body}) tmpl(*t);
    for (const auto& m : a.map) tmpl(m.value);
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::vector<std::string>>> prefill_added(
    DbInner& db, EditBefore& before, const std::vector<std::vector<std::string>>& rows, size_t start_col) {
  try {
    if (!before.max_rid || !before.rules || rows.empty() || before.pos >= db.datasets.size()) return std::nullopt;
    const Dataset& d = db.datasets[before.pos];
    const std::vector<ColumnInfo>& cols = d.info.columns;
    if (cols.empty() || before.plugins.count(d.info.name)) return std::nullopt;

    // What earlier rules read when they run: each row's label, their templates,
    // a watched column, and for conditions every column.
    std::vector<bool> read(cols.size(), false);
    read[0] = true;
    for (const auto& f : db.fields().defs)
      if (f.table == d.info.name && f.names_rows) {
        if (auto k = column_at(cols, f.column)) read[*k] = true;
        break;
      }
    // Whether an earlier rule left to run may write into the new rows.
    bool others_write = false;

    Prefill p;
    p.today = local_today(db);
    p.rows = rows.size();
    std::vector<std::vector<std::string>> full(rows.size(), std::vector<std::string>(cols.size()));
    for (size_t i = 0; i < rows.size(); ++i)
      for (size_t c = start_col; c < cols.size() && c - start_col < rows[i].size(); ++c)
        full[i][c] = rows[i][c - start_col];

    for (const Automation& rule : *before.rules) {
      if (!rule.on || rule.table != d.info.name) continue;
      const std::set<size_t> reads = template_columns(cols, rule);
      std::vector<std::optional<size_t>> sets(rule.then.size());
      bool any_set = false, can = rule.when.kind == "added" && rule.only_if.empty() && !others_write;
      std::set<size_t> set_cols;
      for (size_t k = 0; k < rule.then.size(); ++k) {
        if (rule.then[k].kind != "set") continue;
        any_set = true;
        sets[k] = column_at(cols, rule.then[k].column);
        // A missing column fails at run time, which writes nothing.
        if (!sets[k]) continue;
        if (!set_cols.insert(*sets[k]).second || read[*sets[k]] || cols[*sets[k]].type != "text") can = false;
      }
      for (size_t k : reads)
        if (cols[k].type != "text") can = false;
      // Its other actions read the row before its writes; run, they would read them.
      for (size_t k : template_columns(cols, rule, true))
        if (set_cols.count(k)) can = false;
      if (can && !set_cols.empty()) {
        try {
          check_values(db, before.pos, {set_cols.begin(), set_cols.end()});
        } catch (const std::exception&) {
          can = false;
        }
      }
      if (can && !set_cols.empty()) {
        auto& actions = p.rules[rule.id];
        actions.resize(rule.then.size());
        for (size_t k = 0; k < rule.then.size(); ++k)
          if (sets[k]) {
            actions[k].emplace();
            actions[k]->was.resize(rows.size());
            actions[k]->now.resize(rows.size());
          }
        automations::RowValues row;
        for (size_t i = 0; i < full.size(); ++i) {
          // Every action sees the row as the rule read it, before its own writes.
          row.clear();
          for (size_t c : reads) row.emplace_back(cols[c].name, full[i][c]);
          for (size_t k = 0; k < rule.then.size(); ++k) {
            if (!sets[k]) continue;
            const AutoAction& a = rule.then[k];
            const std::string& current = full[i][*sets[k]];
            actions[k]->was[i] = current;
            actions[k]->now[i] = a.only_blank && !kelvra::trim_white(current).empty()
                                     ? current
                                     : automations::value_rule(a.value, row, p.today);
          }
          for (size_t k = 0; k < rule.then.size(); ++k)
            if (sets[k]) full[i][*sets[k]] = actions[k]->now[i];
        }
      } else {
        if (any_set) others_write = true;
        if (!rule.only_if.empty()) read.assign(cols.size(), true);
        if (rule.when.kind == "changed")
          if (auto k = column_at(cols, rule.when.column)) read[*k] = true;
      }
      // Its other actions read the stored row when it runs, later writes included.
      for (size_t k : reads) read[k] = true;
    }
    if (p.rules.empty()) return std::nullopt;
    before.prefill = std::make_shared<const Prefill>(std::move(p));
    return full;
  } catch (const std::exception&) {
    before.prefill.reset();
    return std::nullopt;
  }
}

}  // namespace db
