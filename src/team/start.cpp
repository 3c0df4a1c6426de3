// Starting a team on the workspace's sync place: its first shared version or the one already there, the team base, the working branch.
#include "team/start.hpp"

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "github/gh.hpp"
#include "places/place_config.hpp"
#include "places/places.hpp"
#include "places/push_places.hpp"
#include "relay/relay_client.hpp"
#include "team/base_marks.hpp"
#include "team/places.hpp"
#include "team/team.hpp"
#include "team/team_versions.hpp"
#include "util/ascii.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"
#include "versions/files_form.hpp"
#include "versions/snapshot_import.hpp"

namespace db::team {

// Starts a team in several short holds of the workspace lock, with the push and the snapshot read
// done between them. It answers at once if the team is on and has a login. Otherwise it asks the
// place who the caller is, then either pushes a first version or reads the shared one, and settles
// the team base to match. The branch settings and the "on" state are saved last, so a failure
// before that leaves them as they were and the command below can be run again.
TeamState start(kelvra::AppState& state) {
  TeamCtx ctx(state);
  {
    auto lock = ctx.db();
    TeamState st = team_state(*lock);
    if (st.on && !st.me.empty()) return st;
  }
  auto [cfg, client] = client_for(state);
  const std::string kind = kind_label(cfg);
  const std::string login = client->login();
  const std::string shared = shared_of(cfg);
  const auto head = client->head(shared);

  bool owner = false;
  if (kind == "github") {
    owner = kelvra::ascii_ieq(login, cfg.owner);
    if (!owner) try {
        owner = Gh(PlaceConfig(cfg)).repo_access().is_admin;
      } catch (const std::exception&) {
      }
  } else {
    // A role that can't be read leaves owner false, and the start goes on as for a member.
    try {
      owner = Relay(PlaceConfig(cfg)).role() == "owner";
    } catch (const std::exception&) {
    }
  }

  // Only a caller who isn't the owner and whose workspace has no data gets the shared tables
  // imported here.
  bool keep_local = owner;
  std::optional<std::string> last_backup;
  {
    auto lock = ctx.db();
    keep_local = keep_local || lock->has_data();
    SyncLog log = sync_log(*lock);
    if (auto it = log.last_ok.find(kind); it != log.last_ok.end()) last_backup = it->second.detail;
  }

  if (!head) {
    std::vector<sync::RepoFile> files;
    {
      auto lock = ctx.db();
      files = workspace_to_files_only(*lock, cfg.only_tables);
    }
    // The first version already says it is a team's, so a pull recognises it.
    for (auto& f : files)
      if (f.path == "kelvra/kelvra.json") {
        kelvra::Json m = kelvra::Json::parse(f.content);
        m["team"] = true;
        f.content = m.dump();
      }
    client->set_branch(shared);
    const std::string id = client->push(files, "The team's first version");
    auto lock = ctx.db();
    // The base is built from the very files pushed, team flag included, under the id the push
    // returned.
    save_team_base(*lock, id, files_to_snap(files));
  } else {
    auto snap = client->read_snapshot(*head);
    if (!snap) throw kelvra::UserError("There's no Kelvra workspace on the shared version.");
    auto lock = ctx.db();
    if (keep_local) {
      // The base is saved only if this workspace is known to match the head. A last backup of "a1"
      // with a head of "a1" saves it, while a head of "b2" forgets it. With no backup recorded,
      // being the owner decides.
      const bool known = last_backup ? *last_backup == *head : owner;
      if (known) save_team_base(*lock, *head, *snap);
      else forget_team_base(*lock);
    } else {
      import_repo_snapshot_merging(*lock, snap->manifest, snap->files, false);
      save_team_base(*lock, *head, *snap);
    }
  }

  auto lock = ctx.db();
  PlaceConfig stored = gh_load_config(*lock);
  stored.branch = branch_for(login, shared);
  // Only a blank base or review mode is filled in, so earlier choices stay; the branch is always
  // replaced.
  if (kelvra::trimmed(stored.base).empty()) stored.base = shared;
  if (kelvra::trimmed(stored.review_mode).empty()) stored.review_mode = "team";
  gh_save_config(*lock, stored);
  // Read again because the lock was released since the first look, so other fields changed
  // meanwhile are kept.
  TeamState st = team_state(*lock);
  st.on = true;
  st.me = login;
  save_team_state(*lock, st);
  return st;
}

namespace {

const dispatch::Register r_team_start{{.name = "team_start",
    .kind = dispatch::Kind::Blocking,
    .params = {},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> kelvra::Json { return kelvra::Json(start(c.state)); }}};

}  // namespace
}  // namespace db::team
