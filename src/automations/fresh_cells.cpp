// Writing a rule's cells into rows just added: one joined write, no re-read.
#include "automations/fresh_cells.hpp"

#include <algorithm>
#include <set>

#include "db/db_inner.hpp"
#include "db/whole_change.hpp"
#include "editing/column_types.hpp"
#include "editing/show.hpp"
#include "fields/fields.hpp"
#include "fields/locks.hpp"
#include "relations/hooks.hpp"
#include "team/hooks.hpp"

namespace db {

// Applies a batch of cell edits whose old values the caller already holds, so the table isn't read
// for them. The checks on columns and rows come first and can refuse the call before anything is
// written. The loop then drops edits that change nothing and sorts the rest into table writes,
// undo cells, marks to forget and audit lines. Those lists are used up inside one WholeChange,
// with filling and rollups run on the finished cells and the commit last. `olds` must be at least
// as long as `edits`, as it is indexed in step with it.
void set_fresh_cells(DbInner& db, const std::string& id, const std::vector<CellEdit>& edits,
    const std::vector<std::optional<std::string>>& olds, const std::vector<bool>& written) {
  const size_t pos = db.idx(id);
  std::vector<size_t> cols;
  std::vector<int64_t> rids;
  cols.reserve(edits.size());
  rids.reserve(edits.size());
  for (const auto& e : edits) {
    cols.push_back(static_cast<size_t>(e.col));
    rids.push_back(e.rid);
  }
  check_values(db, pos, cols);
  check_rows(db, pos, rids);
  // A copy, so the names and types used below stay as they were at the start, whatever the later
  // calls do to the dataset.
  const std::vector<ColumnInfo> columns = db.datasets[pos].info.columns;

  std::vector<undo::Cell> writes, undo_list, to_write;
  std::vector<CellChange> shown;
  std::vector<std::pair<int64_t, std::string>> marks;
  std::set<size_t> touched;
  uint64_t filled = 0, cleared = 0, changed = 0;
  for (size_t i = 0; i < edits.size(); ++i) {
    const auto& e = edits[i];
    if (e.col >= columns.size()) continue;
    // NULL and empty text count as equal here, so writing "" over NULL is no edit. The undo cell
    // below takes olds[i] itself, which keeps the two apart.
    const std::string before = olds[i].value_or("");
    if (e.value == before) continue;
    if (before.empty()) ++filled;
    else if (e.value.empty()) ++cleared;
    else ++changed;
    const size_t col = static_cast<size_t>(e.col);
    writes.push_back({e.rid, col, e.value});
    // A `written` shorter than `edits`, such as the empty default, means the remaining cells still
    // have to be written.
    if (i >= written.size() || !written[i]) to_write.push_back(writes.back());
    undo_list.push_back({e.rid, col, olds[i]});
    marks.emplace_back(e.rid, columns[col].name);
    touched.insert(col);
    if (shown.size() < 200) shown.push_back({e.rid, columns[col].name, clip(before, 120), clip(e.value, 120)});
  }
  if (writes.empty()) return;
  // As set_cells: a step that fails leaves nothing of this write behind.
  WholeChange change(db);
  // apply_cell_edits writes each item's `old` text: here the new value.
  db.apply_cell_edits(db.datasets[pos].tbl, columns, to_write);
  retype_columns(db, pos, {touched.begin(), touched.end()});
  forget_marks(db, id, marks);
  db.record_cells(pos, std::move(undo_list));
  db.refresh_rows(pos, db.datasets[pos].info.rows);

  // Each kept edit raised exactly one counter, so the total is writes.size() and at least 1. With
  // 3 filled and 2 changed no counter equals it: the action stays "Edited cells" and the detail
  // gives both counts.
  const uint64_t total = filled + cleared + changed;
  std::string action = "Edited cells";
  if (filled == total) action = "Filled cells";
  else if (cleared == total) action = "Cleared cells";
  else if (changed == total) action = "Changed cells";
  std::string detail;
  if (total == 1) {
    detail = shown[0].col + ": " + show_value(shown[0].before) + " \u2192 " + show_value(shown[0].after);
  } else {
    const std::pair<uint64_t, const char*> parts[] = {
        {filled, " filled"}, {cleared, " cleared"}, {changed, " changed"}};
    for (const auto& [n, word] : parts)
      if (n && n != total) detail += (detail.empty() ? "" : " \u00b7 ") + std::to_string(n) + word;
    // Reached when one kind makes up the whole total, as the action already names it: 5 filled
    // cells give "Filled cells" and "5 cells".
    if (detail.empty()) detail = std::to_string(total) + " cells";
    // With 250 edits the list stops at 200 while the counters go on, so this adds "first 200
    // shown". It must run before `shown` is moved away.
    if (shown.size() < total) detail += " \u00b7 first " + std::to_string(shown.size()) + " shown";
  }
  db.audit_i_changes(pos, action, detail, std::move(shown), total);

  std::vector<int64_t> changed_rows;
  changed_rows.reserve(writes.size());
  for (const auto& w : writes) changed_rows.push_back(w.rid);
  std::sort(changed_rows.begin(), changed_rows.end());
  // std::unique only removes neighbours, hence the sort: a row with three edited cells is passed
  // on once.
  changed_rows.erase(std::unique(changed_rows.begin(), changed_rows.end()), changed_rows.end());
  auto_fill(db, pos, changed_rows, {});
  rollups_after_change(db, pos);
  change.commit();
}

}  // namespace db
