// A write that adds rows to several tables and lands whole: one transaction, each row its own undo step and audit entry.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editing/audit_txn.hpp"

namespace db {

class DbInner;

// The rows (one INSERT per call, each row its own "Added rows" entry), cell
// changes and audit entries a caller writes between construction and commit()
// land together; leaving any other way rolls everything back. Undo steps, row
// counts, automatic fields and dependent columns follow the commit.
class RowsTxn {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // `commit_point` names the fault point just before COMMIT.
  RowsTxn(DbInner& db, std::string commit_point);
  ~RowsTxn();
  RowsTxn(const RowsTxn&) = delete;
  RowsTxn& operator=(const RowsTxn&) = delete;

  // Every pair's column is checked before anything is written.
  void append(const std::string& table, const std::vector<Pairs>& rows);
  // An audit entry on the open table of that display name.
  void audit(const std::string& table, const std::string& action, const std::string& detail);
  // A table whose dependent columns refresh after the commit.
  void touch(const std::string& table);
  // A table whose own rollups and derived columns are filled again after the
  // commit, before the refresh of what depends on it.
  void fill_into(const std::string& table);
  // A named point where tests break the write part-way.
  void step(const char* where);
  void commit();

 private:
  DbInner& db_;
  std::string commit_point_;
  bool open_ = false;
  uint64_t audit_seq_;
  // Audit entries go in with one statement before the commit; their numbers are taken when asked for.
  std::vector<NumberedAudit> entries_;
  void add_entry(size_t pos, const std::string& action, const std::string& detail, uint64_t count);
  std::vector<std::pair<size_t, std::vector<int64_t>>> added_;  // table position → new row ids
  std::set<size_t> touched_;
  std::vector<std::string> fill_;
};

}  // namespace db
