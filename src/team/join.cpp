// Joining a team workspace kept in a GitHub repository, from an invitation or by its name.
#include "team/join.hpp"

#include <thread>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "github/gh.hpp"
#include "relay/gh_config.hpp"
#include "relay/places.hpp"
#include "relay/places_here.hpp"
#include "relay/tokens.hpp"
#include "store/workspace_call.hpp"
#include "store/workspace_cmds.hpp"
#include "team/base_marks.hpp"
#include "team/places.hpp"
#include "team/team_state.hpp"
#include "util/ascii.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"
#include "versions/files_read.hpp"
#include "versions/snapshot_import.hpp"

namespace db::team {

namespace {

using kelvra::UserError;

std::function<void(std::chrono::milliseconds)> g_sleep = [](std::chrono::milliseconds d) {
  std::this_thread::sleep_for(d);
};

std::string workspace_name(const std::optional<std::string>& given, const std::string& manifest, const std::string& repo) {
  if (given && !kelvra::trimmed(*given).empty()) return kelvra::trimmed(*given);
  try {
    auto m = kelvra::Json::parse(manifest);
    if (m.is_object() && m.contains("workspace") && m["workspace"].is_string() &&
        !kelvra::trimmed(m["workspace"].get<std::string>()).empty())
      return m["workspace"].get<std::string>();
  } catch (const std::exception&) {
  }
  std::string name = repo;
  while (name.size() >= 5 && name.compare(name.size() - 5, 5, "-data") == 0) name.resize(name.size() - 5);
  return name;
}

std::vector<std::string> contents(const std::vector<sync::RepoFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.content);
  return out;
}

}  // namespace

void set_join_sleeper_for_testing(std::function<void(std::chrono::milliseconds)> f) {
  g_sleep = f ? std::move(f) : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
}

std::vector<DatasetInfo> join(kelvra::AppState& state, const std::optional<std::string>& token_id,
                              const std::string& owner_in, const std::string& repo_in,
                              const std::optional<uint64_t>& invite, const std::optional<std::string>& name) {
  const std::string owner = kelvra::trimmed(owner_in), repo = kelvra::trimmed(repo_in);
  if (owner.empty() || repo.empty()) throw UserError("Which workspace? Its repository is missing.");
  std::vector<KeptRepo> kept;
  for (const auto& p : places_here(state, true))
    if (!p.config.is_relay()) kept.push_back({p.config.owner, p.config.repo, p.workspace});
  if (auto already = kept_here(kept, owner, repo))
    throw UserError("“" + *already + "” on this computer is already that workspace.");

  std::optional<kelvra::TokenRef> token;
  {
    auto store = state.store.lock();
    token = resolve_token_for(*store, token_id, "github");
  }
  if (!token) throw UserError("Sign in to GitHub first.");
  GhConfig place;
  place.owner = owner;
  place.repo = repo;
  place.token = token->secret;
  Gh gh(place);
  const std::string login = gh.login();
  if (invite) {
    // Only an invitation GitHub lists for this repository is accepted.
    bool ours = false;
    for (const auto& i : gh.my_invitations())
      if (i.id == *invite) ours = kelvra::ascii_ieq(i.owner, owner) && kelvra::ascii_ieq(i.repo, repo);
    if (!ours) throw UserError("That invitation is for another workspace.");
    gh.accept_invitation(*invite);
  }
  std::optional<std::string> head;
  for (int i = 0; i < 6 && !head; ++i) {
    if (i) g_sleep(std::chrono::milliseconds(700));
    try {
      head = gh.head("main");
    } catch (const UserError&) {
    }
  }
  if (!head) throw UserError("Couldn't open the workspace on GitHub yet. Give it a minute and try again.");
  auto snap = gh.read_snapshot(*head);
  if (!snap)
    throw UserError("There's nothing in that workspace yet — ask whoever invited you to back it up first.");
  const std::string ws_name = workspace_name(name, snap->manifest, repo);

  const bool reuse = with_db(state.db_here(), [](DbInner& d) {
    const GhConfig c = gh_load_config(d);
    auto m = mirror_config(c);
    return !d.has_data() && !place_set_up(c) &&
           (!m || kelvra::trimmed(m->is_relay() ? m->url : m->repo).empty());
  });
  if (reuse) workspace_rename_here(current_ws(state), ws_name, state);
  else workspace_create_here(ws_name, state);

  GhConfig saved;
  auto tables = with_db(state.db_here(), [&](DbInner& d) {
    GhConfig c = gh_load_config(d);
    c.kind = "github";
    c.url.clear();
    c.owner = owner;
    c.repo = repo;
    c.base = "main";
    c.branch = branch_for(login, "main");
    c.review_mode = "team";
    c.token_id = token->id;
    c.mirror.reset();
    gh_save_config(d, c);
    saved = c;
    auto out = import_repo_snapshot_merging(d, snap->manifest, snap->files, false);
    save_team_base(d, *head, *snap);
    TeamState st = team_state(d);
    st.on = true;
    st.me = login;
    save_team_state(d, st);
    return out;
  });
  saved.token = token->secret;
  auto client = sync::backend(saved);
  with_db(state.db_here(), [&](DbInner& d) {
    try {
      merge_audit_jsonl(d, contents(client->fetch_audit_files(*head)));
    } catch (const std::exception&) {
    }
    try {
      merge_recovery_files(d, contents(client->fetch_recovery_files(*head)));
    } catch (const std::exception&) {
    }
  });
  return tables;
}

namespace {

const dispatch::Register r_team_join{{
    .name = "team_join",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::opt<std::string>("tokenId"), dispatch::arg<std::string>("owner"),
               dispatch::arg<std::string>("repo"), dispatch::opt<uint64_t>("invite"), dispatch::opt<std::string>("name")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> kelvra::Json {
      return kelvra::Json(join(c.state, c.args.opt<std::string>("tokenId"), c.args.get<std::string>("owner"),
                               c.args.get<std::string>("repo"), c.args.opt<uint64_t>("invite"),
                               c.args.opt<std::string>("name")));
    }}};

}  // namespace
}  // namespace db::team
