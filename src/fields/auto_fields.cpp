// Automatic fields: running numbers and created/changed stamps and names,
// written with plain UPDATEs after an edit's own bookkeeping, so undo and the
// audit never record them and a failure never fails the edit.
#include <charconv>
#include <chrono>
#include <ctime>
#include <limits>
#include <set>

#include "fields/auto_fields.hpp"
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "db/whole_change.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"
#include "fields/fields.hpp"
#include "relations/hooks.hpp"

namespace db {

namespace {

// Fills automatic columns in two ways. After an edit, auto_fill picks the table's automatic
// definitions whose column still exists, writes the stamps and names itself, leaves running
// numbers to number_blanks, and ends with refresh_rows; its failures are swallowed. When a column
// becomes automatic, auto_backfill fills its blanks inside one WholeChange and reports most
// failures to the user. Both share a mark in the key-value store, the highest number seen or
// handed out per column, so a number is not reused once its row is gone.
std::string id_list(const std::vector<int64_t>& ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(ids[i]);
  }
  return out;
}

// The key is built from display names: column "No" of table "Orders" has its mark under
// "autonumber_hi/Orders/No".
std::string mark_key(const FieldDef& d) { return "autonumber_hi/" + d.table + "/" + d.column; }

// A missing, malformed or out-of-range mark reads as 0, and number_blanks then goes by the numbers
// in the column alone. A leading "+" is dropped by hand because from_chars doesn't accept one:
// "+12" gives 12, "-5" gives -5, "12a" gives 0.
int64_t read_mark(DbInner& db, const FieldDef& d) {
  auto v = db.get_kv(mark_key(d));
  if (!v || v->empty()) return 0;
  std::string_view s = *v;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  std::string t = (neg ? "-" : "") + std::string(s);
  int64_t out = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() ? out : 0;
}

// A statement that fails leaves its cells as they were and the caller carries on with the next
// one.
void run_quietly(DbInner& db, const std::string& sql, const std::vector<duck::Bind>& binds = {}) {
  try {
    if (binds.empty()) db.conn->exec(sql);
    else db.conn->query(sql, binds);
  } catch (const std::exception&) {
  }
}

// Takes a column name that is already quoted. The cast lets non-text columns be compared with '',
// and coalesce makes NULL count as blank; a cell holding only spaces does not.
std::string blank_cond(const std::string& qcol) { return "coalesce(CAST(" + qcol + " AS VARCHAR), '') = ''"; }

}  // namespace

std::string utc_stamp(int64_t secs) {
  if (secs < 0) secs = 0;
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
      tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string now_stamp() {
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return utc_stamp(secs.count());
}

// The prefix is optional in the cell. With prefix "INV-", both "INV-007" and "007" give 7, while
// "INV-" alone, "-5" and "7a" give nothing.
std::optional<int64_t> auto_num(std::string_view cell, std::string_view prefix) {
  std::string_view t = kelvra::trim_white(cell);
  if (!prefix.empty() && t.size() >= prefix.size() && t.substr(0, prefix.size()) == prefix) {
    t.remove_prefix(prefix.size());
    if (t.empty()) return std::nullopt;
  }
  if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t out = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return out;
}

// With prefix "INV-" and pad 4, 7 becomes "INV-0007" and 12345 becomes "INV-12345".
std::string running_number(const FieldDef& d, int64_t n) {
  std::string digits = std::to_string(n);
  int64_t width = d.pad < 0 ? 0 : d.pad > 12 ? 12 : d.pad;
  if (static_cast<int64_t>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return d.prefix + digits;
}

void DbInner::number_blanks(const std::string& tbl, const FieldDef& def) {
  const std::string t = qident(tbl), c = qident(def.column);
  const int64_t mark = read_mark(*this, def);
  try {
    // Counts blanks plus surplus repeats, so a column with nothing to do is left without reading
    // its rows. Cells '1', '1' and '' give 1 + (3 - 2) = 2, and the work goes on.
    auto chk = conn->query("SELECT count(*) FILTER (WHERE " + blank_cond(c) + ") + (count(*) - count(DISTINCT CAST(" +
                           c + " AS VARCHAR))) FROM " + t);
    if (chk.rows() == 0 || chk.i64(0, 0) == 0) return;
  } catch (const std::exception&) {
    return;
  }
  duck::Result rows;
  try {
    rows = conn->query("SELECT __rid, coalesce(CAST(" + c + " AS VARCHAR), '') FROM " + t + " ORDER BY __rid");
  } catch (const std::exception&) {
    return;
  }
  // Starting at the mark and rising to the largest number present puts each new number above both.
  // With mark 9 and cells "3" and "", the blank gets 10; with mark 0 and cells "5", "5" and "",
  // the second row gets 6 and the third 7.
  int64_t counter = mark;
  for (size_t i = 0; i < rows.rows(); ++i)
    if (auto n = auto_num(rows.text(i, 1), def.prefix); n && *n > counter) counter = *n;
  std::set<int64_t> used;
  const std::string upd = "UPDATE " + t + " SET " + c + " = ? WHERE __rid = ?";
  for (size_t i = 0; i < rows.rows(); ++i) {
    auto n = auto_num(rows.text(i, 1), def.prefix);
    // The first row in __rid order that holds a number keeps it; a later row with the same one is
    // renumbered. New numbers needn't go into the set, since they exceed every number read.
    if (n && used.insert(*n).second) continue;
    // The largest number has been handed out: leave the rest as they are
    // rather than wrap round to numbers already in use.
    if (counter == std::numeric_limits<int64_t>::max()) break;
    ++counter;
    run_quietly(*this, upd, {running_number(def, counter), rows.i64(i, 0)});
  }
  // The mark only ever rises here.
  if (counter > mark) try_set_kv(mark_key(def), std::to_string(counter));
}

void DbInner::auto_fill(size_t pos, const std::vector<int64_t>& changed, const std::vector<int64_t>& added) {
  if (pos >= datasets.size()) return;
  const Dataset& d = datasets[pos];
  const std::string name = d.info.name, tbl = d.tbl;
  std::set<std::string> cols;
  for (const auto& c : d.info.columns) cols.insert(c.name);
  std::vector<FieldDef> autos;
  // A definition can outlive its column; without the column check the UPDATE would name one that
  // isn't there.
  for (const auto& f : fields().defs)
    if (f.table == name && is_auto_kind(f.kind) && cols.count(f.column)) autos.push_back(f);
  if (autos.empty()) return;

  const std::string t = qident(tbl);
  // Stamp and name are taken once, so a new row's created and changed fields agree.
  const std::string stamp = now_stamp();
  const std::string who = actor();
  std::vector<int64_t> touched = changed;
  touched.insert(touched.end(), added.begin(), added.end());
  for (const auto& f : autos) {
    const std::string c = qident(f.column);
    if (f.kind == "autonumber") {
      // Added rows may arrive with a number, as a copied row would. Blanking it first makes
      // number_blanks give them one of their own.
      if (!added.empty())
        run_quietly(*this, "UPDATE " + t + " SET " + c + " = '' WHERE __rid IN (" + id_list(added) + ")");
      number_blanks(tbl, f);
      continue;
    }
    const bool on_created = f.kind == "created_on" || f.kind == "created_by";
    const std::string value = f.kind == "created_on" || f.kind == "changed_on" ? stamp : who;
    const std::vector<int64_t>& ids = on_created ? added : touched;
    // An empty id list would produce "IN ()", which isn't valid SQL.
    if (!ids.empty())
      run_quietly(*this, "UPDATE " + t + " SET " + c + " = ? WHERE __rid IN (" + id_list(ids) + ")", {value});
    // Covers the whole table, not just the rows of this edit, so older blanks are filled too.
    run_quietly(*this, "UPDATE " + t + " SET " + c + " = ? WHERE " + blank_cond(c), {value});
  }
  try {
    refresh_rows(pos);
  } catch (const std::exception&) {
  }
}

void auto_fill(DbInner& db, size_t pos, const std::vector<int64_t>& changed, const std::vector<int64_t>& added) {
  db.auto_fill(pos, changed, added);
}

void DbInner::auto_backfill(const std::string& table, const std::string& column) {
  size_t pos = datasets.size();
  for (size_t i = 0; i < datasets.size(); ++i)
    if (datasets[i].info.name == table) {
      pos = i;
      break;
    }
  if (pos == datasets.size()) throw kelvra::UserError("“" + table + "” isn't open in this workspace.");
  std::optional<FieldDef> def;
  for (const auto& f : fields().defs)
    if (f.table == table && f.column == column && is_auto_kind(f.kind)) {
      def = f;
      break;
    }
  if (!def) throw kelvra::UserError("That column isn't one Kelvra fills in.");
  const std::string tbl = datasets[pos].tbl, t = qident(tbl), c = qident(column);
  // The filled cells and the totals they change land together.
  db::WholeChange whole(*this);
  // Unlike run_quietly, a failure here reaches the user and whole.commit() is never reached.
  auto fill = [&](const std::string& sql, const std::vector<duck::Bind>& binds) {
    try {
      conn->query(sql, binds);
    } catch (const std::exception& e) {
      throw kelvra::UserError(err_text(e));
    }
  };
  if (def->kind == "autonumber") {
    number_blanks(tbl, *def);
  } else if (def->kind == "created_on" || def->kind == "changed_on") {
    // The real time of existing rows is unknown, so they get only an upper bound, the date part of
    // the stamp: "before 2024-05-01" for a backfill run on that day.
    fill("UPDATE " + t + " SET " + c + " = ? WHERE " + blank_cond(c), {"before " + now_stamp().substr(0, 10)});
  } else {
    // The dash stands for an unknown person. Being non-blank, it also keeps auto_fill's later pass
    // over blanks from putting the current person's name on old rows.
    fill("UPDATE " + t + " SET " + c + " = ? WHERE " + blank_cond(c), {std::string("—")});
  }
  refresh_rows(pos);
  rollups_after_change(*this, pos);
  whole.commit();
}

}  // namespace db
