// Joining a team workspace: the invitation, the shared version brought in as the team base, a working branch, team mode on.
#include "team/join.hpp"

#include <chrono>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "github/gh.hpp"
#include "places/place_config.hpp"
#include "places/places.hpp"
#include "places/places_here.hpp"
#include "places/tokens.hpp"
#include "store/workspace_cmds.hpp"
#include "team/base_marks.hpp"
#include "team/cycle.hpp"
#include "team/places.hpp"
#include "team/team_state.hpp"
#include "util/ascii.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"
#include "versions/snapshot_import.hpp"

namespace db::team {

namespace {

// The first usable name wins: the one typed, trimmed; then the manifest's "workspace" text when it
// isn't blank; then the repository name with each trailing "-data" cut off, so "sales-data"
// becomes "sales".
std::string chosen_name(const std::optional<std::string>& name, const std::string& manifest, std::string repo) {
  if (name && !kelvra::trimmed(*name).empty()) return kelvra::trimmed(*name);
  // Parsing with exceptions off turns an unreadable manifest into a value that is no object, so
  // the name falls back to the repository instead of failing the join.
  kelvra::Json m = kelvra::Json::parse(manifest, nullptr, false);
  if (m.is_object() && m.contains("workspace") && m["workspace"].is_string() &&
      !kelvra::trimmed(m["workspace"].get<std::string>()).empty())
    return m["workspace"].get<std::string>();
  while (repo.size() >= 5 && repo.compare(repo.size() - 5, 5, "-data") == 0) repo.resize(repo.size() - 5);
  return repo;
}

// True only when the workspace has neither a place of its own nor a mirror with an address. A
// relay mirror counts as filled in by its url, any other by its repo, and blanks count as empty.
bool unused(const PlaceConfig& c) {
  if (place_set_up(c)) return false;
  auto mirror = mirror_config(c);
  if (!mirror) return true;
  return kelvra::trimmed(mirror->is_relay() ? mirror->url : mirror->repo).empty();
}

}  // namespace

// The checks and the download come first, and the workspace is renamed or created only once the
// shared version has been read. A wrong invitation, a missing sign-in or an empty repository
// therefore ends the join before that. The tables returned are those the import gives back.
std::vector<DatasetInfo> join(kelvra::AppState& state, const std::optional<std::string>& token_id,
    const std::string& owner_in, const std::string& repo_in, std::optional<uint64_t> invite,
    const std::optional<std::string>& name) {
  const std::string owner = kelvra::trimmed(owner_in), repo = kelvra::trimmed(repo_in);
  if (owner.empty() || repo.empty()) throw kelvra::UserError("Which workspace? Its repository is missing.");

  // Relay places are left out, as they have no GitHub repository to compare with the one being
  // joined.
  std::vector<WorkspacePlace> gh_places;
  for (auto& p : places_here(state, true))
    if (!p.config.is_relay()) gh_places.push_back(std::move(p));
  if (auto ws = kept_here(kept_repos(gh_places), owner, repo))
    throw kelvra::UserError("“" + *ws + "” on this computer is already that workspace.");

  // The inner block lets the store's lock go before the network requests below begin.
  std::optional<kelvra::TokenRef> token;
  {
    auto store = state.store.lock();
    token = resolve_token_for(*store, token_id, "github");
  }
  if (!token) throw kelvra::UserError("Sign in to GitHub first.");

  PlaceConfig place;
  place.owner = owner;
  place.repo = repo;
  place.token = token->secret;
  Gh gh{PlaceConfig(place)};
  const std::string login = gh.login();
  if (invite) {
    // Only an invitation to this repository: an id from elsewhere would let
    // someone else's invitation be taken up under this workspace's name.
    bool ours = false;
    // The id, owner and repository must all match one of this account's own invitations. Letter
    // case is ignored for the names, so "Acme/Books" matches "acme/books".
    for (const auto& i : gh.my_invitations())
      if (i.id == *invite && kelvra::ascii_ieq(i.owner, owner) && kelvra::ascii_ieq(i.repo, repo)) ours = true;
    if (!ours) throw kelvra::UserError(kOtherInvite);
    gh.accept_invitation(*invite);
  }

  std::optional<std::string> head;
  // Up to six tries with 700 ms before each but the first, so at most 3.5 seconds of pauses. A
  // UserError and an absent head are both retried; any other exception ends the join.
  for (int read = 0; read < 6 && !head; ++read) {
    if (read) gh::sleep_for(std::chrono::milliseconds(700));
    try {
      head = gh.head("main");
    } catch (const kelvra::UserError&) {
    }
  }
  if (!head) throw kelvra::UserError("Couldn't open the workspace on GitHub yet. Give it a minute and try again.");
  // Read at the exact id found above, because that id and this snapshot are saved together as the
  // team base.
  auto snap = gh.read_snapshot(*head);
  if (!snap)
    throw kelvra::UserError("There's nothing in that workspace yet — ask whoever invited you to back it up first.");
  const std::string ws_name = chosen_name(name, snap->manifest, repo);

  TeamCtx ctx(state);
  bool reuse = false;
  {
    // The current workspace is taken over only when it holds no data and is unused; otherwise a
    // new one is made. The lock ends with this block, before either is called.
    auto lock = ctx.db();
    reuse = !lock->has_data() && unused(gh_load_config(*lock));
  }
  if (reuse) workspace_rename_here(current_ws(state), ws_name, state);
  else workspace_create_here(ws_name, state);

  PlaceConfig saved;
  std::vector<DatasetInfo> tables;
  {
    auto lock = ctx.db();
    saved = gh_load_config(*lock);
    saved.kind = "github";
    saved.url.clear();
    saved.owner = owner;
    saved.repo = repo;
    saved.base = "main";
    saved.branch = branch_for(login, "main");
    saved.review_mode = "team";
    saved.token_id = token->id;
    saved.mirror.reset();
    gh_save_config(*lock, saved);
    // The same snapshot is imported and then saved as the base under its head id, so the next
    // cycle downloads again only if the shared version has moved on.
    tables = import_repo_snapshot_merging(*lock, snap->manifest, snap->files, false);
    save_team_base(*lock, *head, *snap);
    // Team mode goes on last, so an exception from the import or the base save leaves before it is
    // set.
    TeamState st = team_state(*lock);
    st.on = true;
    st.me = login;
    save_team_state(*lock, st);
  }

  // The secret is put in only after the config was saved; what was saved names the token by its
  // id.
  saved.token = token->secret;
  auto client = sync::backend(PlaceConfig(saved));
  auto lock = ctx.db();
  // Failures to fetch or merge the audit and recovery files are dropped inside this call, so they
  // don't fail a join whose tables are already in.
  merge_version_files(*lock, *client, *head);
  return tables;
}

namespace {

const dispatch::Register r_team_join{{.name = "team_join",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::opt<std::string>("tokenId"), dispatch::arg<std::string>("owner"),
        dispatch::arg<std::string>("repo"), dispatch::opt<uint64_t>("invite"), dispatch::opt<std::string>("name")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> kelvra::Json {
      return kelvra::Json(join(c.state, c.args.opt<std::string>("tokenId"), c.args.get<std::string>("owner"),
          c.args.get<std::string>("repo"), c.args.opt<uint64_t>("invite"), c.args.opt<std::string>("name")));
    }}};

}  // namespace
}  // namespace db::team
