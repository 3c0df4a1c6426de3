// A change made of several steps that lands whole or not at all: one database
// transaction around them, and the workspace's table list in memory put back
// when it is rolled back.
#pragma once
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/db_inner.hpp"
#include "duck/whole_transaction.hpp"

namespace db {

// What steps change in memory besides the database.
class MemoryState {
 public:
  explicit MemoryState(const DbInner& db);
  void put_back(DbInner& db) const;

 private:
  std::vector<DatasetInfo> infos_;
  std::vector<std::string> tables_;
  std::vector<std::pair<size_t, size_t>> stacks_;  // undo and redo depths: steps a rolled-back change pushed go
  std::string branch_;
  std::optional<std::string> head_;
  uint64_t seq_, undo_seq_, commit_seq_, audit_seq_;
  int64_t seg_seq_;
};

// The same for a change written as statements in a row: open it where the
// change begins and commit it where it ends; leaving any other way rolls back.
class WholeChange {
 public:
  explicit WholeChange(DbInner& db) : db_(db), before_(db), tx_(db.c()) {}
  ~WholeChange() {
    if (done_) return;
    tx_.rollback();
    before_.put_back(db_);
  }
  void commit() {
    done_ = true;
    try {
      tx_.commit();
    } catch (...) {
      before_.put_back(db_);
      throw;
    }
  }
  WholeChange(const WholeChange&) = delete;
  WholeChange& operator=(const WholeChange&) = delete;

 private:
  DbInner& db_;
  MemoryState before_;
  duck::WholeTransaction tx_;
  bool done_ = false;
};

// Runs the body inside one transaction; any exception rolls it back, puts the
// table list back and passes on.
template <class F>
auto whole_change(DbInner& db, F&& body) -> decltype(body()) {
  const MemoryState before(db);
  try {
    duck::WholeTransaction whole(db.c());
    if constexpr (std::is_void_v<decltype(body())>) {
      body();
      whole.commit();
    } else {
      auto out = body();
      whole.commit();
      return out;
    }
  } catch (...) {
    before.put_back(db);
    throw;
  }
}

}  // namespace db
