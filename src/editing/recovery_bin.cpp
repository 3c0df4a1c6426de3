// The recovery bin: removed rows and columns, kept for a number of days and
// restored as a new table.
#include <cstdio>

#include "db/db_inner.hpp"
#include "fields/renames.hpp"
#include "util/error.hpp"
#include "store/workspace_call.hpp"

namespace db {

using kelvra::Json;

// Keeps removed cells as JSON text in the __recovery table and turns an entry back into a table on
// request. save_recovery writes an entry under a uid made of the install id and the audit number,
// and recovery_restore finds it by that uid, parses it and creates a new table rather than
// touching the old one. The label does double duty: it names the new table and tells which source
// table to copy sensitive fields from. Changing the number of days prunes at once.
void DbInner::save_recovery(const std::string& kind, const std::string& label, const std::vector<std::string>& columns,
    const std::vector<std::vector<std::string>>& rows) noexcept {
  if (rows.empty() || trial_mode) return;
  try {
    std::string cols_json = "[]", rows_json = "[]";
    // A strict dump throws on text that is not valid UTF-8. The list then stays "[]" and the entry
    // is still written.
    try {
      cols_json = Json(columns).dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const std::exception&) {
    }
    // Written cell by cell: a whole column of a big table as one JSON tree
    // costs far more than its text.
    try {
      // Rows {a, b} and {c} become [["a","b"],["c"]]. The text reaches rows_json only when
      // complete, so a failure midway leaves "[]" and not half an array.
      std::string out = "[";
      for (size_t r = 0; r < rows.size(); ++r) {
        out += r ? ",[" : "[";
        for (size_t c = 0; c < rows[r].size(); ++c) {
          if (c) out += ',';
          out += Json(rows[r][c]).dump(-1, ' ', false, Json::error_handler_t::strict);
        }
        out += ']';
      }
      rows_json = out + "]";
    } catch (const std::exception&) {
    }
    // The entry belongs to the audit entry written just before it.
    int64_t seq_no = static_cast<int64_t>(audit_seq);
    // With install id "k1" and audit number 42 the uid is "k1:42".
    conn->query(
        "INSERT INTO __recovery (seq, ts, dsid, tname, kind, label, columns, payload, uid) "
        "VALUES (?, ?, '', '', ?, ?, ?, ?, ?)",
        {seq_no, now_ts(), kind, label, cols_json, rows_json, install_id + ":" + std::to_string(seq_no)});
  } catch (const std::exception& e) {
    // The function is noexcept, so a failed write is only logged and the caller carries on.
    std::fprintf(stderr, "[kelvra] recovery entry not written: %s\n", e.what());
  }
}

int64_t DbInner::set_recovery_days(int64_t days) {
  // Held between 1 and 365: 0 becomes 1 and 1000 becomes 365. The caller gets the adjusted number
  // back.
  if (days < 1) days = 1;
  if (days > 365) days = 365;
  try_set_kv("recovery_days", std::to_string(days));
  // Pruning reads the number of days from the store again, so it has to follow the write.
  prune_recovery();
  return days;
}

DatasetInfo DbInner::recovery_restore(const std::string& uid) {
  static const char* gone = "That recovery data is no longer available.";
  std::string label, cols_text, rows_text;
  try {
    auto r = conn->query("SELECT label, columns, payload FROM __recovery WHERE uid = ? LIMIT 1", {uid});
    if (r.rows() == 0) throw kelvra::UserError(gone);
    label = r.text(0, 0);
    cols_text = r.text(0, 1);
    rows_text = r.text(0, 2);
  } catch (const duck::Error&) {
    // A failed query and a missing entry give the user the same message.
    throw kelvra::UserError(gone);
  }
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  // Columns and rows are parsed apart, so damage to one does not lose the other; the unreadable
  // part counts as empty.
  try {
    columns = kelvra::read_as<std::vector<std::string>>(kelvra::parse_strict(cols_text));
  } catch (const std::exception&) {
    columns.clear();
  }
  try {
    rows = kelvra::read_as<std::vector<std::vector<std::string>>>(kelvra::parse_strict(rows_text));
  } catch (const std::exception&) {
    rows.clear();
  }
  DatasetInfo made = create_table_from(label, columns, rows);
  // The rows came from a table whose sensitive columns stay sensitive here.
  static const std::string rows_head = "Recovered rows \u00b7 ", col_head = "Recovered column \"",
                           col_tail = "\" \u00b7 ";
  std::string source;
  // rfind with position 0 tests for a prefix. Recovered rows · Orders and Recovered column "Price"
  // · Orders both give Orders. The constants must match the wording of the saved labels, or source
  // stays empty and no sensitive marking is copied.
  if (label.rfind(rows_head, 0) == 0) {
    source = label.substr(rows_head.size());
  } else if (label.rfind(col_head, 0) == 0) {
    if (auto at = label.find(col_tail, col_head.size()); at != std::string::npos)
      source = label.substr(at + col_tail.size());
  }
  if (!source.empty()) {
    std::vector<std::string> names;
    // Names come from the table as created, not from the stored list, so they fit its real
    // columns.
    for (const auto& c : made.columns) names.push_back(c.name);
    fields_copy_sensitive(*this, source, label, names);
  }
  // Looked up by id, since the new table's place in the list is not known here.
  size_t pos = idx(made.id);
  audit_at(pos, "Recovered data", std::to_string(rows.size()) + " rows");
  return datasets[pos].info;
}

namespace {

const dispatch::Register r_recovery_restore{{.name = "recovery_restore",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("uid")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& uid = c.args.get<std::string>("uid");
      return with_here(c, [&](DbInner& db) { return Json(db.recovery_restore(uid)); });
    }}};

const dispatch::Register r_recovery_get_days{{.name = "recovery_get_days",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) { return Json(db.recovery_days()); });
    }}};

const dispatch::Register r_recovery_set_days{{.name = "recovery_set_days",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<int64_t>("days")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      int64_t days = c.args.get<int64_t>("days");
      return with_here(c, [&](DbInner& db) { return Json(db.set_recovery_days(days)); });
    }}};

}  // namespace

}  // namespace db
