// The audit entry of a change that writes it in its own transaction (the same record as the audit log's writer).
#include "editing/audit_txn.hpp"

#include "db/db_inner.hpp"

namespace db {

void audit_in_transaction(DbInner& db, size_t pos, const std::string& action, const std::string& detail) {
  if (db.trial_mode || pos >= db.datasets.size()) return;
  const uint64_t seq_no = db.audit_seq + 1;
  const auto& info = db.datasets[pos].info;
  db.c().query(
      "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail, rid, col, uid, account, changes, "
      "changed_n) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {static_cast<int64_t>(seq_no), DbInner::now_ts(), db.actor(), info.id, info.name, action, detail, duck::Bind(),
       duck::Bind(), db.install_id + ":" + std::to_string(seq_no), db.account_email, duck::Bind(), duck::Bind()});
  db.set_kv("audit_seq", std::to_string(seq_no));
  db.audit_seq = seq_no;
}

}  // namespace db
