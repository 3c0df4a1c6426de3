// Copying a document row and its lines under a new key, as one change, and the document_copy command.
#include "documents/copy.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "documents/document_row.hpp"
#include "editing/rows_txn.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

// Copies a document row and, when the spec names a lines table, its lines under a new key. The
// document_copy command takes the workspace and calls the function of the same name, which opens
// one RowsTxn for the whole change. copy_document refuses a missing source or a key already taken,
// builds the new row and lets copy_lines add the lines. Writing the new key back to the source row
// and the audit entry follow in the same transaction, and commit comes last, so an exception on
// the way leaves before it.
void read_value(const Json& j, ColumnValue& p) {
  if (!j.is_array()) throw kelvra::JsonError("invalid type: " + kelvra::describe(j) + ", expected a tuple of size 2");
  if (j.size() != 2)
    throw kelvra::JsonError("invalid length " + std::to_string(j.size()) + ", expected a tuple of size 2");
  kelvra::read_value(j[0], p.column);
  kelvra::read_value(j[1], p.value);
}

// Blank values have meanings: blank "lines" copies no lines, and a blank target_lines,
// target_line_parent or target_line_key takes the source side's name in copy_lines.
template <class V>
void fields(V& v, CopySpec& s) {
  v.req("source", s.source);
  v.req("source_key", s.source_key);
  v.req("target", s.target);
  v.req("target_key", s.target_key);
  v.req("lines", s.lines);
  v.req("line_parent", s.line_parent);
  v.req("line_key", s.line_key);
  v.req("target_lines", s.target_lines);
  v.req("target_line_parent", s.target_line_parent);
  v.dflt("target_line_key", s.target_line_key);
  v.req("clear", s.clear);
  v.req("set", s.set);
  v.dflt("skip_when", s.skip_when);
}
KELVRA_JSON_READER(CopySpec)

template <class V>
void fields(V& v, Copied& c) {
  v.req("key", c.key);
  v.req("lines", c.lines);
  v.req("not_carried", c.not_carried);
}
KELVRA_JSON_WRITER(Copied)

namespace {

// Text of white space alone counts as blank, for names in the spec and for cell values alike.
bool blank(const std::string& s) { return kelvra::trim_white(s).empty(); }

// The name must match exactly. The pointer leads into db.datasets, so it is good only as long as
// that list isn't changed.
const Dataset* find_table(const DbInner& db, const std::string& name) {
  for (const auto& d : db.datasets)
    if (d.info.name == name) return &d;
  return nullptr;
}

const Dataset& open_table(const DbInner& db, const std::string& name) {
  if (const Dataset* d = find_table(db, name)) return *d;
  throw UserError("\u201c" + name + "\u201d isn't open in this workspace.");
}

bool has_column(const Dataset& d, const std::string& name) {
  for (const auto& c : d.info.columns)
    if (c.name == name) return true;
  return false;
}

std::string line_key(const std::string& key, uint64_t n) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%03llu", static_cast<unsigned long long>(n));
  return key + "-" + buf;
}

// Appends the lines that belong to from_key and returns how many were copied, skipped ones not
// counted.
uint64_t copy_lines(
    DbInner& db, RowsTxn& txn, const CopySpec& spec, const std::string& from_key, const std::string& new_key) {
  const std::string& t_lines = blank(spec.target_lines) ? spec.lines : spec.target_lines;
  const std::string& t_parent = blank(spec.target_line_parent) ? spec.line_parent : spec.target_line_parent;
  const std::string& t_key = blank(spec.target_line_key) ? spec.line_key : spec.target_line_key;
  const Dataset& src = open_table(db, spec.lines);
  const Dataset& dst = open_table(db, t_lines);
  if (!has_column(src, spec.line_parent))
    throw UserError("\u201c" + spec.lines + "\u201d has no column called \u201c" + spec.line_parent +
                    "\u201d, so its lines can't be followed.");
  // carried holds the columns to copy: present in both tables, not starting with "__", and neither
  // the source's parent nor its key column, which get new values. tests holds the columns
  // skip_when compares; they need only exist in the source, and a condition on an unknown column
  // is dropped.
  std::vector<std::string> carried, tests;
  for (const auto& c : src.info.columns)
    if (c.name.rfind("__", 0) != 0 && c.name != spec.line_parent && c.name != spec.line_key && has_column(dst, c.name))
      carried.push_back(c.name);
  for (const auto& p : spec.skip_when) {
    std::string col = kelvra::trimmed(p.column);
    if (!col.empty() && has_column(src, col)) tests.push_back(col);
  }
  // The carried columns are selected first and the tests after them, which is what the index
  // arithmetic below relies on: with 3 carried columns, the second test is result column 4,
  // counting from 0.
  std::string list;
  for (const auto* group : {&carried, &tests})
    for (const auto& c : *group)
      list += (list.empty() ? "" : ", ") + ("COALESCE(CAST(" + qident(c) + " AS VARCHAR), '')");
  // With no column to read, a constant still gives one result row per line, so the lines are
  // created with their parent and key.
  if (list.empty()) list = "1";
  // Ordering by __ord makes the new line numbers follow the order of the source lines.
  auto r = db.c().query("SELECT " + list + " FROM " + qident(src.tbl) + " WHERE CAST(" + qident(spec.line_parent) +
                            " AS VARCHAR) = ? ORDER BY __ord",
      {from_key});
  const bool keyed = !blank(t_key) && has_column(dst, t_key);
  std::vector<RowsTxn::Pairs> rows;
  uint64_t n = 0;
  for (size_t i = 0; i < r.rows(); ++i) {
    bool skip = false;
    // One matching condition is enough to skip a line. Both sides are trimmed and an empty cell
    // reads as "", so a condition with a blank value skips lines where that column is empty.
    for (const auto& p : spec.skip_when) {
      const std::string col = kelvra::trimmed(p.column);
      auto it = std::find(tests.begin(), tests.end(), col);
      if (it == tests.end()) continue;
      const size_t at = carried.size() + size_t(it - tests.begin());
      if (kelvra::trimmed(r.is_null(i, at) ? "" : r.text(i, at)) == kelvra::trimmed(p.value)) {
        skip = true;
        break;
      }
    }
    if (skip) continue;
    RowsTxn::Pairs pairs{{t_parent, new_key}};
    // Counts only lines that are kept, so the keys have no gaps: if the second of three lines is
    // skipped, the others become -001 and -002.
    ++n;
    if (keyed) pairs.emplace_back(t_key, line_key(new_key, n));
    for (size_t c = 0; c < carried.size(); ++c) pairs.emplace_back(carried[c], r.is_null(i, c) ? "" : r.text(i, c));
    rows.push_back(std::move(pairs));
  }
  txn.append(t_lines, rows);
  return rows.size();
}

}  // namespace

// Leaves the commit to the caller, which can add more to the same transaction. The new key is
// trimmed first, so the check for a taken key and the stored value use the same text; from_key is
// used as given.
Copied copy_document(
    DbInner& db, RowsTxn& txn, const CopySpec& spec, const std::string& from_key, const std::string& new_key_given) {
  const std::string new_key = kelvra::trimmed(new_key_given);
  if (new_key.empty()) throw UserError("The new document needs an identifier.");
  const auto doc = document_row(db, spec.source, spec.source_key, from_key);
  if (!doc) throw UserError("There's no \u201c" + from_key + "\u201d in " + spec.source + ".");
  if (document_row(db, spec.target, spec.target_key, new_key))
    throw UserError("There's already a \u201c" + new_key + "\u201d in " + spec.target + ".");
  const Dataset& target = open_table(db, spec.target);
  std::set<std::string> cleared;
  for (const auto& c : spec.clear) cleared.insert(kelvra::trimmed(c));
  Copied out{new_key, 0, {}};
  RowsTxn::Pairs pairs;
  for (const auto& [col, value] : *doc) {
    // Blank cells are passed over before the target is looked at, so not_carried lists only
    // columns that held a value and have no place in the target. A column named in "clear" is
    // still listed there if the target lacks it.
    if (col.rfind("__", 0) == 0 || blank(value) || col == spec.source_key) continue;
    if (!has_column(target, col)) out.not_carried.push_back(col);
    else if (!cleared.count(col)) pairs.emplace_back(col, value);
  }
  pairs.emplace_back(spec.target_key, new_key);
  for (const auto& s : spec.set) {
    // Values from "set" win over copied ones. Removing the earlier pair first keeps the column
    // from appearing twice, and if "set" names a column twice, the last value stays.
    std::erase_if(pairs, [&](const auto& p) { return p.first == s.column; });
    if (has_column(target, s.column)) pairs.emplace_back(s.column, s.value);
  }
  std::sort(out.not_carried.begin(), out.not_carried.end());
  txn.append(spec.target, {pairs});
  if (!blank(spec.lines)) out.lines = copy_lines(db, txn, spec, from_key, new_key);
  txn.fill_into(spec.target);
  return out;
}

// back_column names a column of the source table that receives the new document's key; blank means
// no link back.
Copied document_copy(DbInner& db, const CopySpec& spec, const std::string& from_key, const std::string& new_key,
    const std::string& back_column) {
  RowsTxn txn(db, "documents.commit");
  Copied out = copy_document(db, txn, spec, from_key, new_key);
  txn.step("documents.copied");
  if (!blank(back_column)) {
    const Dataset& src = open_table(db, spec.source);
    // Writes out.key, the trimmed form, so the link matches the key stored in the target. This
    // UPDATE goes straight to the connection instead of through txn, which is why touch names the
    // source table afterwards.
    db.c().query("UPDATE " + qident(src.tbl) + " SET " + qident(kelvra::trimmed(back_column)) + " = ? WHERE CAST(" +
                     qident(spec.source_key) + " AS VARCHAR) = ?",
        {out.key, from_key});
    txn.touch(spec.source);
  }
  // Recorded before the commit, so the entry belongs to the same transaction as the copy.
  txn.audit(spec.target, "Copied a document",
      from_key + " in " + spec.source + " \u2192 " + out.key + " in " + spec.target + " \u00b7 " +
          std::to_string(out.lines) + " line(s)");
  txn.commit();
  return out;
}

namespace {

// Constructing this object registers the command. All four arguments are required, so a caller
// that wants no link back still has to send backColumn, as blank text.
const dispatch::Register r_document_copy{{.name = "document_copy",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<CopySpec>("spec"), dispatch::arg<std::string>("fromKey"),
        dispatch::arg<std::string>("newKey"), dispatch::arg<std::string>("backColumn")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      return with_here(c, [&](DbInner& db) {
        return Json(document_copy(db, a.get<CopySpec>("spec"), a.get<std::string>("fromKey"),
            a.get<std::string>("newKey"), a.get<std::string>("backColumn")));
      });
    }}};

}  // namespace

}  // namespace db
