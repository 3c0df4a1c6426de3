// gh_push and sync_back_up: the files form written under the workspace's lock, sent to each place, the outcomes kept.
#include "sync/back_up.hpp"

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "places/places.hpp"
#include "places/places_here.hpp"
#include "places/tokens.hpp"
#include "store/workspace_call.hpp"
#include "sync/place_steps.hpp"
#include "team/hooks.hpp"
#include "team/team.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"
#include "versions/files_form.hpp"

namespace db {

using kelvra::AppState;
using kelvra::Json;
using kelvra::UserError;

// Sends the calling window's workspace out as files: gh_push to the primary place alone,
// sync_back_up to the primary and mirror together. Both build the files while they hold the
// workspace's lock. gh_push also pushes under it, while sync_back_up lets it go for the push and
// takes it again to store the outcomes. By then the configuration may have changed, so it is
// loaded afresh and only the learned owner and repo are folded in through apply_learned.
// Workspaces in team mode go to team_back_up instead.
void apply_learned(PlaceConfig& config, const PlaceConfig& learned, bool mirror) {
  PlaceConfig* target = mirror ? config.mirror.get() : &config;
  if (!target) return;
  if (kind_label(*target) != kind_label(learned)) return;
  if (kelvra::trim_ws(target->url) != kelvra::trim_ws(learned.url)) return;
  target->owner = learned.owner;
  target->repo = learned.repo;
}

void refuse_repo_taken(AppState& state, const PlaceConfig& place) {
  // A blank branch is looked up as "main", and the message then names "main" rather than nothing.
  const std::string branch = trimmed_or_main(place.branch);
  if (auto other = workspace_using_repo(state, place.repo, branch))
    throw UserError("“" + *other + "” already backs up to " + kelvra::trim_ws(place.repo) + " on " + branch +
                    ". Backing this workspace up there too would overwrite it — give this workspace a different "
                    "repository or branch.");
}

namespace {

std::string gh_push(AppState& state, const std::optional<std::string>& message) {
  return with_db(state.db_here(), [&](DbInner& db) {
    PlaceConfig cfg = with_token(state, gh_load_config(db));
    if (auto why = not_connected(cfg)) throw UserError(*why);
    // Refused before the client connects, so a repository another workspace uses is not written
    // to.
    refuse_repo_taken(state, cfg);
    if (!db.has_data()) throw UserError("Nothing to push — open a table first.");
    auto files = workspace_to_files_only(db, cfg.only_tables);
    auto client = sync::backend(cfg);
    (void)client->connect();
    std::string id = client->push(files, message_or(message, kDefaultMessage));
    // Reached only when the push returned; a push that throws leaves the stored configuration as
    // it was.
    gh_save_config(db, client->config());
    return id;
  });
}

void refuse_space_taken(AppState& state, const PlaceConfig& place) {
  if (auto other = workspace_using_space(state, place.url, place.repo))
    throw UserError("“" + *other +
                    "” already backs up to that space on your server. Backing this workspace up there too would "
                    "overwrite it — keep this one in a space of its own (Sync › Your own server › Change).");
}

}  // namespace

std::vector<PlaceResult> sync_back_up(AppState& state, const std::optional<std::string>& message) {
  const std::string msg = message_or(message, kDefaultMessage);
  if (with_db(state.db_here(), [](DbInner& db) { return team_on(db); })) return team::team_back_up(msg, state);
  // Noted before the push and compared after it, because the window may show another workspace by
  // then.
  const std::string shown = shown_workspace(state);

  PlaceConfig stored;
  std::vector<sync::RepoFile> files;
  with_db(state.db_here(), [&](DbInner& db) {
    stored = gh_load_config(db);
    auto mirror = mirror_config(stored);
    const bool primary_set = place_set_up(stored), mirror_set = mirror && place_set_up(*mirror);
    if (!primary_set && !mirror_set) throw UserError("Choose where to keep this workspace first.");
    // A place that is not set up becomes a null and is passed over. One refusal stops the whole
    // back-up, even if the other place is free.
    for (const PlaceConfig* p : {primary_set ? &stored : nullptr, mirror_set ? &*mirror : nullptr}) {
      if (!p) continue;
      if (p->is_relay()) refuse_space_taken(state, *p);
      else refuse_repo_taken(state, *p);
    }
    if (!db.has_data()) throw UserError("Nothing to back up — there are no tables in this workspace yet.");
    // The files are a copy taken under the lock, so both places receive the same state. The
    // primary's table choice decides what the mirror gets too.
    files = workspace_to_files_only(db, stored.only_tables);
  });
  // Asked only once the local refusals have passed: it reads from the place.
  if (team::place_is_teams(state)) {
    team::adopt(state);
    return team::team_back_up(msg, state);
  }

  auto outcomes = push_everywhere(prepare_places(state, stored), files, msg);
  // An empty id means the store could not be read, which counts as a different workspace.
  const bool same = !shown.empty() && shown_workspace(state) == shown;

  std::vector<PlaceResult> batch;
  for (const auto& o : outcomes) batch.push_back(o.result);
  with_db(state.db_here(), [&](DbInner& db) {
    PlaceConfig now = gh_load_config(db);
    for (const auto& o : outcomes)
      if (o.learned) apply_learned(now, *o.learned, o.mirror);
    // Leaves only the lambda: db may now belong to another workspace, so neither the configuration
    // nor the log is written, yet the caller still gets the results.
    if (!same) return;
    gh_save_config(db, now);
    sync_log_record(db, batch);
  });
  return batch;
}

namespace {

const dispatch::Register r_gh_push{{.name = "gh_push",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::opt<std::string>("message")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return gh_push(c.state, c.args.opt<std::string>("message")); }}};

const dispatch::Register r_sync_back_up{{.name = "sync_back_up",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::opt<std::string>("message")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return Json(sync_back_up(c.state, c.args.opt<std::string>("message"))); }}};

}  // namespace

}  // namespace db
