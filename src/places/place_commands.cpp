// Place commands: the public view, repository and token settings, connect, test, remove, who am I, switching kind.
#include "places/place_commands.hpp"

#include "dispatch/command.hpp"
#include "places/places.hpp"
#include "places/push_places.hpp"
#include "places/tokens.hpp"
#include "store/app_state.hpp"
#include "util/unicode.hpp"
#include "versions/hooks.hpp"

namespace db {

using kelvra::AppState;
using kelvra::Json;
using kelvra::UserError;

namespace {

// Shows, changes, tests and removes a workspace's sync places: a main one and an optional mirror.
// The place settings are kept in the workspace database and the tokens are looked up through the
// account store. Edits load the whole PlaceConfig, alter it and save it under one database lock,
// then answer with a fresh view from gh_public, which gives a token's name but not its secret.
// Where a function here holds both locks, it takes the database before the store; new code must
// keep that order to avoid a deadlock.
std::string blank_main(const std::string& s) { return kelvra::trim_ws(s).empty() ? "main" : s; }

// The lock ends on return, so callers work on a copy and can do slow work without holding the
// database.
PlaceConfig load_here(AppState& state) {
  auto l = state.db_here()->lock();
  return gh_load_config(*l);
}

// Load, change and save share one lock, so no other command can save in between. If the change
// throws, nothing is saved. The change must not lock the database again.
template <class F>
void change_here(AppState& state, F&& change) {
  auto l = state.db_here()->lock();
  PlaceConfig c = gh_load_config(*l);
  change(c);
  gh_save_config(*l, c);
}

Json text_or_null(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

}  // namespace

Json gh_public(const PlaceConfig& c, const kelvra::AppStore& store) {
  auto tok = token_for_place(store, c);
  std::string share;
  // Owner "ann" and repository "notes" give "ann/notes"; without an owner just "notes"; without a
  // repository the text stays empty, even if an owner is set.
  if (!c.share_repo.empty()) share = c.share_owner.empty() ? c.share_repo : c.share_owner + "/" + c.share_repo;
  // Empty stored values are shown as their defaults, "github" and "solo". A token entry whose
  // secret is empty still shows its name, but has_token is false.
  return Json{{"kind", c.kind.empty() ? "github" : c.kind}, {"url", c.url}, {"owner", c.owner}, {"repo", c.repo},
      {"branch", c.branch}, {"base", c.base}, {"token_id", c.token_id ? Json(*c.token_id) : Json(nullptr)},
      {"token_name", tok ? Json(tok->name) : Json(nullptr)}, {"has_token", tok && !tok->secret.empty()},
      {"per_change", c.per_change_branches}, {"no_auto_merge", c.no_auto_merge},
      {"review_mode", c.review_mode.empty() ? "solo" : c.review_mode}, {"share_repo", share},
      {"share_branch", c.share_branch}, {"share_tables", c.share_tables}};
}

Json gh_get_config(AppState& state) {
  PlaceConfig c = load_here(state);
  auto s = state.store.lock();
  return gh_public(c, *s);
}

Json sync_places(AppState& state) {
  auto l = state.db_here()->lock();
  // Both locks are held to the end, so the two places, their tokens and the log belong to the same
  // moment.
  auto s = state.store.lock();
  PlaceConfig c = gh_load_config(*l);
  auto m = mirror_config(c);
  return Json{
      {"main", gh_public(c, *s)}, {"mirror", m ? gh_public(*m, *s) : Json(nullptr)}, {"log", Json(sync_log(*l))}};
}

Json sync_place_connect(AppState& state, const std::string& kind, const std::optional<std::string>& url,
    const std::optional<std::string>& repo, const std::optional<std::string>& token_id) {
  std::string k = kelvra::trim_ws(kind);
  if (k != "github" && k != "relay") throw UserError("Pick GitHub or your own server.");
  // Worked out before the database is locked, so an address that is refused changes nothing.
  PlaceAddress a = place_address(k, url.value_or(""), repo.value_or(""));
  change_here(state, [&](PlaceConfig& c) {
    // Writes the same fields for either place. Settings not named here, such as the review mode,
    // keep their values.
    auto set = [&](PlaceConfig& t) {
      t.kind = k;
      t.url = a.url;
      t.owner = a.owner;
      t.repo = a.repo;
      // An empty id means no token, the same as a missing one, so connecting without an id drops
      // the token chosen before.
      t.token_id = token_id && !token_id->empty() ? token_id : std::nullopt;
      t.branch = blank_main(t.branch);
      t.base = blank_main(t.base);
    };
    // A place of another kind than a main place already set up becomes the mirror; otherwise the
    // main place is written. With GitHub as main, connecting a relay fills the mirror, and
    // connecting GitHub again updates the main place.
    if (place_set_up(c) && k != kind_label(c)) {
      // Starts from the existing mirror, so its branch and other settings outlive a reconnect.
      PlaceConfig m = c.mirror ? *c.mirror : PlaceConfig();
      set(m);
      c.mirror = std::make_unique<PlaceConfig>(std::move(m));
    } else {
      auto kept = std::move(c.mirror);
      set(c);
      // The mirror returns only if its kind differs from the new main, so the two never share a
      // kind. If no main was set up and the mirror is a relay, connecting a relay makes it the
      // main place and drops the mirror.
      if (kept && kind_label(*kept) != k) c.mirror = std::move(kept);
    }
  });
  return sync_places(state);
}

std::string sync_place_test(AppState& state, const std::string& kind) {
  // Held from the load through the test to the save, so the config written back can't overwrite a
  // change made meanwhile.
  auto l = state.db_here()->lock();
  PlaceConfig c = gh_load_config(*l);
  bool mirror = reads_mirror(c, kind);
  PlaceConfig place;
  if (mirror) place = *mirror_config(c);
  else if (kelvra::trim_ws(kind) != kind_label(c)) throw UserError("This workspace isn't kept there.");
  else place = c;
  // Set on the working copy, and before not_connected, which judges the place with its token.
  place.token = workspace_token(state, place);
  if (auto why = not_connected(place)) throw UserError(*why);
  auto b = sync::backend(place);
  std::string msg = b->test();
  // The backend's config is saved, not the one loaded, and the mirror flag says which of the two
  // places it goes back to.
  gh_save_config(*l, with_place_saved(c, b->config(), mirror));
  return msg;
}

namespace {

Json whoami_of(AppState& state, PlaceConfig place) {
  place.token = workspace_token(state, place);
  // Without a token the answer is null and the backend isn't asked at all.
  if (place.token.empty()) return nullptr;
  try {
    return text_or_null(sync::backend(place)->login());
  } catch (const UserError&) {
    // A login that fails with a UserError looks the same to the caller as having no token; other
    // exceptions pass through.
    return nullptr;
  }
}

// Body of a synchronous command on the calling window's places.
dispatch::Command place_cmd(std::string name, std::vector<dispatch::Param> params, dispatch::Body body) {
  return dispatch::Command{std::move(name), dispatch::Kind::Sync, std::move(params),
      dispatch::kWindow | dispatch::kState, true, std::move(body)};
}

const dispatch::Register r_gh_get_config{
    place_cmd("gh_get_config", {}, [](dispatch::Call& c) -> Json { return gh_get_config(c.state); })};

const dispatch::Register r_gh_set_config{place_cmd("gh_set_config",
    {dispatch::arg<std::string>("repo"), dispatch::arg<std::string>("branch"), dispatch::opt<std::string>("base")},
    [](dispatch::Call& c) -> Json {
      auto repo = read_repo_text(c.args.get<std::string>("repo"));
      std::string branch = kelvra::trim_ws(c.args.get<std::string>("branch"));
      auto base = c.args.opt<std::string>("base");
      change_here(c.state, [&](PlaceConfig& g) {
        // Text that read_repo_text can't read clears owner and repository instead of raising an
        // error.
        g.owner = repo ? repo->first : "";
        g.repo = repo ? repo->second : "";
        g.branch = branch.empty() ? "main" : branch;
        // A missing base keeps the stored one, while a blank base sets "main".
        if (base) {
          std::string b = kelvra::trim_ws(*base);
          g.base = b.empty() ? "main" : b;
        }
      });
      return gh_get_config(c.state);
    })};

const dispatch::Register r_gh_set_token{
    place_cmd("gh_set_token", {dispatch::opt<std::string>("tokenId")}, [](dispatch::Call& c) -> Json {
      auto id = c.args.opt<std::string>("tokenId");
      change_here(c.state, [&](PlaceConfig& g) { g.token_id = id && !id->empty() ? id : std::nullopt; });
      return gh_get_config(c.state);
    })};

const dispatch::Register r_sync_places{
    place_cmd("sync_places", {}, [](dispatch::Call& c) -> Json { return sync_places(c.state); })};

const dispatch::Register r_sync_place_connect{place_cmd("sync_place_connect",
    {dispatch::arg<std::string>("kind"), dispatch::opt<std::string>("url"), dispatch::opt<std::string>("repo"),
        dispatch::opt<std::string>("tokenId")},
    [](dispatch::Call& c) -> Json {
      return sync_place_connect(c.state, c.args.get<std::string>("kind"), c.args.opt<std::string>("url"),
          c.args.opt<std::string>("repo"), c.args.opt<std::string>("tokenId"));
    })};

const dispatch::Register r_sync_place_test{place_cmd("sync_place_test", {dispatch::arg<std::string>("kind")},
    [](dispatch::Call& c) -> Json { return sync_place_test(c.state, c.args.get<std::string>("kind")); })};

const dispatch::Register r_sync_place_remove{
    place_cmd("sync_place_remove", {dispatch::arg<std::string>("kind")}, [](dispatch::Call& c) -> Json {
      std::string k = kelvra::trim_ws(c.args.get<std::string>("kind"));
      change_here(c.state, [&](PlaceConfig& g) {
        // The mirror is looked at first. If neither place is of this kind, the config is saved as
        // it was and the current view is returned.
        if (g.mirror && kind_label(*g.mirror) == k) {
          g.mirror.reset();
        } else if (kind_label(g) == k) {
          // Moved out, so the main place has no mirror left once it has taken over the mirror's
          // address.
          auto m = std::move(g.mirror);
          if (m) {
            // Only the kind, address and token move up; branch, base and the other settings stay
            // those of the old main place.
            g.kind = m->kind;
            g.url = m->url;
            g.owner = m->owner;
            g.repo = m->repo;
            g.token_id = m->token_id;
          } else {
            // The kind is kept; only the address and token are emptied.
            g.url.clear();
            g.owner.clear();
            g.repo.clear();
            g.token_id.reset();
          }
        }
      });
      return sync_places(c.state);
    })};

const dispatch::Register r_sync_place_whoami{
    place_cmd("sync_place_whoami", {dispatch::arg<std::string>("kind")}, [](dispatch::Call& c) -> Json {
      const auto& kind = c.args.get<std::string>("kind");
      PlaceConfig g = load_here(c.state);
      if (reads_mirror(g, kind)) return whoami_of(c.state, *mirror_config(g));
      // A kind the workspace doesn't use gives null here, where sync_place_test throws.
      if (kelvra::trim_ws(kind) != kind_label(g)) return nullptr;
      return whoami_of(c.state, std::move(g));
    })};

const dispatch::Register r_sync_set_backend{place_cmd("sync_set_backend",
    {dispatch::arg<std::string>("kind"), dispatch::opt<std::string>("url")}, [](dispatch::Call& c) -> Json {
      // Lower-cased, so "GitHub" is accepted here, while sync_place_connect takes only the exact
      // lower-case words.
      std::string k = kelvra::lower_text(kelvra::trim_ws(c.args.get<std::string>("kind")));
      std::string u = kelvra::trim_ws(c.args.get_or<std::string>("url", ""));
      while (!u.empty() && u.back() == '/') u.pop_back();
      if (k == "relay") {
        if (u.empty()) throw UserError(kAddressExample);
        if (bad_server_address(u)) throw UserError(kNotAnAddress);
        // rfind with position 0 tests for a prefix. The scheme is added before the address is
        // compared with the stored one below, so the same server typed without it can match and
        // keep its token.
        if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0)
          u = (looks_local(u) ? "http://" : "https://") + u;
      } else if (k != "github") {
        throw UserError("Pick either GitHub or your own server.");
      }
      change_here(c.state, [&](PlaceConfig& g) {
        // Switching to GitHub leaves the url, owner, repository and token as they are; only a
        // relay rewrites the address.
        if (k == "relay") {
          // A key belongs to the server it was saved for: a new address drops it.
          if (g.url != u) g.token_id.reset();
          g.url = u;
          g.owner.clear();
          g.repo.clear();
        }
        g.kind = k;
        g.branch = blank_main(g.branch);
        g.base = blank_main(g.base);
      });
      return gh_get_config(c.state);
    })};

const dispatch::Register r_gh_test{place_cmd("gh_test", {}, [](dispatch::Call& c) -> Json {
  auto l = c.state.db_here()->lock();
  // Only the main place is tested here; a mirror is reached through sync_place_test.
  PlaceConfig g = gh_load_config(*l);
  g.token = workspace_token(c.state, g);
  if (auto why = not_connected(g)) throw UserError(*why);
  auto b = sync::backend(g);
  std::string msg = b->test();
  gh_save_config(*l, b->config());
  return msg;
})};

// load_here has released the database before the login is asked for, so a slow answer doesn't
// block other commands.
const dispatch::Register r_gh_whoami{
    place_cmd("gh_whoami", {}, [](dispatch::Call& c) -> Json { return whoami_of(c.state, load_here(c.state)); })};

}  // namespace

}  // namespace db
