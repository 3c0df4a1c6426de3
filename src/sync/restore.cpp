// sync_restore_backup: a found GitHub back-up brought into this empty workspace or a new one, then pulled.
#include <optional>
#include <string>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "places/places.hpp"
#include "places/places_here.hpp"
#include "store/workspace_call.hpp"
#include "store/workspace_cmds.hpp"
#include "sync/place_steps.hpp"
#include "sync/pull.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"

namespace db {

using kelvra::AppState;
using kelvra::Json;
using kelvra::UserError;

namespace {

// Brings a GitHub back-up onto this computer by pointing a workspace at its repository and
// pulling. The order matters: refusals come first, then the workspace is renamed or created, then
// its place is stored, and last gh_pull reads from that stored place.
std::string name_from_repo(std::string repo) {
  static const std::string tail = "-data";
  // Strips every trailing "-data": "sales-data-data" becomes "sales". The size test keeps the
  // subtraction from wrapping on shorter names.
  while (repo.size() >= tail.size() && repo.compare(repo.size() - tail.size(), tail.size(), tail) == 0)
    repo.resize(repo.size() - tail.size());
  return repo;
}

std::vector<DatasetInfo> sync_restore_backup(AppState& state, const std::optional<std::string>& token_id,
    const std::string& owner_arg, const std::string& repo_arg, const std::optional<std::string>& branch,
    const std::string& name_arg) {
  const std::string owner = kelvra::trim_ws(owner_arg), repo = kelvra::trim_ws(repo_arg);
  if (owner.empty() || repo.empty()) throw UserError("Which back-up? Its repository is missing.");
  // Checked before a workspace is renamed or created, so this refusal leaves nothing behind.
  if (auto kept = kept_here(kept_repos(places_here(state, true)), owner, repo))
    throw UserError("“" + *kept + "” on this computer is already kept in " + owner + "/" + repo + ".");
  std::string name = kelvra::trim_ws(name_arg);
  if (name.empty()) name = name_from_repo(repo);

  // This workspace is reused only if it has no table of kind "data" and neither its primary place
  // nor its mirror is set up. Tables of other kinds do not count.
  const bool into_self = with_db(state.db_here(), [](DbInner& db) {
    for (const auto& t : open_dataset_infos(db))
      if (t.kind == "data") return false;
    PlaceConfig c = gh_load_config(db);
    if (place_set_up(c)) return false;
    auto m = mirror_config(c);
    return !(m && place_set_up(*m));
  });
  if (into_self) workspace_rename_here(shown_workspace(state), name, state);
  else (void)workspace_create_here(name, state);

  // db_here is asked again because the workspace to fill may be the one just created.
  with_db(state.db_here(), [&](DbInner& db) {
    PlaceConfig c = gh_load_config(db);
    c.kind = "github";
    c.url.clear();
    c.owner = owner;
    c.repo = repo;
    c.branch = trimmed_or_main(branch.value_or(""));
    if (kelvra::trim_ws(c.base).empty()) c.base = "main";
    // An empty id is stored as no id at all.
    c.token_id = token_id && !token_id->empty() ? token_id : std::nullopt;
    c.mirror.reset();
    gh_save_config(db, c);
  });
  // Reads the place saved just above. If the pull throws, the workspace and its place remain.
  return gh_pull(state, false, std::nullopt);
}

const dispatch::Register r_sync_restore_backup{{.name = "sync_restore_backup",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::opt<std::string>("tokenId"), dispatch::arg<std::string>("owner"),
        dispatch::arg<std::string>("repo"), dispatch::opt<std::string>("branch"), dispatch::arg<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(sync_restore_backup(c.state, c.args.opt<std::string>("tokenId"), c.args.get<std::string>("owner"),
          c.args.get<std::string>("repo"), c.args.opt<std::string>("branch"), c.args.get<std::string>("name")));
    }}};

}  // namespace

}  // namespace db
