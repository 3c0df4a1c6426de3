// A row-changing edit run between the automation hooks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "automations/hooks.hpp"
#include "db/db_inner.hpp"
#include "db/whole_change.hpp"

namespace db {

// The undo steps pushed onto one table while it is held, folded into one step
// when it closes; until then the table's earlier steps are set aside, so the
// fold takes nothing that was there before.
class OneUndoStep {
 public:
  OneUndoStep(DbInner& db, std::string id) : db_(db), id_(std::move(id)) {
    if (Dataset* d = find()) {
      kept_ = std::move(d->undo);
      d->undo.clear();
    }
  }
  ~OneUndoStep() {
    if (open_) put_back();
  }
  void close() {
    open_ = false;
    std::vector<UndoOp> fresh = put_back();
    if (fresh.empty()) return;
    for (size_t pos = 0; pos < db_.datasets.size(); ++pos)
      if (db_.datasets[pos].info.id == id_)
        db_.record_step(pos, fresh.size() == 1 ? std::move(fresh[0]) : UndoOp{undo::Batch{std::move(fresh)}});
  }
  OneUndoStep(const OneUndoStep&) = delete;
  OneUndoStep& operator=(const OneUndoStep&) = delete;

 private:
  Dataset* find() {
    for (auto& d : db_.datasets)
      if (d.info.id == id_) return &d;
    return nullptr;
  }
  std::vector<UndoOp> put_back() {
    Dataset* d = find();
    if (!d) return {};
    std::vector<UndoOp> fresh = std::move(d->undo);
    d->undo = std::move(kept_);
    kept_.clear();
    return fresh;
  }
  DbInner& db_;
  std::string id_;
  std::vector<UndoOp> kept_;
  bool open_ = true;
};

// auto_end runs only after the edit succeeded, and when automations were armed
// the edit and what they write land as one change and one undo step of the
// table, and the reply is the table as they left it.
template <class F>
DatasetInfo with_automations(DbInner& db, const std::string& id, const std::vector<std::pair<int64_t, size_t>>& cells,
                             F&& edit) {
  auto before = auto_begin(db, id, cells);
  if (!before) return edit();
  WholeChange change(db);
  OneUndoStep step(db, id);
  DatasetInfo info = edit();
  auto_end(db, before);
  step.close();
  change.commit();
  for (const auto& d : db.datasets)
    if (d.info.id == id) return d.info;
  return info;
}

}  // namespace db
