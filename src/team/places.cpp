// Finding a team's workspace, place and branches, and whether anyone else is in the team.
#include "team/places.hpp"

#include "github/gh.hpp"
#include "places/places.hpp"
#include "places/tokens.hpp"
#include "relay/relay_client.hpp"
#include "store/workspace_call.hpp"
#include "util/ascii.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"
#include "versions/files_form.hpp"

namespace db::team {

// Connects team operations to the current workspace and its sync place, and settles branch names
// and who counts as the same person. client_for reads the configuration, adds the token, checks it
// and only then connects. alone asks the place who has access and answers false whenever it can't
// tell.
std::string current_ws(kelvra::AppState& state) {
  try {
    std::string main = *state.main_ws.lock();
    return state.here_ws_given(main);
  } catch (const kelvra::UserError&) {
    return "";
  }
}

std::pair<PlaceConfig, std::shared_ptr<sync::SyncBackend>> client_for(kelvra::AppState& state) {
  PlaceConfig cfg = with_db(state.db_here(), [](DbInner& d) { return gh_load_config(d); });
  cfg.token = workspace_token(state, cfg);
  if (auto lacks = not_connected(cfg)) throw kelvra::UserError(*lacks);
  auto client = sync::backend(PlaceConfig(cfg));
  client->connect();
  // The configuration is read back from the client after connecting, so callers work with the one
  // the client holds.
  return {PlaceConfig(client->config()), client};
}

std::string branch_for(const std::string& login, const std::string& shared) {
  std::string b = slugify(login);
  for (char& ch : b)
    if (ch == '_') ch = '-';
  if (b.empty()) b = "me";
  // Checked last, so the fallback is covered too: a shared branch called "me" gives "me-copy".
  if (b == shared) b += "-copy";
  return b;
}

std::string shared_of(const PlaceConfig& c) {
  std::string b = kelvra::trimmed(c.base);
  return b.empty() ? "main" : b;
}

bool same_login(const std::string& a, const std::string& b) { return kelvra::ascii_ieq(a, b); }

bool alone(const PlaceConfig& c, const std::string& me) {
  try {
    if (c.is_relay()) {
      Relay r{PlaceConfig(c)};
      kelvra::Json access = r.get("/v1/access");
      if (!access.is_object() || !access.contains("people") || !access["people"].is_array()) return false;
      for (const auto& p : access["people"]) {
        // Entries without a readable name are skipped, and the first login other than me settles
        // the answer as false.
        if (!p.is_object() || !p.contains("name") || !p["name"].is_string()) continue;
        if (!same_login(p["name"].get<std::string>(), me)) return false;
      }
      return true;
    }
    Gh g{PlaceConfig(c)};
    auto people = g.collaborators();
    if (!people) return false;
    for (const auto& p : *people)
      if (!same_login(p.login, me)) return false;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace db::team
