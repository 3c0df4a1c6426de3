// The row changes of a remote version: table files read over four lanes, each pair of texts diffed by rows.
#include "versions/history_detail.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <variant>

#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "versions/history.hpp"

namespace db {

using kelvra::Json;

// Works out which rows differ between a remote version and either its parent or the open
// workspace. history_detail uses file hashes to narrow the parent comparison to touched tables,
// then asks read_tables for all needed texts in one batch and diffs them in pairs. The comparison
// with the workspace reads every table file of the version and matches tables by display name.
// read_tables keeps its results in request order, and both paths depend on that to find the right
// text again.
template <class V>
void fields(V& v, TableDetail& t) {
  v.req("name", t.name);
  v.req("diff", t.diff);
}
KELVRA_JSON_WRITER(TableDetail)

template <class V>
void fields(V& v, HistoryDetail& d) {
  v.req("tables", d.tables);
  v.req("unchanged", d.unchanged);
}
KELVRA_JSON_WRITER(HistoryDetail)

namespace {

constexpr size_t kLanes = 4;

// A type of its own keeps an error message from being mistaken for table content inside Slot.
struct Failed {
  std::string why;
};
// Empty: never read. Then content or nothing, or the read's error.
using Slot = std::variant<std::monostate, std::optional<std::string>, Failed>;

bool has_rows_changed(const histdiff::TableDiff& d) {
  return d.added_count != 0 || d.removed_count != 0 || d.changed_count != 0;
}

// Comparing against no older version makes tables_touched return every table file as added, which
// gives the full sorted file list.
std::vector<std::string> table_files(const std::optional<FileHashes>& hashes) {
  std::vector<std::string> out;
  if (!hashes) return out;
  for (const auto& [file, how] : tables_touched(*hashes, std::nullopt)) out.push_back(file);
  return out;
}

// A ref that may not be sent reads as a version without hashes, the same as one the place does not
// have.
std::optional<FileHashes> hashes_at(sync::SyncBackend& b, const std::string& ref) {
  if (!ref_to_send(ref)) return std::nullopt;
  return b.file_hashes(ref);
}

}  // namespace

// Four lanes draw request numbers from one counter and store each outcome in the slot of the same
// number. The slots are examined only after the lanes have joined, so errors are thrown on the
// calling thread.
std::vector<std::optional<std::string>> read_tables(
    sync::SyncBackend& backend, const std::vector<std::pair<std::string, std::string>>& requests) {
  std::vector<Slot> slots(requests.size());
  // One mutex per slot, so lanes storing different results never wait for each other.
  std::vector<std::mutex> guards(requests.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  {
    std::vector<std::jthread> lanes;
    for (size_t l = 0; l < kLanes; ++l)
      lanes.emplace_back([&] {
        for (;;) {
          const size_t i = next.fetch_add(1);
          // The stop flag is checked after a number is drawn, so that request's slot stays unread.
          // Reads already under way in other lanes still finish and are stored.
          if (i >= requests.size() || stop.load()) return;
          Slot got;
          try {
            const auto& [ref, file] = requests[i];
            // Names a place gave that could leave the tables folder are never asked for.
            if (ref_to_send(ref) && sync::plain_file_name(file)) got = backend.read_table(ref, file);
            else got = std::optional<std::string>{};
          } catch (const std::exception& e) {
            stop.store(true);
            // An exception leaving a thread's function would end the program, so its text is kept
            // in the slot and thrown again after the join.
            got = Failed{e.what()};
          }
          std::lock_guard<std::mutex> g(guards[i]);
          slots[i] = std::move(got);
        }
      });
  }
  // A lane can skip an earlier read after a later one failed: the failure is the answer, not the skip.
  for (auto& s : slots)
    if (auto* f = std::get_if<Failed>(&s)) throw kelvra::UserError(f->why);
  std::vector<std::optional<std::string>> out;
  out.reserve(slots.size());
  for (auto& s : slots) {
    // The failure that makes lanes stop is thrown by the loop above, so this only guards std::get
    // against a slot that was never filled.
    if (std::holds_alternative<std::monostate>(s)) throw kelvra::UserError("Reading the tables stopped part-way.");
    out.push_back(std::move(std::get<std::optional<std::string>>(s)));
  }
  return out;
}

// Tables of another kind are skipped, and one that fails to convert does not stop the rest.
std::map<std::string, std::string> csv_texts_of_data_tables(DbInner& db) {
  std::map<std::string, std::string> out;
  for (const auto& d : db.datasets) {
    if (d.info.kind != "data") continue;
    try {
      out[d.info.name] = db.table_to_csv(d);
    } catch (const std::exception&) {
    }
  }
  return out;
}

HistoryDetail history_detail(kelvra::AppState& state, const std::optional<std::string>& place,
    const std::string& commit, const std::optional<std::string>& parent, const std::string& against,
    const std::optional<uint64_t>& limit) {
  // The cap goes to diff_tables for each table separately, with 200 when the caller gives none.
  const uint64_t cap = limit.value_or(200);
  HistoryClient client = history_client(state, place);
  sync::SyncBackend& b = *client.backend;
  std::map<std::string, std::string> names;
  if (ref_to_send(commit))
    if (auto m = b.read_manifest(commit)) names = file_names_of(*m);

  HistoryDetail out;
  if (against == "here") {
    const std::vector<std::string> files = table_files(hashes_at(b, commit));
    if (files.empty()) throw kelvra::UserError("That back-up has no tables in it.");
    std::vector<std::pair<std::string, std::string>> reqs;
    for (const auto& f : files) reqs.emplace_back(commit, f);
    auto contents = read_tables(b, reqs);
    std::map<std::string, std::string> theirs;
    // contents[i] belongs to files[i] because read_tables keeps request order. A file that turned
    // out to be missing is compared as empty text.
    for (size_t i = 0; i < files.size(); ++i) theirs[name_of(names, files[i])] = contents[i].value_or("");
    // The workspace is read after the remote calls are done, so it is not held during them.
    auto ours = with_db(state.db_here(), [](DbInner& db) { return csv_texts_of_data_tables(db); });
    std::set<std::string> all;
    for (const auto& [n, t] : theirs) all.insert(n);
    for (const auto& [n, t] : ours) all.insert(n);
    // Walks the names of both sides. A table found on one side only leaves the other optional
    // empty for the diff. The remote version is the older side, so rows that exist only in the
    // workspace count as added.
    for (const auto& n : all) {
      std::optional<std::string> older, newer;
      if (auto it = theirs.find(n); it != theirs.end()) older = it->second;
      if (auto it = ours.find(n); it != ours.end()) newer = it->second;
      auto d = histdiff::diff_tables(older, newer, cap);
      if (has_rows_changed(d)) out.tables.push_back({n, std::move(d)});
      else ++out.unchanged;
    }
    return out;
  }

  std::optional<FileHashes> own = hashes_at(b, commit);
  std::optional<std::string> base = parent && ref_to_send(*parent) ? parent : std::nullopt;
  std::optional<FileHashes> before;
  if (base) before = hashes_at(b, *base);
  // If the parent's hashes cannot be had, the parent is dropped altogether: each table then counts
  // as added and no older text is requested.
  if (!before) base.reset();
  const FileHashes none;
  const auto touched = tables_touched(own ? *own : none, before);
  size_t still = 0;
  for (const auto& t : touched)
    if (t.second != "removed") ++still;
  const size_t files_here = table_files(own).size();
  // Touched files that still exist are taken off the version's file count. With 5 files here and
  // one each added, changed and removed, still is 2 and 3 are unchanged. Removed files are not
  // among the 5, so they must not be subtracted.
  out.unchanged = files_here > still ? files_here - still : 0;

  std::vector<std::pair<std::string, std::string>> reqs;
  std::vector<std::pair<std::optional<size_t>, std::optional<size_t>>> at;  // (newer, older) slot per entry
  for (const auto& [file, how] : touched) {
    // Each entry remembers where its texts will be in the batch. If the first is changed and the
    // next added, the changed one gets slots 0 and 1, and the added one gets slot 2 with no older
    // slot.
    std::optional<size_t> n, o;
    if (how != "removed") {
      n = reqs.size();
      reqs.emplace_back(commit, file);
    }
    if (base && how != "added") {
      o = reqs.size();
      reqs.emplace_back(*base, file);
    }
    at.emplace_back(n, o);
  }
  auto contents = read_tables(b, reqs);
  for (size_t i = 0; i < touched.size(); ++i) {
    std::optional<std::string> newer = at[i].first ? contents[*at[i].first] : std::nullopt;
    std::optional<std::string> older = at[i].second ? contents[*at[i].second] : std::nullopt;
    auto d = histdiff::diff_tables(older, newer, cap);
    // Different hashes do not have to mean different rows. A touched file whose diff counts are
    // all zero joins the unchanged total instead of the list.
    if (has_rows_changed(d)) out.tables.push_back({name_of(names, touched[i].first), std::move(d)});
    else ++out.unchanged;
  }
  return out;
}

namespace {

// Only the version and the comparison target are required. A call without parent, and with a
// target other than "here", shows the version's tables against nothing.
const dispatch::Register r_sync_history_detail{{.name = "sync_history_detail",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::opt<std::string>("place"), dispatch::arg<std::string>("commit"),
        dispatch::opt<std::string>("parent"), dispatch::arg<std::string>("against"), dispatch::opt<uint64_t>("limit")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(history_detail(c.state, c.args.opt<std::string>("place"), c.args.get<std::string>("commit"),
          c.args.opt<std::string>("parent"), c.args.get<std::string>("against"), c.args.opt<uint64_t>("limit")));
    }}};

}  // namespace

}  // namespace db
