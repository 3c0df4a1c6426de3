// Putting a workspace's table list and counters back after a rolled-back change.
#include "db/whole_change.hpp"

namespace db {

MemoryState::MemoryState(const DbInner& db)
    : branch_(db.branch),
      head_(db.head),
      seq_(db.seq),
      undo_seq_(db.undo_seq),
      commit_seq_(db.commit_seq),
      audit_seq_(db.audit_seq),
      seg_seq_(db.seg_seq) {
  for (const auto& d : db.datasets) {
    infos_.push_back(d.info);
    tables_.push_back(d.tbl);
    stacks_.emplace_back(d.undo.size(), d.redo.size());
  }
}

void MemoryState::put_back(DbInner& db) const {
  db.order_cache.clear();
  db.branch = branch_;
  db.head = head_;
  db.seq = seq_;
  db.undo_seq = undo_seq_;
  db.commit_seq = commit_seq_;
  db.audit_seq = audit_seq_;
  db.seg_seq = seg_seq_;
  // Tables the change added are gone again; any other change to the list is read back.
  bool same = db.datasets.size() >= infos_.size();
  for (size_t i = 0; same && i < infos_.size(); ++i) same = db.datasets[i].tbl == tables_[i];
  if (same) db.datasets.erase(db.datasets.begin() + static_cast<std::ptrdiff_t>(infos_.size()), db.datasets.end());
  if (!same) {
    // Tables came or went: the database, now as before, says which.
    try {
      db.load_state();
    } catch (const std::exception&) {
    }
    return;
  }
  for (size_t i = 0; i < infos_.size(); ++i) {
    Dataset& d = db.datasets[i];
    d.info = infos_[i];
    if (d.undo.size() > stacks_[i].first)
      d.undo.erase(d.undo.begin() + static_cast<std::ptrdiff_t>(stacks_[i].first), d.undo.end());
    if (d.redo.size() > stacks_[i].second)
      d.redo.erase(d.redo.begin() + static_cast<std::ptrdiff_t>(stacks_[i].second), d.redo.end());
  }
}

}  // namespace db
