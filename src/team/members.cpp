// Members and invitations: looking a GitHub account up, inviting, cancelling or resending, taking people off, relay invite codes, one's own invitations.
#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "github/gh.hpp"
#include "places/place_config.hpp"
#include "places/tokens.hpp"
#include "relay/relay_client.hpp"
#include "team/overview.hpp"
#include "team/places.hpp"
#include "team/start.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"

namespace db::team {

namespace {

using kelvra::Json;
using kelvra::UserError;

constexpr const char* kNotAdmin = "Only whoever manages this workspace on GitHub can invite people to it.";

// The place and a GitHub client for it; relay places are refused.
std::pair<PlaceConfig, Gh> gh_for(kelvra::AppState& state) {
  auto [cfg, client] = client_for(state);
  if (cfg.kind == "relay")
    throw UserError("This workspace is kept on your own server — invite people there with a code.");
  // The client from client_for is dropped and a Gh is built from a copy of the config, since the
  // callers need GitHub's own account and invitation calls.
  return {PlaceConfig(cfg), Gh(PlaceConfig(cfg))};
}

// The first gh_for is called only for its refusal, so a relay place is turned away before start
// runs. The second reads the config again after start, and its client does the inviting. Admin
// rights are checked before the invitation goes out.
bool invite(kelvra::AppState& state, const std::string& login, bool look_only) {
  gh_for(state);
  start(state);
  auto [cfg, gh] = gh_for(state);
  gh::RepoAccess a = gh.repo_access();
  if (!a.is_admin) throw UserError(kNotAdmin);
  return gh.invite(login, look_only, a.is_org);
}

// The counterpart of invite for relay places. A blank name and a GitHub place are both refused
// before start runs, so neither mistake starts team work.
Json invite_code(kelvra::AppState& state, const std::string& name) {
  const std::string who = kelvra::trimmed(name);
  if (who.empty()) throw UserError("Who's it for? Their name goes on everything they change.");
  auto [cfg, client] = client_for(state);
  if (cfg.kind != "relay")
    throw UserError("This workspace is kept on GitHub — invite people by their GitHub username.");
  // Copied before start, so the code is asked for with the config as it was read here, and the
  // copy can then be moved into the Relay.
  PlaceConfig keep(cfg);
  start(state);
  return Relay(std::move(keep)).new_code(who);
}

// Answers JSON null both for an unknown login and for an organization, so the caller sees one "no
// such person" result.
Json lookup(kelvra::AppState& state, const std::string& login) {
  auto [cfg, gh] = gh_for(state);
  auto u = gh.user(login);
  if (!u || u->type == "Organization") return nullptr;
  return Json(Person{u->login, u->name, u->created_at});
}

// Cancels an invitation and, when again is set and a login is given, sends a new one to that
// login. Without either of them it only cancels.
void cancel(kelvra::AppState& state, uint64_t id, const std::optional<std::string>& login, bool again) {
  auto [cfg, gh] = gh_for(state);
  // A resend asks for what the cancelled invitation asked for.
  bool look_only = false;
  // The open invitations are read before the cancelling, while the old one can still be found by
  // its id. An error here is swallowed so that it can't stop the cancelling.
  if (again && login && !login->empty()) try {
      if (auto open = gh.invitations())
        for (const auto& i : *open)
          if (i.id == id) look_only = i.look_only;
    } catch (const std::exception&) {
    }
  // If this throws, no new invitation goes out, so a resend doesn't leave two open side by side.
  gh.cancel_invitation(id);
  if (!again || !login || login->empty()) return;
  // Asked only for a resend, as the invite call needs to know whether an organization owns the
  // repository.
  gh::RepoAccess a = gh.repo_access();
  gh.invite(*login, look_only, a.is_org);
}

// Works without any workspace place, since invitations belong to the signed-in account. The ids it
// returns are the ones join accepts as its invite, after checking them against the same list.
std::vector<gh::Invitation> my_invites(kelvra::AppState& state, const std::optional<std::string>& token_id) {
  std::optional<kelvra::TokenRef> token;
  {
    // The lock covers only the token lookup and is let go before the request to GitHub.
    auto store = state.store.lock();
    token = resolve_token_for(*store, token_id, "github");
  }
  if (!token) throw UserError("Sign in to GitHub first.");
  PlaceConfig only;
  only.token = token->secret;
  return Gh(std::move(only)).my_invitations();
}

const dispatch::Register r_team_invite{{.name = "team_invite",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<std::string>("login"), dispatch::opt<bool>("lookOnly")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      // With lookOnly left out, the person is invited to make changes as well as look.
      return Json(invite(c.state, c.args.get<std::string>("login"), c.args.get_or<bool>("lookOnly", false)));
    }}};

const dispatch::Register r_team_invite_code{{.name = "team_invite_code",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<std::string>("name")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json { return invite_code(c.state, c.args.get<std::string>("name")); }}};

const dispatch::Register r_team_lookup{{.name = "team_lookup",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<std::string>("login")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json { return lookup(c.state, c.args.get<std::string>("login")); }}};

const dispatch::Register r_team_remove{{.name = "team_remove",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<std::string>("login")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      // Going through gh_for means a relay place is refused here too, before anyone is removed.
      auto [cfg, gh] = gh_for(c.state);
      gh.remove_collaborator(c.args.get<std::string>("login"));
      return nullptr;
    }}};

const dispatch::Register r_team_cancel_invite{{.name = "team_cancel_invite",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<uint64_t>("id"), dispatch::opt<std::string>("login"), dispatch::opt<bool>("again")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json {
      // The login matters only together with again; a call with the id alone is a plain cancel.
      cancel(
          c.state, c.args.get<uint64_t>("id"), c.args.opt<std::string>("login"), c.args.get_or<bool>("again", false));
      return nullptr;
    }}};

const dispatch::Register r_team_my_invites{{.name = "team_my_invites",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::opt<std::string>("tokenId")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> Json { return Json(my_invites(c.state, c.args.opt<std::string>("tokenId"))); }}};

}  // namespace
}  // namespace db::team
