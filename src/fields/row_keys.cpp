// Row keys, next key and record lookup.
#include "fields/row_keys.hpp"

#include <charconv>
#include <limits>

#include "db/db_inner.hpp"
#include "fields/series.hpp"
#include "db/sql.hpp"
#include "store/workspace_call.hpp"
#include "dispatch/command.hpp"
#include "util/white_space.hpp"
#include "util/json_record.hpp"
#include "fields/fields.hpp"
#include "relations/bindings.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

// Backs four commands: choosing the column that names a table's rows, measuring how well a column
// would do so, proposing the next key, and reading one record by key. Each command takes its
// arguments from the call, runs a function here through with_db and returns the result as JSON.
// Table and column names are checked against the datasets before they go into SQL, where they are
// quoted as identifiers. Only choosing the column writes: it saves the field definitions and then
// an audit entry.
template <class V>
void fields(V& v, RowKeyCheck& r) {
  v.req("rows", r.rows);
  v.req("blank", r.blank);
  v.req("shared", r.shared);
  v.req("examples", r.examples);
}
KELVRA_JSON_WRITER(RowKeyCheck)

template <class V>
void fields(V& v, RecordView& r) {
  v.req("table", r.table);
  v.req("key_column", r.key_column);
  v.req("key", r.key);
  v.req("rid", r.rid);
  v.req("columns", r.columns);
  v.req("values", r.values);
  v.req("matches", r.matches);
}
KELVRA_JSON_WRITER(RecordView)

std::string next_dated(const std::vector<std::string>& values, const std::string& prefix, const std::string& today) {
  // The dot belongs to the stem, so with prefix "A-" and day "20250102" the value
  // "A-20250102.0007" counts and gives "A-20250102.0008", while values of other days are passed
  // over.
  const std::string stem = prefix + today + ".";
  std::optional<uint64_t> top;
  for (const auto& raw : values) {
    std::string_view v = kelvra::trim_white(raw);
    if (v.size() < stem.size() || v.substr(0, stem.size()) != stem) continue;
    std::string_view rest = v.substr(stem.size());
    // One leading plus is accepted, so "+12" counts as 12; after it, only digits may follow.
    if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos) continue;
    uint64_t n = 0;
    auto r = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    // A number too large for 64 bits makes from_chars report an error, and that value is left out
    // of the search for the largest.
    if (r.ec != std::errc() || r.ptr != rest.data() + rest.size()) continue;
    // An optional tells "no number seen" apart from a largest number of 0, which is followed by
    // 0001.
    if (!top || n > *top) top = n;
  }
  if (!top) return stem + "0001";
  // The largest number plus one is still a key, written as text.
  if (*top == std::numeric_limits<uint64_t>::max()) return stem + increment_digits(std::to_string(*top));
  std::string digits = std::to_string(*top + 1);
  // Padding only widens: 41 becomes "0042", while 9999 becomes "10000" with nothing cut off.
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return stem + digits;
}

namespace {

// The result points into db.datasets, so it must not be kept past a change to that list. Null
// means no dataset has this exact name.
const Dataset* find_table(const DbInner& db, const std::string& name) {
  for (const auto& d : db.datasets)
    if (d.info.name == name) return &d;
  return nullptr;
}

std::optional<size_t> column_pos(const Dataset& d, const std::string& column) {
  for (size_t i = 0; i < d.info.columns.size(); ++i)
    if (d.info.columns[i].name == column) return i;
  return std::nullopt;
}

// Tables and columns as the table-chooser commands name them.
const Dataset& named_table(const DbInner& db, const std::string& table) {
  const Dataset* d = find_table(db, table);
  if (!d) throw UserError("There's no table called “" + table + "”.");
  return *d;
}

const Dataset& open_table(const DbInner& db, const std::string& table) {
  const Dataset* d = find_table(db, table);
  if (!d) throw UserError("“" + table + "” isn't open in this workspace.");
  return *d;
}

// Makes `column` the one that names the table's rows, or leaves the table with none when no column
// is given. Returns the table's field list as read after the save.
std::vector<FieldDef> row_key_set(DbInner& db, const std::string& table, const std::optional<std::string>& column) {
  auto b = db.bindings();
  // Tables bound to a plugin are refused before anything is read for change.
  if (auto it = b.tables.find(table); it != b.tables.end()) {
    std::string app = kelvra::trimmed(it->second.app);
    throw UserError("“" + table + "” is a table " + (app.empty() ? "a plugin" : app) +
                    " uses, and it keeps its own files and notes.");
  }
  const Dataset& d = named_table(db, table);
  std::optional<size_t> pos;
  // The position is kept because default_field needs it below; it is set whenever a column was
  // given and this check passed.
  if (column && !(pos = column_pos(d, *column)))
    throw UserError("“" + table + "” has no column called “" + *column + "”.");
  Fields f = db.fields_for_change();
  // Cleared on every definition of the table first, so at most the one column chosen below ends up
  // naming rows.
  for (auto& def : f.defs)
    if (def.table == table) def.names_rows = false;
  if (column) {
    if (FieldDef* def = f.find(table, *column)) {
      def->names_rows = true;
    } else {
      // A column without a definition gets the default one, since the flag has nowhere else to be
      // kept.
      FieldDef nd = default_field(table, d.info.columns[*pos], *pos);
      nd.names_rows = true;
      f.defs.push_back(std::move(nd));
    }
  }
  db.save_fields(f);
  db.audit_full(d.info.id, d.info.name, "Chose what names each row", column ? *column : "(none)", std::nullopt,
      std::nullopt, std::nullopt);
  return db.field_list(table);
}

// Counts rows, blanks and rows whose value is shared. For the values A, A, B, an empty text and
// NULL it reports 5 rows, 2 blank, 2 shared and the example A.
RowKeyCheck row_key_check(DbInner& db, const std::string& table, const std::string& column) {
  const Dataset& d = named_table(db, table);
  if (!column_pos(d, column)) throw UserError("“" + table + "” has no column called “" + column + "”.");
  // NULL becomes an empty text and outer spaces are trimmed, so a NULL, an empty text and spaces
  // alone all count as blank, and "A " is the same key as "A".
  const std::string v = "trim(COALESCE(CAST(" + qident(column) + " AS VARCHAR), ''))", t = qident(d.tbl);
  const std::string groups =
      "SELECT " + v + " AS v, count(*) AS k FROM " + t + " WHERE " + v + " <> '' GROUP BY 1 HAVING count(*) > 1";
  RowKeyCheck out;
  auto a = db.conn->query("SELECT count(*), count(*) FILTER (WHERE " + v + " = '') FROM " + t);
  out.rows = a.i64(0, 0);
  out.blank = a.i64(0, 1);
  // Adds up the group sizes, so this is the number of rows involved, not of distinct values: three
  // rows of A and two of B give 5. With no groups the sum is NULL, which COALESCE turns into 0.
  out.shared = db.conn->query("SELECT COALESCE(sum(k), 0)::BIGINT FROM (" + groups + ")").i64(0, 0);
  // Ties in frequency are ordered by value, so the same data gives the same examples.
  auto ex = db.conn->query("SELECT v FROM (" + groups + ") ORDER BY k DESC, v LIMIT 3");
  for (size_t i = 0; i < ex.rows(); ++i)
    if (!ex.is_null(i, 0)) out.examples.push_back(ex.text(i, 0));
  return out;
}

// Proposes a key from the values already in the column. The dated form is used only when asked for
// and given a usable day; otherwise the column's own numbering is continued by start_of_series.
std::string next_key(DbInner& db, const std::string& table, const std::string& column,
    const std::optional<std::string>& format, const std::optional<std::string>& prefix,
    const std::optional<std::string>& today, const std::optional<std::string>& first) {
  const Dataset& d = open_table(db, table);
  if (!column_pos(d, column)) throw UserError("“" + column + "” isn't a column on " + table + ".");
  const std::string c = qident(column);
  // Reads the non-null values of at most 500 rows, those with the highest __ord, which bounds the
  // work on a large table. The largest number is looked for among these.
  auto r = db.conn->query("SELECT CAST(" + c + " AS VARCHAR) FROM " + qident(d.tbl) + " WHERE " + c +
                          " IS NOT NULL ORDER BY __ord DESC LIMIT 500");
  std::vector<std::string> values;
  for (size_t i = 0; i < r.rows(); ++i)
    if (!r.is_null(i, 0)) values.push_back(r.text(i, 0));
  if (format == "dated" && today) {
    std::string day = kelvra::trimmed(*today);
    // The day must be 8 bytes long after trimming. Any other length falls through to the ordinary
    // series instead of failing.
    if (day.size() == 8) return next_dated(values, prefix.value_or(""), day);
  }
  return start_of_series(values, first);
}

// Reads the first row in __ord order whose key column, as text, equals the trimmed key. `matches`
// carries how many rows fit, so a caller can tell when the key isn't unique.
RecordView record_get(DbInner& db, const std::string& table, const std::string& key_column, const std::string& key) {
  const Dataset& d = open_table(db, table);
  if (!column_pos(d, key_column)) throw UserError("“" + key_column + "” isn't a column on " + table + ".");
  RecordView out;
  out.table = table;
  out.key_column = key_column;
  out.key = kelvra::trimmed(key);
  const std::string t = qident(d.tbl), cond = "CAST(" + qident(key_column) + " AS VARCHAR) = " + sql_str(out.key);
  int64_t n = db.conn->query("SELECT count(*) FROM " + t + " WHERE " + cond).i64(0, 0);
  // Stopping here means the read below has a row 0 to take its values from.
  if (n == 0) throw UserError("Nothing in " + table + " has " + out.key + ".");
  out.matches = static_cast<uint64_t>(n);
  std::string cols;
  for (const auto& c : d.info.columns) {
    out.columns.push_back(c.name);
    cols += ", " + qident(c.name);
  }
  // __rid comes first and the columns follow in dataset order, which is why value i is read from
  // result column i + 1.
  auto r = db.conn->query("SELECT __rid" + cols + " FROM " + t + " WHERE " + cond + " ORDER BY __ord LIMIT 1");
  out.rid = r.i64(0, 0);
  for (size_t i = 0; i < out.columns.size(); ++i) out.values.push_back(r.text(0, i + 1));
  return out;
}

const dispatch::Register r_row_key_set{{.name = "row_key_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::opt<std::string>("column")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      // Left out, the column stays empty and the command clears the table's choice.
      auto column = c.args.opt<std::string>("column");
      return Json(with_db(c.state.db_here(), [&](DbInner& db) { return row_key_set(db, table, column); }));
    }}};

const dispatch::Register r_row_key_check{{.name = "row_key_check",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("column")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      const auto& column = c.args.get<std::string>("column");
      return Json(with_db(c.state.db_here(), [&](DbInner& db) { return row_key_check(db, table, column); }));
    }}};

const dispatch::Register r_next_key{{.name = "next_key",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("column"),
        dispatch::opt<std::string>("format"), dispatch::opt<std::string>("prefix"), dispatch::opt<std::string>("today"),
        dispatch::opt<std::string>("first")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      return Json(with_db(c.state.db_here(), [&](DbInner& db) {
        return next_key(db, a.get<std::string>("table"), a.get<std::string>("column"), a.opt<std::string>("format"),
            a.opt<std::string>("prefix"), a.opt<std::string>("today"), a.opt<std::string>("first"));
      }));
    }}};

const dispatch::Register r_record_get{{.name = "record_get",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("keyColumn"),
        dispatch::arg<std::string>("key")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      return Json(with_db(c.state.db_here(), [&](DbInner& db) {
        return record_get(db, a.get<std::string>("table"), a.get<std::string>("keyColumn"), a.get<std::string>("key"));
      }));
    }}};

}  // namespace

}  // namespace db
