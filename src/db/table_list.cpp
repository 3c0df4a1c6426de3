// The table list: loaded from __meta when a file opens (with its repairs) and
// written back after every change.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <set>

#include "db/cell_file.hpp"
#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "duck/write_stamp.hpp"
#include "util/error.hpp"
#include "util/ascii.hpp"
#include "db/drop_quietly.hpp"

namespace db {

using kelvra::Json;

namespace {

// Optional "+" then digits only; anything else, or overflow, gives 0.
uint64_t parse_u64(const std::optional<std::string>& s) {
  // Missing and empty values read as 0. "+12" gives 12, while "+-1" and "12x" give 0, because only
  // one sign is accepted and the parse must reach the end.
  if (!s || s->empty()) return 0;
  std::string_view v = *s;
  if (v[0] == '+') v.remove_prefix(1);
  if (v.empty() || v[0] == '-' || v[0] == '+') return 0;
  uint64_t out = 0;
  auto r = std::from_chars(v.data(), v.data() + v.size(), out);
  return r.ec == std::errc() && r.ptr == v.data() + v.size() ? out : 0;
}

int64_t parse_i64(const std::optional<std::string>& s) {
  if (!s || s->empty()) return 0;
  std::string_view v = *s;
  bool neg = false;
  if (v[0] == '+' || v[0] == '-') {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  if (v.empty() || v[0] == '-' || v[0] == '+') return 0;
  // The sign goes back on before parsing so the lowest value is accepted: the digits of
  // -9223372036854775808 alone would overflow.
  std::string t = (neg ? "-" : "") + std::string(v);
  int64_t out = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), out);
  return r.ec == std::errc() && r.ptr == t.data() + t.size() ? out : 0;
}

// One element that cannot be read discards the whole list. Nothing, unlike an empty list, tells
// the caller that the text was bad.
template <class T>
std::optional<std::vector<T>> parse_list(const std::string& text) {
  try {
    return kelvra::read_as<std::vector<T>>(kelvra::parse_strict(text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Template> parse_template(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  Json j;
  try {
    j = kelvra::parse_strict(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  Template t;
  // Valid JSON that isn't an object still gives a template with default fields, and a field of the
  // wrong type keeps its default. That covers the null persist_meta writes for a tax rate that
  // isn't finite.
  if (j.is_object()) {
    if (auto it = j.find("kind"); it != j.end() && it->is_string()) t.kind = it->get<std::string>();
    if (auto it = j.find("tax_state"); it != j.end() && it->is_string()) t.tax_state = it->get<std::string>();
    if (auto it = j.find("tax_rate"); it != j.end() && it->is_number()) t.tax_rate = it->get<double>();
  }
  return t;
}

// In autocommit mode every statement has a transaction of its own; inside an
// open transaction two statements share one. (A BEGIN there would abort it.)
bool in_transaction(duck::Connection& c) {
  auto a = c.query("SELECT CAST(txid_current() AS VARCHAR)").text(0, 0);
  auto b = c.query("SELECT CAST(txid_current() AS VARCHAR)").text(0, 0);
  return a == b;
}

// The five texts of a __meta row in the order of the SELECT in load_state; a row with a NULL in
// one of them never gets here.
struct MetaRow {
  std::string dsid, name, tbl, columns, segments;
};

}  // namespace

// Used on cleanup paths such as adopt_table's, where a failed drop must not replace the error
// already on its way to the caller.
void drop_quietly(duck::Connection& c, const std::string& tbl) noexcept {
  try {
    c.exec("DROP TABLE IF EXISTS " + qident(tbl));
  } catch (const std::exception&) {
  }
}

// Rebuilds the in-memory state from the database. The order matters: counters and list first, then
// the repairs that rely on the list, then the sweep of leftover tables, and the table clocks last.
// Most steps catch their own errors so one damaged part does not keep the rest from loading.
void DbInner::load_state() {
  seq = parse_u64(get_kv("seq"));
  seg_seq = parse_i64(get_kv("seg_seq"));
  commit_seq = parse_u64(get_kv("commit_seq"));
  audit_seq = parse_u64(get_kv("audit_seq"));
  auto b = get_kv("branch");
  branch = b && !b->empty() ? *b : "main";
  auto h = get_kv("head");
  head = h && !h->empty() ? h : std::nullopt;

  // Physical names that some __meta row names; nothing else is an orphan.
  std::set<std::string> named;
  // Tells an empty __meta from one that could not be queried. In the second case the list in
  // memory stays as it was and no table is swept.
  bool meta_read = false;
  std::vector<MetaRow> rows;
  try {
    auto r = conn->query("SELECT dsid, name, tbl, columns, segments FROM __meta", std::vector<duck::Bind>{});
    meta_read = true;
    for (size_t i = 0; i < r.rows(); ++i) {
      // Recorded before the NULL check, so a row too incomplete to load still protects its table
      // from the sweep.
      if (!r.is_null(i, 2)) named.insert(r.text(i, 2));
      bool any_null = false;
      for (size_t c = 0; c < 5; ++c) any_null = any_null || r.is_null(i, c);
      if (any_null) continue;
      rows.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.text(i, 3), r.text(i, 4)});
    }
  } catch (const std::exception&) {
  }

  if (meta_read) {
    std::vector<Dataset> built;
    bool changed = false;
    for (auto& row : rows) {
      uint64_t count = 0;
      try {
        // The count also serves as the test that the table exists and can be read.
        count = static_cast<uint64_t>(count_table(*conn, row.tbl));
      } catch (const std::exception&) {
        continue;  // missing or unreadable: left out, but never dropped below
      }
      std::vector<ColumnInfo> cols = parse_list<ColumnInfo>(row.columns).value_or(std::vector<ColumnInfo>{});
      try {
        auto phys = physical_columns(*conn, row.tbl);
        std::vector<std::string> before;
        for (const auto& c : cols) before.push_back(c.name);
        std::set<std::string> phys_set(phys.begin(), phys.end());
        // The physical table decides which columns exist, the saved list their order and details.
        // Saved a, b, c against physical a, c, d gives a, c, d: b is dropped and d is appended
        // with a detected type.
        std::erase_if(cols, [&](const ColumnInfo& c) { return !phys_set.count(c.name); });
        std::set<std::string> have;
        for (const auto& c : cols) have.insert(c.name);
        for (const auto& p : phys) {
          if (have.count(p)) continue;
          ColumnInfo ci;
          ci.name = p;
          try {
            ci.type = detect_type(*conn, row.tbl, p);
          } catch (const std::exception&) {
            // A column whose type cannot be detected is still listed, as text, rather than hidden
            // from the user.
            ci.type = "text";
          }
          cols.push_back(std::move(ci));
          have.insert(p);
        }
        std::vector<std::string> after;
        for (const auto& c : cols) after.push_back(c.name);
        // Only names and their order are compared; a difference makes the corrected list be
        // written back below.
        if (after != before) changed = true;
      } catch (const std::exception&) {
      }
      Dataset d;
      d.info.id = row.dsid;
      d.info.name = row.name;
      d.info.columns = std::move(cols);
      d.info.rows = count;
      d.info.segments = parse_list<Segment>(row.segments).value_or(std::vector<Segment>{});
      d.info.kind = "data";
      d.info.first_row_is_header = true;
      d.info.template_ = parse_template(get_kv("tmpl_" + row.dsid));
      d.tbl = row.tbl;
      built.push_back(std::move(d));
    }
    // Must run before persist_meta below, which rewrites header_off from these flags and would
    // otherwise store every table as having its header row.
    if (auto text = get_kv("header_off"))
      if (auto ids = parse_list<std::string>(*text)) {
        std::set<std::string> off(ids->begin(), ids->end());
        for (auto& d : built)
          if (off.count(d.info.id)) d.info.first_row_is_header = false;
      }
    // The new list has to be in place first, since both persist_meta and recompute_template work
    // on datasets.
    datasets = std::move(built);
    if (changed) {
      try {
        persist_meta();
      } catch (const std::exception& e) {
        std::cerr << "[kelvra] could not rewrite the table list: " << e.what() << std::endl;
      }
    }
    for (size_t i = 0; i < datasets.size(); ++i)
      if (datasets[i].info.template_) (void)recompute_template(i);
  }

  closed.clear();
  if (auto text = get_kv("closed_ds")) {
    if (auto ids = parse_list<std::string>(*text)) closed.insert(ids->begin(), ids->end());
  }
  // Forgets closed ids that no longer belong to a loaded table; this affects memory only until
  // persist_closed next runs.
  std::erase_if(closed, [&](const std::string& id) {
    for (const auto& d : datasets)
      if (d.info.id == id) return false;
    return true;
  });

  clear_cell_files(db_path);

  // Leftovers of earlier runs: comparison tables and undo backups. A table
  // that a __meta row names stays even when it could not be loaded this time,
  // and nothing is swept when __meta itself could not be read.
  if (meta_read) {
    for (const auto& d : datasets) named.insert(d.tbl);
    try {
      auto r = conn->query(
          "SELECT table_name FROM information_schema.tables WHERE table_schema = 'main'", std::vector<duck::Bind>{});
      for (size_t i = 0; i < r.rows(); ++i) {
        const std::string& n = r.text(i, 0);
        // Only unnamed tables starting with t or c are candidates, so __meta, __audit and the like
        // are never touched. A snapshot backup such as t5_u2 goes, because no __meta row names it.
        if (n.empty() || (n[0] != 't' && n[0] != 'c') || named.count(n)) continue;
        drop_quietly(*conn, n);
      }
    } catch (const std::exception&) {
    }
  }

  prune_recovery();

  // Fills in missing uids in the form audit_view_change writes: install id, colon, seq, so seq 7
  // ends in ":7". Rows that have a uid keep it, and a failure on one table does not stop the
  // other.
  for (const char* sql : {"UPDATE __audit SET uid = ? || ':' || CAST(seq AS VARCHAR) WHERE uid IS NULL",
           "UPDATE __recovery SET uid = ? || ':' || CAST(seq AS VARCHAR) WHERE uid IS NULL"}) {
    try {
      conn->query(sql, {install_id});
    } catch (const std::exception&) {
    }
  }

  // Gives rows without a __rid new ids and display orders. A table with no such row is skipped
  // without a write.
  for (const auto& d : datasets) {
    const std::string q = qident(d.tbl);
    int64_t max_rid = 0;
    double max_ord = 0;
    try {
      auto n = conn->query("SELECT COUNT(*) FROM " + q + " WHERE __rid IS NULL", std::vector<duck::Bind>{});
      if (n.rows() == 0 || n.i64(0, 0) == 0) continue;
      // Numbering continues above the current maxima so new ids cannot collide. With maxima 40 and
      // 12.5, two rows get ids 41 and 42 and orders 13.5 and 14.5; a table with no ids at all
      // starts at 1.
      auto m =
          conn->query("SELECT COALESCE(MAX(__rid), 0), COALESCE(MAX(__ord), 0) FROM " + q, std::vector<duck::Bind>{});
      if (m.rows() == 0) continue;
      max_rid = m.i64(0, 0);
      max_ord = m.f64(0, 1);
    } catch (const std::exception&) {
      continue;
    }
    try {
      // The subquery numbers the NULL rows from 1 and the join on rowid gives each its own k.
      // __rid cannot serve as the key here because it is the value that is missing.
      conn->exec("UPDATE " + q + " SET __rid = " + std::to_string(max_rid) +
                 " + n.k, __ord = " + plain_double(max_ord) +
                 " + CAST(n.k AS DOUBLE) FROM (SELECT rowid AS rid, ROW_NUMBER() OVER () AS k FROM " + q +
                 " WHERE __rid IS NULL) n WHERE " + q + ".rowid = n.rid");
    } catch (const std::exception& e) {
      std::cerr << "[kelvra] could not repair row ids in " << d.tbl << ": " << e.what() << std::endl;
    }
  }
  // Runs after the repairs, which may themselves have written to the tables.
  clock_tables(*this);
}

// Registers a physical table that already exists. If its columns or row count cannot be read, the
// table is dropped and the error passes on, so no unlisted table is left behind.
DatasetInfo adopt_table(DbInner& db, uint64_t n, const std::string& tbl, const std::string& name) {
  Dataset d;
  try {
    d.info.columns = read_columns(*db.conn, tbl);
    d.info.rows = static_cast<uint64_t>(count_table(*db.conn, tbl));
  } catch (...) {
    drop_quietly(*db.conn, tbl);
    throw;
  }
  d.info.id = "ds" + std::to_string(n);
  d.info.name = name;
  d.tbl = tbl;
  db.datasets.push_back(std::move(d));
  // From here the table is usable in memory, so a failed save is only logged and the caller still
  // gets its info.
  try {
    db.persist_meta();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] table list not saved: %s\n", e.what());
  }
  return db.datasets.back().info;
}

void DbInner::persist_meta() {
  if (trial_mode) return;
  // One transaction: a failure anywhere leaves the previous list and counters.
  // A caller that already runs a transaction covers us with its own.
  const bool own = !in_transaction(*conn);
  // A nested BEGIN would abort the caller's transaction, so only an own transaction is begun,
  // committed or rolled back here.
  if (own) conn->exec("BEGIN TRANSACTION");
  try {
    // The list is replaced as a whole, so removed tables vanish without separate bookkeeping.
    conn->exec("DELETE FROM __meta");
    auto ins = conn->prepare("INSERT INTO __meta (dsid, name, tbl, columns, segments) VALUES (?, ?, ?, ?, ?)");
    for (const auto& d : datasets) {
      if (d.info.kind != "data") continue;
      std::string cols = "[]", segs = "[]";
      try {
        // Strict mode throws on invalid UTF-8, and the column list is then stored as []. The next
        // load_state rebuilds it from the physical columns.
        cols = Json(d.info.columns).dump(-1, ' ', false, Json::error_handler_t::strict);
      } catch (const std::exception&) {
      }
      try {
        segs = Json(d.info.segments).dump(-1, ' ', false, Json::error_handler_t::strict);
      } catch (const std::exception&) {
      }
      ins.clear();
      ins.bind_all({d.info.id, d.info.name, d.tbl, cols, segs});
      ins.run();
      if (d.info.template_) {
        const Template& t = *d.info.template_;
        Json j = Json::object();
        j["kind"] = t.kind;
        j["tax_state"] = t.tax_state ? Json(*t.tax_state) : Json(nullptr);
        // JSON has no infinity or NaN, so such a rate is stored as null.
        j["tax_rate"] = std::isfinite(t.tax_rate) ? Json(t.tax_rate) : Json(nullptr);
        set_kv("tmpl_" + d.info.id, kelvra::dump(j));
      }
    }
    // Tables whose header row was turned into data: the toggle's direction.
    Json data_heads = Json::array();
    for (const auto& d : datasets)
      if (d.info.kind == "data" && !d.info.first_row_is_header) data_heads.push_back(d.info.id);
    set_kv("header_off", kelvra::dump(data_heads));
    set_kv("seq", std::to_string(seq));
    set_kv("seg_seq", std::to_string(seg_seq));
    set_kv("commit_seq", std::to_string(commit_seq));
    set_kv("audit_seq", std::to_string(audit_seq));
    set_kv("branch", branch);
    // No head is stored as an empty text, which load_state turns back into nothing.
    set_kv("head", head.value_or(""));
    if (own) conn->exec("COMMIT");
  } catch (...) {
    if (own) {
      try {
        // A failing ROLLBACK is swallowed so that the error that caused it is the one rethrown.
        conn->exec("ROLLBACK");
      } catch (...) {
      }
    }
    throw;
  }
}

// ASCII case is ignored: with "sales" in the list, "Sales" becomes "Sales 2". Past 999 the suffix
// is the Unix time in seconds.
std::string DbInner::free_table_name(const std::string& wanted) const {
  auto taken = [&](const std::string& n) {
    for (const auto& d : datasets)
      if (kelvra::ascii_ieq(d.info.name, n)) return true;
    return false;
  };
  if (!taken(wanted)) return wanted;
  for (int n = 2; n <= 999; ++n) {
    std::string cand = wanted + " " + std::to_string(n);
    if (!taken(cand)) return cand;
  }
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return wanted + " " + std::to_string(secs.count() < 0 ? 0 : secs.count());
}

// Unlike free_table_name this match is case-sensitive, and the first table of that name wins.
std::string DbInner::physical(const std::string& name) const {
  for (const auto& d : datasets)
    if (d.info.name == name) return d.tbl;
  throw kelvra::UserError("\u201c" + name + "\u201d isn't open in this workspace.");
}

bool DbInner::has_data() const {
  for (const auto& d : datasets)
    if (d.info.kind == "data") return true;
  return false;
}

void DbInner::drop_dataset(size_t pos) {
  if (pos >= datasets.size()) return;
  Dataset& d = datasets[pos];
  // The backup names exist only in the undo and redo steps, so they are collected before the
  // dataset is erased.
  std::vector<std::string> backups;
  for (const auto& op : d.redo) collect_backups(op, backups);
  for (const auto& op : d.undo) collect_backups(op, backups);
  for (const auto& b : backups) drop_quietly(*conn, b);
  drop_quietly(*conn, d.tbl);
  // Copied because the erase below leaves d referring to another element or past the end.
  std::string id = d.info.id;
  datasets.erase(datasets.begin() + static_cast<std::ptrdiff_t>(pos));
  closed.erase(id);
  persist_meta();
  persist_closed();
}

// The position holds only until datasets next gains or loses an entry before it.
size_t DbInner::idx(const std::string& id) const {
  for (size_t i = 0; i < datasets.size(); ++i)
    if (datasets[i].info.id == id) return i;
  throw kelvra::UserError("Unknown dataset");
}

DbInner::TableRef DbInner::table_of(const std::string& id) const {
  const Dataset& d = datasets[idx(id)];
  TableRef out{d.tbl, d.info.name, {}};
  for (const auto& c : d.info.columns) out.columns.push_back(c.name);
  return out;
}

void DbInner::persist_closed() {
  Json ids = Json::array();
  for (const auto& id : closed) ids.push_back(id);
  save_json_kv("closed_ds", ids);
}

std::vector<DatasetInfo> open_dataset_infos(const DbInner& db) {
  std::vector<DatasetInfo> out;
  for (const auto& d : db.datasets)
    if (!db.closed.count(d.info.id)) {
      out.push_back(d.info);
      // Set on the copy being returned, read fresh on each call; the clock stored in datasets
      // changes only through clock_tables.
      if (db.conn) out.back().clock = duck::table_clock(db.conn->raw(), d.tbl);
    }
  return out;
}

void clock_tables(DbInner& db) {
  if (!db.conn) return;
  for (auto& d : db.datasets) d.info.clock = duck::table_clock(db.c().raw(), d.tbl);
}

}  // namespace db
