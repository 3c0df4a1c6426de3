// The snapshot diff, the row review of one table and the pull preview, read from the texts as the engine would.
#include "versions/snapshot_diffs.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <thread>

#include "db/db_inner.hpp"
#include "compare/text_ids.hpp"
#include "fields/masking.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "versions/files_read.hpp"
#include "versions/work_tables.hpp"
#include "versions/work_text.hpp"

namespace db {

using kelvra::Json;

// Compares two workspace snapshots, lists the differing rows of one table and previews how a pull
// would change row counts. The exported overloads differ in where their Engine comes from and meet
// in diff_with, review_with and preview_with. Those try to read the CSV texts as WorkText and
// count in memory, and turn to the engine's own statements when a text cannot be read that way or
// a case is left to the engine. The in-memory path numbers the key values in Keys, then uses
// not_in for added and removed rows and pairs for changed ones. Empty cells stand for NULL there,
// so these helpers follow SQL's NULL rules.
template <class V>
void fields(V& v, TableDiff& t) {
  v.req("name", t.name);
  v.req("status", t.status);
  v.req("added", t.added);
  v.req("modified", t.modified);
  v.req("removed", t.removed);
  v.req("structural", t.structural);
}
KELVRA_JSON_WRITER(TableDiff)

template <class V>
void fields(V& v, WorkspaceDiff& d) {
  v.req("tables", d.tables);
  v.req("level", d.level);
  v.req("reasons", d.reasons);
}
KELVRA_JSON_WRITER(WorkspaceDiff)

template <class V>
void fields(V& v, ChangedCell& c) {
  v.req("col", c.col);
  v.req("old", c.old_text);
  v.req("new", c.new_text);
}
KELVRA_JSON_WRITER(ChangedCell)

template <class V>
void fields(V& v, ChangedRow& r) {
  v.req("key", r.key);
  v.req("cells", r.cells);
}
KELVRA_JSON_WRITER(ChangedRow)

template <class V>
void fields(V& v, TableReview& r) {
  v.req("key", r.key);
  v.req("added_columns", r.added_columns);
  v.req("added", r.added);
  // The totals count all rows found, while the lists beside them stop at sample entries.
  v.req("added_total", r.added_total);
  v.req("removed_columns", r.removed_columns);
  v.req("removed", r.removed);
  v.req("removed_total", r.removed_total);
  v.req("changed", r.changed);
  v.req("changed_total", r.changed_total);
  v.req("sample", r.sample);
}
KELVRA_JSON_WRITER(TableReview)

template <class V>
void fields(V& v, PullTable& t) {
  v.req("name", t.name);
  v.req("status", t.status);
  v.req("rows_before", t.rows_before);
  v.req("rows_after", t.rows_after);
}
KELVRA_JSON_WRITER(PullTable)

template <class V>
void fields(V& v, PullPreview& p) {
  v.req("tables", p.tables);
  v.req("total_before", p.total_before);
  v.req("total_after", p.total_after);
  v.req("rows_removed", p.rows_removed);
  v.req("tables_removed", p.tables_removed);
}
KELVRA_JSON_WRITER(PullPreview)

namespace {

// Marks both the end of a chain and a value that has no rows. Row numbers are held as uint32_t, so
// this value cannot be used for a row.
constexpr uint32_t kNone = UINT32_MAX;

// One side's key values numbered, each value's rows chained newest first (as
// the engine's hash join keeps the side it builds). An empty key is NULL and
// joins nothing.
struct Keys {
  histdiff::TextIds ids;
  histdiff::BigVector<uint32_t> first;  // per value: its last row
  histdiff::BigVector<uint32_t> next;   // per row: the row before it with that value
  Keys(const WorkText& t, int col) : ids(t.rows()) {
    next.assign(t.rows(), kNone);
    for (size_t r = 0; r < t.rows(); ++r) {
      const std::string_view v = t.at(r, static_cast<size_t>(col));
      if (v.empty()) continue;
      const uint32_t id = ids.id(v);
      // Relies on ids numbering new values 0, 1, 2 and so on, so an id equal to the size of first
      // is a value not seen before.
      if (id == first.size()) first.push_back(kNone);
      // The new row points to the previous holder of its value and takes its place as chain head.
      // Keys a, b, a give first[a] = 2, next[2] = 0 and next[0] = kNone.
      next[r] = first[id];
      first[id] = static_cast<uint32_t>(r);
    }
  }
  // No value at all: every NOT IN against this side holds, NULL or not.
  bool none() const { return ids.size() == 0; }
  // A NULL is in no list of values, and no list of values lacks it.
  bool lacks(std::string_view v) const { return !v.empty() && ids.find(v) == histdiff::Ids::npos; }
  // Gives the last row with this value; the earlier ones follow through next until kNone.
  uint32_t chain(std::string_view v) const {
    if (v.empty()) return kNone;
    const uint32_t id = ids.find(v);
    return id == histdiff::Ids::npos ? kNone : first[id];
  }
};

// Rows of x for which "k NOT IN (SELECT k FROM y WHERE k IS NOT NULL)" holds.
template <class F>
void not_in(const WorkText& x, int col, const Keys& y, F&& f) {
  // Keys "", a, b against a side holding only a yield just b, as a NULL key is never "not in" a
  // list with values. Against a side with no key values, all three rows are yielded. f returns
  // false to stop early.
  for (size_t r = 0; r < x.rows(); ++r)
    if (y.none() || y.lacks(x.at(r, static_cast<size_t>(col))))
      if (!f(r)) return;
}

uint64_t count_not_in(const WorkText& x, int col, const Keys& y) {
  uint64_t n = 0;
  not_in(x, col, y, [&](size_t) { return ++n, true; });
  return n;
}

// The same statement when the other side lacks the column, so the inner k
// names the outer row's: a row holds when its key is NULL or y has no rows.
uint64_t count_not_in_self(const WorkText& x, int col, const WorkText& y) {
  // With no rows in y the inner select is empty, so NOT IN holds for each row of x.
  if (y.rows() == 0) return x.rows();
  uint64_t n = 0;
  // For a filled key the inner select returns that same key, so NOT IN fails. For a NULL key the
  // IS NOT NULL filter leaves an empty list, so it holds; hence only empty cells are counted.
  for (size_t r = 0; r < x.rows(); ++r) n += x.at(r, static_cast<size_t>(col)).empty();
  return n;
}

// Every pair of rows with equal keys, f(h, b) until it answers false, in the
// order the engine's hash join gives them when one thread reads each side:
// the side with fewer rows (the base on a tie) is built, and each 2,048 rows
// of the other are probed, every row's first match before any second.
template <class F>
void pairs(const WorkText& h, int hk, const Keys& h_keys, const WorkText& b, int bk, const Keys& b_keys, F&& f) {
  // The strict comparison makes a tie build the base side. Changing it would alter the order of
  // the pairs, and with it which rows land in a capped sample.
  const bool build_head = h.rows() < b.rows();
  const WorkText& probe = build_head ? b : h;
  const size_t pk = static_cast<size_t>(build_head ? bk : hk);
  const Keys& built = build_head ? h_keys : b_keys;
  // One cursor for each probe row of the current block: the built row it matches next, or kNone
  // when its chain is used up.
  std::vector<uint32_t> at;
  for (size_t s = 0; s < probe.rows(); s += 2048) {
    const size_t e = std::min(probe.rows(), s + 2048);
    at.assign(e - s, kNone);
    bool more = false;
    // The assignment inside must run for each row, which |= guarantees; a short-circuiting ||
    // would leave later cursors unset.
    for (size_t p = s; p < e; ++p) more |= (at[p - s] = built.chain(probe.at(p, pk))) != kNone;
    // Each pass emits one match per probe row and moves its cursor on. If p0 matches built rows 5
    // and 2 and p1 matches 7, the order is p0 with 5, p1 with 7, p0 with 2.
    while (more) {
      more = false;
      for (size_t p = s; p < e; ++p) {
        uint32_t& m = at[p - s];
        if (m == kNone) continue;
        // f takes the head row first and the base row second, whichever side was built.
        if (!(build_head ? f(size_t{m}, p) : f(p, size_t{m}))) return;
        more |= (m = built.next[m]) != kNone;
      }
    }
  }
}

// A compared column: its position in the head and in the base.
struct Compared {
  size_t h, b;
};

// Compares cell text exactly, so 1 and 1.0 differ while two empty cells are equal. An empty column
// list never differs.
bool differs(const WorkText& h, size_t hr, const WorkText& b, size_t br, const std::vector<Compared>& cols) {
  for (const auto& c : cols)
    if (h.at(hr, c.h) != b.at(br, c.b)) return true;
  return false;
}

// Needs the exact spelling of the name and gives -1 when no column has it.
int exact_column(const WorkText& t, const std::string& name) {
  const auto& n = t.names();
  const auto it = std::find(n.begin(), n.end(), name);
  return it == n.end() ? -1 : static_cast<int>(it - n.begin());
}

bool has(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// A table's counts from the texts, as the work-table statements count them
// (a statement naming a column a side lacks counts 0).
TableCounts counts_of(
    const WorkText& b, const WorkText& h, const ManifestTable& ht, const std::vector<std::string>* guarded) {
  TableCounts out;
  // Without columns there is no key, so every count stays 0, base_rows included.
  if (ht.columns.empty()) return out;
  const std::string& key = ht.columns[0];
  out.base_rows = b.rows();
  const int hk = h.column(key), bk = b.column(key);
  // Filled only when both sides have the key column. any_pair dereferences them unchecked, so its
  // callers test hk and bk first.
  std::optional<Keys> b_keys, h_keys;
  if (hk >= 0 && bk >= 0) {
    b_keys.emplace(b, bk);
    h_keys.emplace(h, hk);
    out.added = count_not_in(h, hk, *b_keys);
    out.removed = count_not_in(b, bk, *h_keys);
  } else if (hk >= 0) {
    out.added = count_not_in_self(h, hk, b);
  } else if (bk >= 0) {
    out.removed = count_not_in_self(b, bk, h);
  }
  // Rows of equal keys where a head column differs from the base's.
  auto any_pair = [&](const std::vector<Compared>& cols, bool all) {
    // Counts pairs, not rows: a key held by two head rows and three base rows gives six pairs, so
    // the result can exceed either row count. With all false the scan stops at the first
    // difference, enough for a yes or no.
    uint64_t n = 0;
    pairs(h, hk, *h_keys, b, bk, *b_keys, [&](size_t hr, size_t br) {
      if (differs(h, hr, b, br, cols)) ++n;
      return all || n == 0;
    });
    return n;
  };
  std::vector<Compared> compared;
  // Turns false when a column to compare is not in the head text. The engine's statement could not
  // name it, so modified then stays 0; the -1 cast below is stored but not used as a position.
  bool bound = hk >= 0 && bk >= 0;
  for (size_t i = 1; i < ht.columns.size(); ++i) {
    const int bc = exact_column(b, ht.columns[i]);
    // A column the base text lacks has nothing to compare with, so it does not make rows count as
    // modified.
    if (bc < 0) continue;
    const int hc = h.column(ht.columns[i]);
    if (hc < 0) bound = false;
    compared.push_back({static_cast<size_t>(hc), static_cast<size_t>(bc)});
  }
  if (!compared.empty() && bound) out.modified = any_pair(compared, true);
  if (guarded)
    for (const auto& col : *guarded) {
      bool changed;
      const int bc = exact_column(b, col), hc = h.column(col);
      // The key column counts as changed once any key came or went. Another guarded column counts
      // as changed if it is missing on either side, if rows were removed, or if one matched pair
      // differs in it; added rows alone do not mark it.
      if (col == key && (out.added > 0 || out.removed > 0)) changed = true;
      else if (bc < 0 || !has(ht.columns, col)) changed = true;
      else
        changed = out.removed > 0 || (hk >= 0 && bk >= 0 && hc >= 0 &&
                                         any_pair({{static_cast<size_t>(hc), static_cast<size_t>(bc)}}, false) > 0);
      if (changed) out.guarded_changed.push_back(col);
    }
  return out;
}

std::vector<std::string> row_of(const WorkText& t, size_t r) {
  std::vector<std::string> out;
  out.reserve(t.names().size());
  for (size_t c = 0; c < t.names().size(); ++c) out.emplace_back(t.at(r, c));
  return out;
}

// The row review from the texts; nothing when the base lacks the head's
// first column (the engine binds or refuses that statement its own way).
std::optional<TableReview> review_of(
    const WorkText* b, const WorkText* h, const std::vector<std::string>& head_columns, uint64_t sample) {
  TableReview out;
  out.sample = sample;
  // Without a head text the column names come from the caller's list.
  out.added_columns = h ? h->names() : head_columns;
  if (b) out.removed_columns = b->names();
  auto listed = [&](const WorkText& t, std::vector<std::vector<std::string>>& rows, size_t r) {
    // Always answers true, so the scan goes on past the sample and the totals stay complete.
    if (rows.size() < sample) rows.push_back(row_of(t, r));
    return true;
  };
  // With one side absent, each row of the other is added or removed. The total is known from
  // rows() at once, so this loop may stop at the sample.
  if (!b || !h) {
    const WorkText* only = h ? h : b;
    if (!only) return out;
    (h ? out.added_total : out.removed_total) = only->rows();
    for (size_t r = 0; r < only->rows() && r < sample; ++r) listed(*only, h ? out.added : out.removed, r);
    return out;
  }
  out.key = h->names()[0];
  const int bk = b->column(out.key);
  // An empty result tells review_with to ask the engine instead.
  if (bk < 0) return std::nullopt;
  const Keys b_keys(*b, bk), h_keys(*h, 0);
  // The comma operator counts the row first, then passes on the true from listed.
  not_in(*h, 0, b_keys, [&](size_t r) { return ++out.added_total, listed(*h, out.added, r); });
  not_in(*b, bk, h_keys, [&](size_t r) { return ++out.removed_total, listed(*b, out.removed, r); });
  std::vector<Compared> compared;
  for (size_t i = 1; i < h->names().size(); ++i)
    if (const int bc = exact_column(*b, h->names()[i]); bc >= 0) compared.push_back({i, static_cast<size_t>(bc)});
  // With only the key in common, matched rows have no cell that could differ.
  if (compared.empty()) return out;
  pairs(*h, 0, h_keys, *b, bk, b_keys, [&](size_t hr, size_t br) {
    if (!differs(*h, hr, *b, br, compared)) return true;
    ++out.changed_total;
    if (out.changed.size() < sample) {
      // The base row supplies the key text, which equals the head's because the pair was matched
      // on it.
      ChangedRow row{std::string(b->at(br, static_cast<size_t>(bk))), {}};
      // Goes through the columns again to keep only the cells that differ, the base text as old
      // and the head text as new.
      for (const auto& c : compared)
        if (h->at(hr, c.h) != b->at(br, c.b))
          row.cells.push_back({h->names()[c.h], std::string(b->at(br, c.b)), std::string(h->at(hr, c.h))});
      out.changed.push_back(std::move(row));
    }
    return true;
  });
  return out;
}

// Both texts read, side by side when they are big.
std::pair<std::optional<WorkText>, std::optional<WorkText>> read_pair(std::string_view a, std::string_view b) {
  // The second thread is used only if both texts have at least 1,048,576 bytes; otherwise they are
  // read one after the other.
  if (a.size() < (1 << 20) || b.size() < (1 << 20)) return {WorkText::read(a), WorkText::read(b)};
  std::optional<WorkText> ra;
  // An exception leaving a thread's function ends the program, so it is kept here and rethrown on
  // the calling thread after the join.
  std::exception_ptr failed;
  std::thread t([&] {
    try {
      ra = WorkText::read(a);
    } catch (...) {
      failed = std::current_exception();
    }
  });
  std::optional<WorkText> rb;
  try {
    rb = WorkText::read(b);
  } catch (...) {
    // The join must come before the throw: destroying a joinable std::thread terminates the
    // program, and the thread still writes to ra and failed. If both reads fail, the error from b
    // is the one reported.
    t.join();
    throw;
  }
  t.join();
  if (failed) std::rethrow_exception(failed);
  return {std::move(ra), std::move(rb)};
}

// An unlisted file or a name that is not plain gives empty text. The reference points into the
// snapshot or to the static string, so the snapshot must outlive its use.
const std::string& file_text(const sync::Snapshot& s, const std::string& file) {
  static const std::string none;
  if (!sync::plain_file_name(file)) return none;
  auto it = s.files.find(file);
  return it == s.files.end() ? none : it->second;
}

// One such name among the columns or guards is enough to make diff_with leave the table to the
// engine.
bool any_reserved(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& n) { return reserved_name(n); });
}

WorkspaceDiff diff_with(Engine& engine, bool engine_only, const sync::Snapshot& base, const sync::Snapshot& head) {
  const auto base_tables = parse_manifest_tables(base.manifest);
  const auto head_tables = parse_manifest_tables(head.manifest);
  const Guarded guarded = merge_guarded(parse_manifest_guarded(base.manifest), parse_manifest_guarded(head.manifest));
  WorkspaceDiff out;
  for (const auto& ht : head_tables) {
    const ManifestTable* bt = nullptr;
    for (const auto& t : base_tables)
      if (t.name == ht.name) {
        bt = &t;
        break;
      }
    // A new table gives no reason, so adding tables alone keeps the level low.
    if (!bt) {
      out.tables.push_back({ht.name, "added", 0, 0, 0, true});
      continue;
    }
    // The column lists are compared in order, so merely moving a column makes the table
    // structural.
    TableDiff td{ht.name, "same", 0, 0, 0, bt->columns != ht.columns};
    const auto g = guarded.columns.find(ht.name);
    const std::vector<std::string>* guards = g == guarded.columns.end() ? nullptr : &g->second;
    const std::string &base_text = file_text(base, bt->file), &head_text = file_text(head, ht.file);
    // Both stay empty when the text path is ruled out, which sends the table to counts_by_engine
    // below.
    std::pair<std::optional<WorkText>, std::optional<WorkText>> texts;
    if (!engine_only && !any_reserved(ht.columns) && !(guards && any_reserved(*guards)))
      texts = read_pair(base_text, head_text);
    const TableCounts n = texts.first && texts.second ? counts_of(*texts.first, *texts.second, ht, guards)
                                                      : counts_by_engine(engine.c(), base_text, head_text, ht, guards);
    td.added = n.added, td.removed = n.removed, td.modified = n.modified;
    if (!n.guarded_changed.empty()) out.reasons.push_back(ht.name + ": " + plain_list(n.guarded_changed) + " changed");
    if (td.structural) out.reasons.push_back(ht.name + ": columns changed");
    // Exactly 25 removed rows give no reason; 26 do. The modified limit below works the same way.
    if (td.removed > 25) out.reasons.push_back(ht.name + ": " + std::to_string(td.removed) + " rows removed");
    if (td.modified > 25) out.reasons.push_back(ht.name + ": " + std::to_string(td.modified) + " rows changed");
    // Below 50 base rows the share is not judged. Of 50 rows, 5 changed is exactly 0.1 and passes,
    // while 6 gives "12% of rows changed". Added rows do not count towards the share.
    if (n.base_rows >= 50) {
      const double ratio = static_cast<double>(td.removed + td.modified) / static_cast<double>(n.base_rows);
      if (ratio > 0.1)
        out.reasons.push_back(
            ht.name + ": " + std::to_string(static_cast<long long>(std::nearbyint(100 * ratio))) + "% of rows changed");
    }
    if (td.added || td.modified || td.removed || td.structural) td.status = "changed";
    out.tables.push_back(std::move(td));
  }
  // Tables only in the base follow the head's tables in the list, and each one adds a reason,
  // which makes the level risky.
  for (const auto& bt : base_tables) {
    bool in_head = false;
    for (const auto& ht : head_tables)
      if (ht.name == bt.name) in_head = true;
    if (in_head) continue;
    out.tables.push_back({bt.name, "removed", 0, 0, 0, true});
    out.reasons.push_back("table \u201c" + bt.name + "\u201d removed");
  }
  out.level = out.reasons.empty() ? "low" : "risky";
  return out;
}

TableReview review_with(Engine& engine, const std::string& base_text, const std::string& head_text,
    const std::vector<std::string>& head_columns, uint64_t sample) {
  // A blank text means the table does not exist on that side, so its rows on the other side are
  // all added or all removed.
  const bool base_here = !blank_text(base_text), head_here = !blank_text(head_text);
  auto texts = read_pair(base_here ? std::string_view(base_text) : "", head_here ? std::string_view(head_text) : "");
  // Each side that exists must have been read, else the engine does the whole review; one side is
  // never mixed with the other path. An empty review_of result also falls through to the engine.
  if ((!base_here || texts.first) && (!head_here || texts.second))
    if (auto r =
            review_of(base_here ? &*texts.first : nullptr, head_here ? &*texts.second : nullptr, head_columns, sample))
      return std::move(*r);
  return review_by_engine(engine.c(), base_text, head_text, head_columns, sample);
}

PullPreview preview_with(Engine& engine, const std::vector<std::pair<std::string, uint64_t>>& local_tables,
    const std::string& manifest, const std::map<std::string, std::string>& files) {
  Json m;
  try {
    // Only text that is not JSON is an error. Valid JSON without a tables array lists nothing, so
    // each local table is then reported as removed.
    m = Json::parse(manifest);
  } catch (const std::exception& e) {
    throw kelvra::UserError(std::string("bad manifest: ") + e.what());
  }
  std::map<std::string, uint64_t> local;
  // If a name occurs twice, the first row count is kept.
  for (const auto& [name, rows] : local_tables)
    if (!local.count(name)) local[name] = rows;
  PullPreview out;
  std::set<std::string> listed;
  if (m.is_object() && m.contains("tables") && m["tables"].is_array())
    for (const Json& e : m["tables"]) {
      const bool obj = e.is_object();
      const std::string name =
          obj && e.contains("name") && e["name"].is_string() ? e["name"].get<std::string>() : "table";
      const std::string file = obj && e.contains("file") && e["file"].is_string() ? e["file"].get<std::string>() : "";
      listed.insert(name);
      static const std::string none;
      const std::string* text = &none;
      if (sync::plain_file_name(file))
        if (auto it = files.find(file); it != files.end()) text = &it->second;
      // Stays 0 when the file is absent, blank or not plainly named. The engine counts only texts
      // that WorkText::read gives up on.
      uint64_t after = 0;
      if (!blank_text(*text)) {
        const auto read = WorkText::read(*text);
        after = read ? read->rows() : rows_by_engine(engine.c(), *text);
      }
      if (auto it = local.find(name); it != local.end()) {
        // A table on both sides is always "changed", since only row counts are looked at here and
        // not the contents.
        out.tables.push_back({name, "changed", it->second, after});
        out.total_before += it->second;
        // Only a net loss counts: 10 rows becoming 7 adds 3, while 7 becoming 10 adds nothing. The
        // test also keeps the unsigned subtraction from wrapping.
        if (it->second > after) out.rows_removed += it->second - after;
      } else {
        out.tables.push_back({name, "added", 0, after});
      }
      out.total_after += after;
    }
  // Local tables the manifest does not list lose all their rows. They count in the total before
  // but not in the total after.
  for (const auto& [name, rows] : local_tables) {
    if (listed.count(name)) continue;
    out.tables.push_back({name, "removed", rows, 0});
    out.total_before += rows;
    out.rows_removed += rows;
    ++out.tables_removed;
  }
  return out;
}

// Keeps the workspace's order and leaves out datasets of any other kind, so those never show up as
// removed in a preview.
std::vector<std::pair<std::string, uint64_t>> data_tables(const DbInner& db) {
  std::vector<std::pair<std::string, uint64_t>> out;
  for (const auto& d : db.datasets)
    if (d.info.kind == "data") out.emplace_back(d.info.name, d.info.rows);
  return out;
}

}  // namespace

WorkspaceDiff diff_snapshots(DbInner& db, const sync::Snapshot& base, const sync::Snapshot& head) {
  // Hands over the workspace's own connection for the tables that need the engine.
  Engine engine(&db.c());
  return diff_with(engine, false, base, head);
}

WorkspaceDiff diff_snapshots(const sync::Snapshot& base, const sync::Snapshot& head) {
  // No connection is given here; engine.c() is called only when a table cannot be counted from its
  // texts.
  Engine engine;
  return diff_with(engine, false, base, head);
}

WorkspaceDiff diff_snapshots_by_engine(duck::Connection& c, const sync::Snapshot& base, const sync::Snapshot& head) {
  Engine engine(&c);
  // The true flag skips the text path, so each table found in both snapshots is counted by the
  // engine on the given connection.
  return diff_with(engine, true, base, head);
}

TableReview table_review_rows(DbInner& db, const std::string& base_text, const std::string& head_text,
    const std::vector<std::string>& head_columns, uint64_t sample) {
  Engine engine(&db.c());
  return review_with(engine, base_text, head_text, head_columns, sample);
}

TableReview table_review_rows(const std::string& base_text, const std::string& head_text,
    const std::vector<std::string>& head_columns, uint64_t sample) {
  Engine engine;
  return review_with(engine, base_text, head_text, head_columns, sample);
}

PullPreview pull_preview(DbInner& db, const std::string& manifest, const std::map<std::string, std::string>& files) {
  Engine engine(&db.c());
  return preview_with(engine, data_tables(db), manifest, files);
}

// Takes the local row counts as plain data, so no DbInner is needed while the files are read and
// counted.
PullPreview pull_preview(const std::vector<std::pair<std::string, uint64_t>>& local_tables, const std::string& manifest,
    const std::map<std::string, std::string>& files) {
  Engine engine;
  return preview_with(engine, local_tables, manifest, files);
}

// Returns the list in the form the overload above takes as local_tables.
std::vector<std::pair<std::string, uint64_t>> pull_preview_tables(const DbInner& db) { return data_tables(db); }

}  // namespace db
