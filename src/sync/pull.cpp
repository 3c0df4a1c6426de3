// gh_pull and gh_pull_preview: the same place and branch read, then imported after a local version, or only counted.
#include "sync/pull.hpp"

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "places/places.hpp"
#include "places/tokens.hpp"
#include "store/workspace_call.hpp"
#include "sync/place_steps.hpp"
#include "team/hooks.hpp"
#include "team/team.hpp"
#include "util/error.hpp"
#include "versions/files_read.hpp"
#include "versions/local_versions.hpp"
#include "versions/snapshot_diffs.hpp"
#include "versions/snapshot_import.hpp"

namespace db {

using kelvra::AppState;
using kelvra::Json;
using kelvra::UserError;

// Reads a snapshot from one of the workspace's places, then either merges it into the open
// database (gh_pull) or only counts the differences (gh_pull_preview). Both go through
// read_pull_place, so a preview looks at the same place and branch as a pull with the same
// arguments. The PlaceRead it returns keeps the connected client and the ref, which gh_pull uses
// again for the audit and recovery files. Its refusals are thrown before a table is imported.
PlaceRead read_pull_place(AppState& state, DbInner& db, bool from_shared, const std::optional<std::string>& place) {
  PlaceConfig stored = gh_load_config(db);
  PlaceRead r;
  r.mirror = reads_mirror(stored, place);
  // The mirror is dereferenced unchecked, so reads_mirror may answer true only when the
  // configuration has one.
  r.place = with_token(state, r.mirror ? *mirror_config(stored) : stored);
  if (auto why = not_connected(r.place)) throw UserError(*why);
  r.team = team_on(db);
  // In team mode a pull from the primary reads the shared branch even when not asked to; a mirror
  // does so only on request.
  r.shared = from_shared || (r.team && !r.mirror);
  r.ref = r.shared ? stored_or_main(r.place.base) : r.place.branch;
  r.client = sync::backend(r.place);
  (void)r.client->connect();
  auto snap = r.client->read_snapshot(r.ref);
  // Saved before the snapshot is checked, so what the client learned is kept even when the branch
  // turns out to hold no data. A preview saves it too.
  gh_save_config(db, with_place_saved(stored, r.client->config(), r.mirror));
  if (!snap)
    throw UserError(
        r.shared ? "No Kelvra data on the shared branch yet." : "No Kelvra data on that branch yet — push first.");
  // A listed table without its file would come in empty.
  refuse_missing_files(snap->manifest, snap->files, "nothing was pulled");
  r.snapshot = std::move(*snap);
  return r;
}

namespace {

std::vector<std::string> texts_of(const std::vector<sync::RepoFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.content);
  return out;
}

}  // namespace

std::vector<DatasetInfo> gh_pull(AppState& state, bool from_shared, const std::optional<std::string>& place) {
  return with_db(state.db_here(), [&](DbInner& db) {
    PlaceRead r = read_pull_place(state, db, from_shared, place);
    // Keeps the present tables as a local version before the import changes them. If this throws,
    // nothing is imported.
    if (db.has_data()) (void)commit(db, "Auto-save before pull");
    auto tables = import_repo_snapshot_merging(db, r.snapshot.manifest, r.snapshot.files, !r.place.only_tables.empty());
    // Pulling from a mirror leaves the team state alone. From the primary, a team workspace drops
    // its team base, and one not yet in a team joins if the manifest says so.
    if (!r.mirror) {
      if (r.team) {
        forget_team_base(db);
      } else if (team::manifest_says_team(r.snapshot.manifest)) {
        try {
          join_team_quietly(db, r.client->login());
        } catch (const UserError&) {
          // The pull went through; joining waits for a later one.
        }
      }
    }
    // The branch's audit log and recovery bin are extras: a pull never fails on them.
    try {
      (void)merge_audit_jsonl(db, texts_of(r.client->fetch_audit_files(r.ref)));
    } catch (const std::exception&) {
    }
    // Has its own try, so a failure with the audit log does not keep the recovery files from being
    // merged.
    try {
      (void)merge_recovery_files(db, texts_of(r.client->fetch_recovery_files(r.ref)));
    } catch (const std::exception&) {
    }
    return tables;
  });
}

namespace {

// The place is read and the table list taken under the lock; the counting needs neither.
PullPreview gh_pull_preview(AppState& state, bool from_shared, const std::optional<std::string>& place) {
  // Owns all that the counting needs, so nothing points into the database once the lock is
  // released.
  struct Read {
    sync::Snapshot snapshot;
    std::vector<std::pair<std::string, uint64_t>> local;
    bool chosen_tables;
  };
  const Read read = with_db(state.db_here(), [&](DbInner& db) {
    PlaceRead r = read_pull_place(state, db, from_shared, place);
    return Read{std::move(r.snapshot), pull_preview_tables(db), !r.place.only_tables.empty()};
  });
  PullPreview p = pull_preview(read.local, read.snapshot.manifest, read.snapshot.files);
  if (!read.chosen_tables) return p;
  // A place that keeps chosen tables leaves the others alone: nothing is removed.
  PullPreview kept;
  // The totals are built anew from the tables that stay. A changed table going from 10 rows to 7
  // adds 10 to total_before, 7 to total_after and 3 to rows_removed; one going from 7 to 10 adds
  // nothing to rows_removed. Tables with other statuses count only in total_after.
  for (auto& t : p.tables) {
    if (t.status == "removed") continue;
    if (t.status == "changed") {
      kept.total_before += t.rows_before;
      if (t.rows_before > t.rows_after) kept.rows_removed += t.rows_before - t.rows_after;
    }
    kept.total_after += t.rows_after;
    kept.tables.push_back(std::move(t));
  }
  return kept;
}

const dispatch::Register r_gh_pull{{.name = "gh_pull",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::opt<bool>("fromShared"), dispatch::opt<std::string>("place")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(gh_pull(c.state, c.args.get_or<bool>("fromShared", false), c.args.opt<std::string>("place")));
    }}};

const dispatch::Register r_gh_pull_preview{{.name = "gh_pull_preview",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::opt<bool>("fromShared"), dispatch::opt<std::string>("place")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(gh_pull_preview(c.state, c.args.get_or<bool>("fromShared", false), c.args.opt<std::string>("place")));
    }}};

}  // namespace

}  // namespace db
