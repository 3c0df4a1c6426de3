// The audit log: one entry per change, written after the change and never
// failing it, or inside the change's own transaction where the two must land
// together; sensitive values are masked before they are stored.
#include <cstdio>

#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "fields/fields.hpp"
#include "places/hooks.hpp"
#include "editing/show.hpp"
#include "db/sql.hpp"
#include "team/hooks.hpp"
#include "editing/edit_records.hpp"
#include "fields/masking.hpp"
#include "editing/audit_txn.hpp"

namespace db {

using kelvra::Json;

namespace {

// Cuts ASCII whitespace at both ends; a text of nothing else comes back empty, which actor()
// treats as no name.
std::string trimmed(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Masks values of sensitive columns; a detail that quotes values is rebuilt.
void redact_changes(
    DbInner& db, const std::string& tname, std::vector<CellChange>& changes, uint64_t total, std::string& detail) {
  // Columns are matched by name, and a table without sensitive ones leaves both the list and the
  // detail untouched.
  auto sensitive = sensitive_columns(db, tname);
  if (sensitive.empty()) return;
  bool masked = false;
  for (auto& c : changes) {
    if (!sensitive.count(c.col)) continue;
    c.before = mask_sensitive(c.before);
    c.after = mask_sensitive(c.after);
    masked = true;
  }
  // Changes to other columns alone keep the caller's detail as it was.
  if (!masked) return;
  // Both counts must be 1: the list may hold one change while total says more cells changed, and
  // then the detail must not read as a single edit.
  if (changes.size() == 1 && total == 1) {
    const auto& c = changes[0];
    // Built from the values masked above, so the detail shows no more than the list does.
    detail = c.col + ": " + show_value(c.before) + " \u2192 " + show_value(c.after);
  } else if (detail.find("\u2192") != std::string::npos) {
    // An arrow in the detail is taken as the sign that it quotes values. With a total of 12 the
    // text begins "12 cells"; a detail without an arrow is kept.
    detail = std::to_string(total) + " cell" + (total == 1 ? "" : "s") +
             " \u00b7 a sensitive column \u2014 values not recorded";
  }
}

}  // namespace

// The first name found wins: the override, the identity name, the team's answer, the place's
// owner, then "You". An override or identity name of blanks counts as missing.
std::string DbInner::actor() {
  if (actor_override) {
    auto a = trimmed(*actor_override);
    if (!a.empty()) return a;
  }
  auto n = trimmed(identity_name);
  if (!n.empty()) return n;
  if (auto me = team_me(*this)) return *me;
  if (auto owner = place_owner_actor(*this)) return *owner;
  return "You";
}

namespace {

// The entry's row; throws when the insert fails.
void insert_entry(DbInner& db, uint64_t seq_no, const std::string& dsid, const std::string& tname,
    const std::string& action, std::string text, std::optional<int64_t> rid, std::optional<size_t> col,
    std::optional<DbInner::ChangeList> changes) {
  // Both stay NULL for an entry without a change list.
  duck::Bind changes_json, changed_n;
  if (changes) {
    // Masking has to come before the dump and the insert, or the plain values would be stored. It
    // may rewrite the text, which is why that is taken by value. Without a change list the text is
    // stored as passed.
    redact_changes(db, tname, changes->first, changes->second, text);
    try {
      // Strict handling throws on invalid UTF-8. The entry is then written without its list, but
      // still with the count below.
      changes_json = Json(changes->first).dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception&) {
    }
    // The count of changed cells as the caller gave it, which can exceed the length of the list.
    changed_n = static_cast<int64_t>(changes->second);
  }
  // The uid joins the install id and the sequence number, such as "abc:42", and is what audit_log
  // matches against __recovery.
  db.c().query(
      "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail, rid, col, uid, account, changes, "
      "changed_n) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {static_cast<int64_t>(seq_no), DbInner::now_ts(), db.actor(), dsid, tname, action, text,
          rid ? duck::Bind(*rid) : duck::Bind(), col ? duck::Bind(static_cast<int64_t>(*col)) : duck::Bind(),
          db.install_id + ":" + std::to_string(seq_no), db.account_email, changes_json, changed_n});
}

// The entry and the stored sequence number, in the caller's open transaction;
// throws when either write fails.
void entry_in_transaction(DbInner& db, size_t pos, const std::string& action, const std::string& detail,
    std::optional<DbInner::ChangeList> changes, std::optional<int64_t> rid = std::nullopt,
    std::optional<size_t> col = std::nullopt) {
  // A trial or a position past the datasets writes nothing and is not an error.
  if (db.trial_mode || pos >= db.datasets.size()) return;
  // The number is only tried out here: the counter in memory moves after both writes succeed, so a
  // throw leaves it where it was.
  const uint64_t seq_no = db.audit_seq + 1;
  const auto& info = db.datasets[pos].info;
  insert_entry(db, seq_no, info.id, info.name, action, detail, rid, col, std::move(changes));
  db.set_kv("audit_seq", std::to_string(seq_no));
  db.audit_seq = seq_no;
}

}  // namespace

void DbInner::audit_full(const std::string& dsid, const std::string& tname, const std::string& action,
    const std::string& detail, std::optional<int64_t> rid, std::optional<size_t> col,
    std::optional<ChangeList> changes) noexcept {
  if (trial_mode) return;
  try {
    // Taken before the insert and not given back: if entry 42 fails, the next one is 43. The gap
    // is accepted so that a number is not used twice.
    uint64_t seq_no = ++audit_seq;
    try {
      insert_entry(*this, seq_no, dsid, tname, action, detail, rid, col, std::move(changes));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[kelvra] audit entry not written: %s\n", e.what());
    }
    // Stored even when the insert failed, so the used number stays used. The outer catch matters
    // because an exception leaving a noexcept function ends the process.
    try_set_kv("audit_seq", std::to_string(seq_no));
  } catch (const std::exception&) {
  }
}

void audit_in_transaction(DbInner& db, size_t pos, const std::string& action, const std::string& detail) {
  entry_in_transaction(db, pos, action, detail, std::nullopt);
}

// Writes count entries with the same text and consecutive numbers in one statement, and throws on
// failure so the caller's transaction can undo them with the change.
void audit_each_in_transaction(
    DbInner& db, size_t pos, const std::string& action, const std::string& detail, uint64_t count) {
  if (db.trial_mode || pos >= db.datasets.size() || count == 0) return;
  // With audit_seq at 100 and a count of 3, first is 101, the range adds 0, 1 and 2, and last is
  // 103.
  const uint64_t first = db.audit_seq + 1;
  const auto& info = db.datasets[pos].info;
  // The uid is built per row from s, so each entry gets its own although the other values are
  // shared. The binds follow the order of the placeholders in the text, which puts first and count
  // at the end.
  db.c().query(
      "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail, rid, col, uid, account, changes, changed_n) "
      "SELECT s, ?, ?, ?, ?, ?, ?, NULL, NULL, ? || CAST(s AS VARCHAR), ?, NULL, NULL FROM "
      "(SELECT CAST(? AS BIGINT) + range AS s FROM range(CAST(? AS BIGINT))) ORDER BY s",
      {DbInner::now_ts(), db.actor(), info.id, info.name, action, detail, db.install_id + ":", db.account_email,
          static_cast<int64_t>(first), static_cast<int64_t>(count)});
  const uint64_t last = first + count - 1;
  // As in entry_in_transaction, the counter in memory follows only once the rows and the stored
  // number are written.
  db.set_kv("audit_seq", std::to_string(last));
  db.audit_seq = last;
}

// The entries bring their own numbers, and audit_seq is not advanced here, so the caller has to
// have moved it past them before the last line stores it.
void audit_numbered_in_transaction(DbInner& db, const std::vector<NumberedAudit>& entries) {
  if (entries.empty()) return;
  uint64_t rows = 0;
  // The way is chosen by rows to write, not by entries: one entry with a count of 1000 takes the
  // range form.
  for (const auto& e : entries) rows += e.count;
  const std::string actor = db.actor(), uid = db.install_id + ":";
  // A few rows as plain values plan far faster than the numbering over a range that many rows need.
  constexpr uint64_t kPlainRows = 64;
  std::string values;
  std::vector<duck::Bind> binds;
  if (rows <= kPlainRows) {
    for (const auto& e : entries) {
      // A position past the datasets throws here rather than being skipped, so the caller's
      // transaction learns of it.
      const auto& info = db.datasets.at(e.pos).info;
      for (uint64_t s = e.first; s < e.first + e.count; ++s) {
        values += std::string(values.empty() ? "" : ", ") + "(?, ?, ?, ?, ?, ?, ?, NULL, NULL, ?, ?, NULL, NULL)";
        // Nine values per row, in the order of the placeholders above; the other four columns are
        // literal NULLs.
        binds.insert(binds.end(), {static_cast<int64_t>(s), e.ts, actor, info.id, info.name, e.action, e.detail,
                                      uid + std::to_string(s), db.account_email});
      }
    }
    db.c().query(
        "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail, rid, col, uid, account, changes, "
        "changed_n) VALUES " +
            values,
        binds);
  } else {
    // These three stand first because their placeholders are in the outer SELECT, ahead of the
    // VALUES list in the text.
    binds = {actor, uid, db.account_email};
    for (const auto& e : entries) {
      const auto& info = db.datasets.at(e.pos).info;
      // The casts fix the column types, which placeholders in a free-standing VALUES list would
      // not carry by themselves.
      values += std::string(values.empty() ? "" : ", ") +
                "(CAST(? AS BIGINT), CAST(? AS BIGINT), CAST(? AS VARCHAR), CAST(? AS VARCHAR), CAST(? AS VARCHAR), "
                "CAST(? AS VARCHAR), CAST(? AS VARCHAR))";
      // The end is exclusive, as range expects: first 10 with a count of 3 binds 10 and 13 and
      // yields 10, 11, 12. Each entry costs seven binds whatever its count.
      binds.insert(binds.end(), {static_cast<int64_t>(e.first), static_cast<int64_t>(e.first + e.count), e.ts, info.id,
                                    info.name, e.action, e.detail});
    }
    db.c().query(
        "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail, rid, col, uid, account, changes, changed_n) "
        "SELECT s, ts, ?, dsid, tname, action, detail, NULL, NULL, ? || CAST(s AS VARCHAR), ?, NULL, NULL FROM "
        "(SELECT unnest(range(f, e)) AS s, ts, dsid, tname, action, detail FROM (VALUES " +
            values + ") v(f, e, ts, dsid, tname, action, detail)) ORDER BY s",
        binds);
  }
  db.set_kv("audit_seq", std::to_string(db.audit_seq));
}

// For many entries with differing texts on one table: they go through a temporary table and land
// with a single insert, and a failure is printed instead of thrown.
void audit_list(DbInner& db, const std::string& dsid, const std::string& tname,
    const std::vector<std::pair<std::string, std::string>>& entries) noexcept {
  if (db.trial_mode || entries.empty()) return;
  try {
    const uint64_t first = db.audit_seq + 1;
    // The whole block is claimed up front: from 20, three entries take 21 to 23 and leave the
    // counter at 23, even if writing them fails.
    db.audit_seq += entries.size();
    const std::string ts = DbInner::now_ts(), actor = db.actor(), uid = db.install_id + ":";
    try {
      // OR REPLACE matters: a failure further down skips the drop, and the next call must not meet
      // the old rows.
      db.c().exec("CREATE OR REPLACE TEMP TABLE __auditlist(s BIGINT, action VARCHAR, detail VARCHAR);");
      {
        // The appender lives in a block of its own, so it is closed and gone before the insert
        // reads the table.
        duck::Appender ap(db.c(), "__auditlist");
        uint64_t s = first;
        for (const auto& [action, detail] : entries) {
          ap.i64(static_cast<int64_t>(s++));
          ap.text(action);
          ap.text(detail);
          ap.end_row();
        }
        ap.close();
      }
      // The entries share one time, so their sequence numbers are what keeps them in order when
      // the log is read.
      db.c().query(
          "INSERT INTO __audit (seq, ts, actor, dsid, tname, action, detail, rid, col, uid, account, changes, changed_n) "
          "SELECT s, ?, ?, ?, ?, action, detail, NULL, NULL, ? || CAST(s AS VARCHAR), ?, NULL, NULL FROM __auditlist "
          "ORDER BY s",
          {ts, actor, dsid, tname, uid, db.account_email});
      db.c().exec("DROP TABLE IF EXISTS __auditlist");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[kelvra] audit entries not written: %s\n", e.what());
    }
    db.try_set_kv("audit_seq", std::to_string(db.audit_seq));
  } catch (const std::exception&) {
  }
}

void audit_changes_in_transaction(DbInner& db, size_t pos, const std::string& action, const std::string& detail,
    std::vector<CellChange> changes, uint64_t total, std::optional<int64_t> rid, std::optional<size_t> col) {
  // The list and its total travel together to insert_entry, which masks sensitive columns before
  // anything is stored.
  entry_in_transaction(db, pos, action, detail, DbInner::ChangeList{std::move(changes), total}, rid, col);
}

void DbInner::audit_at(size_t pos, const std::string& action, const std::string& detail, std::optional<int64_t> rid,
    std::optional<size_t> col) noexcept {
  if (pos >= datasets.size()) return;
  auto id = datasets[pos].info.id;
  auto name = datasets[pos].info.name;
  audit_full(id, name, action, detail, rid, col, std::nullopt);
}

void DbInner::audit_i_changes(size_t pos, const std::string& action, const std::string& detail,
    std::vector<CellChange> changes, uint64_t total) noexcept {
  if (pos >= datasets.size()) return;
  auto id = datasets[pos].info.id;
  auto name = datasets[pos].info.name;
  audit_full(id, name, action, detail, std::nullopt, std::nullopt, ChangeList{std::move(changes), total});
}

std::vector<AuditEntry> DbInner::audit_log(
    const std::optional<std::vector<std::string>>& dsids, const std::optional<std::string>& who, int64_t limit) {
  std::vector<AuditEntry> out;
  // No list means every dataset, while an empty list means none. Going on would also produce "IN
  // ()", which is not valid SQL.
  if (dsids && dsids->empty()) return out;
  // The reads below go by position, 0 for seq to 13 for changed_n, so a column added or moved here
  // has to be matched there.
  std::string sql =
      "SELECT seq, COALESCE(uid, '') AS uid, ts, actor, dsid, tname, action, detail, rid, col, "
      "EXISTS(SELECT 1 FROM __recovery r WHERE r.uid = __audit.uid) AS recoverable, "
      "COALESCE(account, '') AS account, COALESCE(changes, '') AS changes, COALESCE(changed_n, 0) AS changed_n "
      "FROM __audit WHERE 1=1";
  if (dsids) {
    std::string in;
    for (const auto& id : *dsids) in += (in.empty() ? "" : ", ") + sql_str(id);
    sql += " AND dsid IN (" + in + ")";
  }
  // An empty name counts as no filter.
  if (who && !who->empty()) sql += " AND actor = " + sql_str(*who);
  // TRY_CAST: one row with an odd time must not break the whole log.
  sql += " ORDER BY TRY_CAST(ts AS BIGINT) DESC NULLS LAST, seq DESC LIMIT " + std::to_string(limit < 0 ? 0 : limit);
  auto r = conn->query(sql, std::vector<duck::Bind>{});
  for (size_t i = 0; i < r.rows(); ++i) {
    // A row that cannot be read is left out, and the rest of the log is still returned.
    try {
      AuditEntry e;
      e.seq = r.i64(i, 0);
      e.uid = r.text(i, 1);
      e.ts = r.text(i, 2);
      e.actor = r.text(i, 3);
      e.dsid = r.text(i, 4);
      e.table = r.text(i, 5);
      e.action = r.text(i, 6);
      e.detail = r.text(i, 7);
      // Left unset when NULL, so an entry about a whole table is not mistaken for one about row 0.
      if (!r.is_null(i, 8)) e.rid = r.i64(i, 8);
      if (!r.is_null(i, 9)) e.col = r.i64(i, 9);
      e.recoverable = r.i64(i, 10) != 0;
      e.account = r.text(i, 11);
      try {
        // Change text that does not parse costs only the list; the entry still appears with its
        // changed_total.
        e.changes = kelvra::read_as<std::vector<CellChange>>(kelvra::parse_strict(r.text(i, 12)));
      } catch (const std::exception&) {
        e.changes.clear();
      }
      e.changed_total = r.i64(i, 13);
      out.push_back(std::move(e));
    } catch (const std::exception&) {
    }
  }
  return out;
}

namespace {

const dispatch::Register r_audit_log{{.name = "audit_log",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::opt<std::vector<std::string>>("dsids"), dispatch::opt<std::string>("actor"),
        dispatch::opt<int64_t>("limit")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto dsids = c.args.opt<std::vector<std::string>>("dsids");
      auto who = c.args.opt<std::string>("actor");
      // Without a limit the newest 2000 entries are returned; an explicit 0 returns none.
      auto limit = c.args.opt<int64_t>("limit").value_or(2000);
      return with_here(c, [&](DbInner& db) { return Json(db.audit_log(dsids, who, limit)); });
    }}};

}  // namespace

}  // namespace db
