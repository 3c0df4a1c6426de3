// Bulk lookup: which of a list of values occur in the tables of this workspace
// or of every workspace of the account, exactly or by containment, with
// progress after each table and a stop between tables.
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "db/db_inner.hpp"
#include "db/here.hpp"
#include "db/sql.hpp"
#include "db/text_rows.hpp"
#include "dispatch/command.hpp"
#include "relations/group_scan.hpp"
#include "relations/relations_impl.hpp"
#include "store/app_state.hpp"
#include "util/white_space.hpp"

namespace fs = std::filesystem;

namespace db {

using kelvra::Json;

// One containment pattern and the keys it alternates, in order.
struct BulkPattern {
  std::string re;
  std::vector<std::string> keys;
};

struct BulkRow {
  std::string key;
  int64_t count = 0;
  std::string columns;
};

std::string re_escape(std::string_view s) {
  static const std::string_view special = "$()*+.?[\\]^{|}";
  std::string out;
  out.reserve(s.size() + 8);
  for (char ch : s) {
    if (special.find(ch) != std::string_view::npos) out += '\\';
    out += ch;
  }
  return out;
}

namespace {

constexpr size_t kGroup = 1000;

// The wanted keys of an exact search, as a temporary table of the connection.
constexpr const char* kKeysTable = "__bulk_keys";

// Texts into a temporary table (i BIGINT, v VARCHAR), in order. The engine
// takes seconds to read a VALUES list of 100k texts. The catalog is named: a
// workspace opened read-only has no writable "main" for the appender.
void temp_texts(duck::Connection& c, const std::string& table, const std::vector<std::string>& texts) {
  c.exec("CREATE OR REPLACE TEMP TABLE " + qident(table) + "(i BIGINT, v VARCHAR)");
  duck::Appender ap(c, table, "main", "temp");
  for (size_t i = 0; i < texts.size(); ++i) {
    ap.i64(static_cast<int64_t>(i));
    ap.text(texts[i]);
    ap.end_row();
  }
  ap.close();
}

BulkPattern pattern_of(std::vector<std::string> keys) {
  BulkPattern p;
  for (const auto& k : keys) p.re += (p.re.empty() ? "" : "|") + re_escape(k);
  p.keys = std::move(keys);
  return p;
}

// The groups are those the engine's regex takes: it refuses a pattern past its
// size limit (measured: 1,000 keys of 1,000 characters), so such a group is
// split in halves until each part compiles. Which keys share a group decides
// which one a shared place counts for.
void add_checked(duck::Connection& c, std::vector<std::string> keys, std::vector<BulkPattern>& out) {
  if (keys.empty()) return;
  BulkPattern p = pattern_of(std::move(keys));
  try {
    c.query("SELECT regexp_matches('', ?)", {duck::Bind(p.re)});
    out.push_back(std::move(p));
    return;
  } catch (const std::exception&) {
  }
  if (p.keys.size() == 1) return;
  size_t half = p.keys.size() / 2;
  add_checked(c, {p.keys.begin(), p.keys.begin() + static_cast<std::ptrdiff_t>(half)}, out);
  add_checked(c, {p.keys.begin() + static_cast<std::ptrdiff_t>(half), p.keys.end()}, out);
}

std::vector<BulkPattern> patterns_for(duck::Connection& c, const std::vector<std::string>& keys) {
  std::vector<BulkPattern> out;
  for (size_t i = 0; i < keys.size(); i += kGroup)
    add_checked(c,
        {keys.begin() + static_cast<std::ptrdiff_t>(i),
            keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), i + kGroup))},
        out);
  return out;
}

// The containment search over the rows' texts, streamed once: what each
// pattern's regexp_extract_all would take, counted per key in distinct rows.
// The statement with one regexp_extract_all per pattern reads the table once
// per 1,000 keys (and a bound pattern is compiled again for every row); one
// trie of all keys reads it once. Rows that hold a hit are kept: only they
// can hold a key that a later look finds.
struct ContainsPass {
  std::vector<BulkRow> found;
  std::vector<std::string> hit_rows;
};

std::vector<std::vector<std::string>> key_groups(const std::vector<BulkPattern>& patterns) {
  std::vector<std::vector<std::string>> out;
  for (const auto& p : patterns) out.push_back(p.keys);
  return out;
}

template <class Rows>
ContainsPass run_contains(GroupScan& scan, Rows&& each_row, bool keep_rows) {
  ContainsPass out;
  std::vector<int64_t> count(scan.size(), 0);
  std::vector<uint32_t> ids;
  each_row([&](std::string_view text) {
    scan.scan(text, ids);
    if (ids.empty()) return;
    for (uint32_t id : ids) ++count[id];
    if (keep_rows) out.hit_rows.emplace_back(text);
  });
  for (uint32_t id = 0; id < count.size(); ++id)
    if (count[id] > 0) out.found.push_back({scan.key(id), count[id], ""});
  return out;
}

// Keys of `missing` that a found key could have hidden: matches don't overlap,
// so a key is passed over only where a found key's match covers its start, that
// is where a suffix of a found key is a prefix of it, or it starts a suffix.
std::vector<std::string> could_be_hidden(
    const std::vector<std::string>& found, const std::vector<std::string>& missing) {
  std::vector<std::string_view> suffixes;
  for (const auto& f : found)
    for (size_t o = 0; o < f.size(); ++o) suffixes.emplace_back(std::string_view(f).substr(o));
  std::sort(suffixes.begin(), suffixes.end());
  std::vector<std::string> out;
  for (const auto& k : missing) {
    auto it = std::lower_bound(suffixes.begin(), suffixes.end(), std::string_view(k));
    bool hit = it != suffixes.end() && it->substr(0, k.size()) == k;
    for (size_t m = 1; !hit && m < k.size(); ++m)
      hit = std::binary_search(suffixes.begin(), suffixes.end(), std::string_view(k).substr(0, m));
    if (hit) out.push_back(k);
  }
  return out;
}

}  // namespace

// An exact search reads the keys from `look`: the keys table, or a VALUES list
// where that table couldn't be made.
std::vector<BulkRow> bulk_match_table(duck::Connection& c, const std::string& tbl, const std::vector<std::string>& cols,
    const std::string& look, const std::vector<BulkPattern>& patterns, bool contains,
    GroupScan* scan_of_patterns = nullptr) {
  std::vector<BulkRow> out;
  if (cols.empty()) return out;
  try {
    if (!contains) {
      std::string pieces;
      for (const auto& col : cols)
        pieces += (pieces.empty() ? "" : " UNION ALL ") + std::string("SELECT __rid, ") + sql_str(col) +
                  " AS col, lower(trim(CAST(" + qident(col) + " AS VARCHAR))) AS nv FROM " + qident(tbl);
      auto r = c.query("WITH look(nv) AS (" + look + "), cells AS (" + pieces +
                       ") SELECT cells.nv, count(DISTINCT cells.__rid), string_agg(DISTINCT cells.col, ', ') FROM "
                       "cells JOIN look ON cells.nv = look.nv GROUP BY cells.nv");
      for (size_t i = 0; i < r.rows(); ++i) {
        if (r.is_null(i, 0) || r.is_null(i, 1)) continue;
        int64_t n = r.i64(i, 1);
        if (n > 0) out.push_back({r.text(i, 0), n, r.opt_text(i, 2).value_or("")});
      }
      return out;
    }
    std::string row_text;
    for (const auto& col : cols)
      row_text += (row_text.empty() ? "" : ", ") + std::string("CAST(") + qident(col) + " AS VARCHAR)";
    row_text = "lower(concat_ws(chr(1), " + row_text + "))";
    if (patterns.empty()) return out;
    std::optional<GroupScan> own;
    if (!scan_of_patterns) scan_of_patterns = &own.emplace(key_groups(patterns));
    auto pass = run_contains(
        *scan_of_patterns,
        [&](auto&& take) {
          TextRows rows(c, "SELECT " + row_text + " FROM " + qident(tbl));
          while (rows.next())
            if (auto t = rows.get(0)) take(*t);
        },
        true);
    out = std::move(pass.found);
    // A value that occurs must not read as missing because an earlier key of
    // its pattern took its place (ab before abc): look again for the keys
    // that could have been hidden, while that finds more.
    std::unordered_set<std::string> got;
    for (const auto& r : out) got.insert(r.key);
    for (;;) {
      std::vector<std::string> found(got.begin(), got.end()), missing;
      for (const auto& p : patterns)
        for (const auto& k : p.keys)
          if (!got.count(k)) missing.push_back(k);
      auto again = could_be_hidden(found, missing);
      if (again.empty()) break;
      std::vector<BulkPattern> more;
      for (size_t i = 0; i < again.size(); i += kGroup)
        more.push_back(pattern_of({again.begin() + static_cast<std::ptrdiff_t>(i),
            again.begin() + static_cast<std::ptrdiff_t>(std::min(again.size(), i + kGroup))}));
      size_t before = got.size();
      GroupScan again_scan(key_groups(more));
      auto next = run_contains(
          again_scan,
          [&](auto&& take) {
            for (const auto& t : pass.hit_rows) take(t);
          },
          false);
      for (auto& r : next.found)
        if (got.insert(r.key).second) out.push_back(std::move(r));
      if (got.size() == before) break;
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

namespace {

struct Hit {
  std::string workspace, workspace_id, dsid, table;
  int64_t count = 0;
  std::string columns;
};

struct Search {
  std::vector<std::string> keys;      // lower case, first occurrence order
  std::vector<std::string> displays;  // trimmed first occurrence
  std::string look;                   // for the connection at hand, see keys_into
  std::vector<BulkPattern> patterns;
  std::optional<GroupScan> scan;  // the patterns' keys, built once for every table
  bool contains = false;
  std::unordered_map<std::string, std::vector<Hit>> hits;
  int64_t tables = 0;
  bool stopped = false;
  std::shared_ptr<std::atomic<bool>> cancel;
  dispatch::AppHandle* app = nullptr;

  // Before an exact search of a connection's tables: its keys table, else the
  // keys as VALUES; done_with drops the table.
  void keys_into(duck::Connection& c) {
    if (contains) return;
    try {
      temp_texts(c, kKeysTable, keys);
      look = std::string("SELECT v FROM ") + kKeysTable;
      return;
    } catch (const std::exception&) {
    }
    look = "VALUES ";
    for (size_t i = 0; i < keys.size(); ++i) look += (i ? ", (" : "(") + sql_str(keys[i]) + ")";
  }
  void done_with(duck::Connection& c) {
    if (contains) return;
    try {
      c.exec(std::string("DROP TABLE IF EXISTS ") + kKeysTable);
    } catch (const std::exception&) {
    }
  }
  bool cancelled() {
    if (cancel->load(std::memory_order_relaxed)) stopped = true;
    return stopped;
  }
  void table(duck::Connection& c, const std::string& tbl, const std::vector<std::string>& cols, const std::string& ws,
      const std::string& ws_id, const std::string& dsid, const std::string& name) {
    for (auto& r : bulk_match_table(c, tbl, cols, look, patterns, contains, scan ? &*scan : nullptr))
      hits[r.key].push_back({ws, ws_id, dsid, name, r.count, r.columns});
    ++tables;
    if (app) try {
        app->emit_all("bulk-progress", Json{{"tables", tables}, {"found", hits.size()}});
      } catch (const std::exception&) {
      }
  }
};

// Lower case as the database writes it, so a key meets the cells it equals
// (the engine's lower() of "İzmir" is not the full Unicode one).
std::vector<std::string> db_lower(duck::Connection& c, const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  temp_texts(c, kKeysTable, texts);
  try {
    TextRows rows(c, std::string("SELECT lower(v) FROM ") + kKeysTable + " ORDER BY i");
    while (rows.next()) out.emplace_back(rows.get(0).value_or(""));
  } catch (...) {
    c.exec(std::string("DROP TABLE IF EXISTS ") + kKeysTable);
    throw;
  }
  c.exec(std::string("DROP TABLE IF EXISTS ") + kKeysTable);
  return out;
}

Json result_json(Search& s) {
  Json results = Json::array(), missing = Json::array();
  for (size_t i = 0; i < s.keys.size(); ++i) {
    auto it = s.hits.find(s.keys[i]);
    Json hits = Json::array();
    int64_t total = 0;
    if (it != s.hits.end()) {
      auto& list = it->second;
      std::stable_sort(list.begin(), list.end(), [](const Hit& a, const Hit& b) { return a.count > b.count; });
      for (const auto& h : list) {
        total += h.count;
        hits.push_back(Json{{"workspace", h.workspace}, {"workspace_id", h.workspace_id}, {"dsid", h.dsid},
            {"table", h.table}, {"count", h.count}, {"columns", h.columns}});
      }
    } else {
      missing.push_back(s.displays[i]);
    }
    results.push_back(Json{{"value", s.displays[i]}, {"found", it != s.hits.end()}, {"total", total}, {"hits", hits}});
  }
  size_t n = s.keys.size(), m = missing.size();
  return Json{{"total_values", n}, {"found", n - m}, {"missing", m}, {"results", results}, {"missing_values", missing},
      {"cancelled", s.stopped}};
}

}  // namespace

Json bulk_lookup(const Json& req, dispatch::AppHandle* app, const std::string& window, kelvra::AppState& state) {
  HereGuard here(window);
  if (!req.is_object() || !req.contains("values")) throw kelvra::JsonError("missing field `values`");
  // Each value comes back with its hits: a list past this would bury the page.
  constexpr size_t kMaxValues = 100000;
  if (req.at("values").is_array() && req.at("values").size() > kMaxValues)
    throw kelvra::UserError(
        "That list has " + std::to_string(req.at("values").size()) + " values; a lookup takes at most 100,000.");
  auto values = kelvra::read_as<std::vector<std::string>>(req.at("values"));
  bool contains = false;
  if (auto it = req.find("contains"); it != req.end()) kelvra::read_value(*it, contains);
  std::optional<std::string> scope_v, dsid;
  if (auto it = req.find("scope"); it != req.end()) kelvra::read_value(*it, scope_v);
  if (auto it = req.find("dsid"); it != req.end()) kelvra::read_value(*it, dsid);
  std::string scope = scope_v.value_or("all");

  Search s;
  s.contains = contains;
  s.cancel = state.bulk_cancel;
  s.app = app;
  s.cancel->store(false, std::memory_order_relaxed);
  std::vector<std::string> trimmed;
  for (const auto& v : values) {
    std::string t = kelvra::trimmed(v);
    if (!t.empty()) trimmed.push_back(std::move(t));
  }
  if (trimmed.empty()) return result_json(s);

  std::vector<kelvra::WorkspaceRef> list;
  std::string here_ws;
  {
    auto st = state.store.lock();
    list = st->workspaces;
    here_ws = state.here_ws_given(st->current);
  }
  std::string here_name;
  for (const auto& w : list)
    if (w.id == here_ws) here_name = w.name;

  {
    auto ref = state.db_here();
    auto db = ref->lock();
    auto lowered = db_lower(*db->conn, trimmed);
    std::unordered_set<std::string> seen;
    for (size_t i = 0; i < trimmed.size(); ++i)
      if (seen.insert(lowered[i]).second) {
        s.keys.push_back(lowered[i]);
        s.displays.push_back(trimmed[i]);
      }
    if (contains) {
      s.patterns = patterns_for(*db->conn, s.keys);
      s.scan.emplace(key_groups(s.patterns));
    }
    s.keys_into(*db->conn);
    for (const auto& d : db->datasets) {
      if (d.info.kind != "data" || db->closed.count(d.info.id)) continue;
      if (scope == "table" && (!dsid || *dsid != d.info.id)) continue;
      if (s.cancelled()) break;
      std::vector<std::string> cols;
      for (const auto& c : d.info.columns) cols.push_back(c.name);
      s.table(*db->conn, d.tbl, cols, here_name, here_ws, d.info.id, d.info.name);
    }
    s.done_with(*db->conn);
  }

  if (scope == "all" && !s.stopped) {
    fs::path folder = state.data_dir();
    for (const auto& w : list) {
      if (w.id == here_ws) continue;
      if (s.cancelled()) break;
      fs::path file = fs::path(w.file).is_absolute() ? fs::path(w.file) : folder / w.file;
      auto rc = state.read_conn(w.id, file);
      if (!rc) continue;
      duck::Result meta;
      try {
        meta = rc->conn().query("SELECT dsid, name, tbl, columns FROM __meta");
      } catch (const std::exception&) {
        continue;
      }
      s.keys_into(rc->conn());
      for (size_t r = 0; r < meta.rows(); ++r) {
        if (meta.is_null(r, 0) || meta.is_null(r, 1) || meta.is_null(r, 2) || meta.is_null(r, 3)) continue;
        if (s.cancelled()) break;
        std::vector<std::string> cols;
        try {
          std::vector<ColumnInfo> ci;
          kelvra::read_value(kelvra::parse_strict(meta.text(r, 3)), ci);
          for (const auto& c : ci) cols.push_back(c.name);
        } catch (const std::exception&) {
          cols.clear();
        }
        s.table(rc->conn(), meta.text(r, 2), cols, w.name, w.id, meta.text(r, 0), meta.text(r, 1));
      }
      s.done_with(rc->conn());
      if (s.stopped) break;
    }
  }
  return result_json(s);
}

namespace {

const dispatch::Register r_bulk_lookup{{.name = "bulk_lookup",
    .kind = dispatch::Kind::Async,
    .params = {dispatch::arg<Json>("req")},
    .inject = dispatch::kWindow | dispatch::kState | dispatch::kApp,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return bulk_lookup(c.args.get<Json>("req"), c.app, c.window, c.state); }}};

const dispatch::Register r_bulk_cancel{{.name = "bulk_cancel",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      c.state.bulk_cancel->store(true, std::memory_order_relaxed);
      return nullptr;
    }}};

}  // namespace

}  // namespace db
