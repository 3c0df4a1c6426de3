/*
 * Adds a row to __audit under the next audit number and then stores that counter; in trial mode it
 * does nothing.
 */
#include "db/view_audit.hpp"

#include "db/db_inner.hpp"

namespace db {

void audit_view_change(DbInner& db, const std::string& tname, const std::string& action, const std::string& detail) {
  if (db.trial_mode) return;
  try {
    // Raised before the insert, so a failed insert leaves a gap instead of the number being used
    // twice.
    uint64_t seq = ++db.audit_seq;
    std::string actor = db.actor_override ? *db.actor_override
                        : !db.identity_name.empty() ? db.identity_name
                                                    : std::string("You");
    db.c().query(
        "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail, rid, col, uid, account, changes, changed_n) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, NULL, NULL, ?, ?, NULL, NULL)",
        {int64_t(seq), DbInner::now_ts(), actor, std::string(), tname, action, detail,
         db.install_id + ":" + std::to_string(seq), db.account_email});
    db.try_set_kv("audit_seq", std::to_string(seq));
  } catch (const std::exception&) {
  }
}

}  // namespace db
