// Reading the places of every workspace: kept repositories, spaces in use, and the servers other workspaces know.
#include "places/places_here.hpp"

#include "dispatch/command.hpp"
#include "places/places.hpp"
#include "store/app_state.hpp"
#include "util/unicode.hpp"

namespace db {

using kelvra::Json;

namespace {

// Gathers the sync places of all workspaces and answers which workspace keeps a repository or uses
// a server space. listing copies the workspace list under the store lock and releases it before
// any database is read. places_here then loads the calling window's workspace from its open
// database and the others through read_other, leaving out those it can't read, so finding no match
// does not prove there is none. kept_here searches a list built beforehand by kept_repos, while
// the two workspace_using functions read the databases again on each call.
std::string lower_ascii(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

std::string url_key(const std::string& url) {
  std::string u = kelvra::trim_ws(url);
  while (!u.empty() && u.back() == '/') u.pop_back();
  return lower_ascii(u);
}

std::string address(const PlaceConfig& c) { return c.is_relay() ? c.url : c.repo; }

struct Listing {
  std::vector<kelvra::WorkspaceRef> workspaces;
  std::string here;
  bool ok = false;
};

Listing listing(kelvra::AppState& state) {
  Listing l;
  try {
    auto s = state.store.lock();
    l.workspaces = s->workspaces;
    l.here = state.here_ws_given(s->current);
    // Set last, so a throw part-way leaves it false and callers can tell a failed listing from an
    // account without workspaces.
    l.ok = true;
  } catch (const kelvra::UserError&) {
  }
  return l;
}

std::optional<PlaceConfig> read_other(
    kelvra::AppState& state, const kelvra::WorkspaceRef& w, const std::filesystem::path& folder) {
  std::filesystem::path file = w.file;
  // A relative file name is taken from the data folder, not from the process's working directory.
  if (file.is_relative()) file = folder / file;
  try {
    auto rc = state.read_conn(w.id, file);
    if (!rc) return std::nullopt;
    auto r = rc->conn().query("SELECT v FROM __kv WHERE k = 'gh_config'");
    if (r.rows() != 1 || r.is_null(0, 0)) return std::nullopt;
    // Unreadable text throws here and gives nothing, unlike gh_load_config, which gives a default
    // place.
    return parse_gh_config(r.text(0, 0));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<WorkspacePlace> places_here(kelvra::AppState& state, bool include_here) {
  std::vector<WorkspacePlace> out;
  Listing l = listing(state);
  if (!l.ok) return out;
  auto folder = state.data_dir();
  for (const auto& w : l.workspaces) {
    std::optional<PlaceConfig> c;
    bool here = w.id == l.here;
    if (here) {
      if (!include_here) continue;
      try {
        // The lock ends with this try block, so it is not held while the next workspaces are read.
        auto lock = state.db_here()->lock();
        c = gh_load_config(*lock);
      } catch (const kelvra::UserError&) {
        continue;
      }
    } else {
      c = read_other(state, w, folder);
      if (!c) continue;
    }
    std::vector<PlaceConfig> candidates;
    // Copied, not moved, because mirror_config still reads the original on the next line.
    candidates.push_back(*c);
    if (auto m = mirror_config(*c)) candidates.push_back(std::move(*m));
    // Each candidate is tested by itself, so a mirror is listed even when its primary has no
    // address.
    for (auto& k : candidates)
      if (!kelvra::trim_ws(address(k)).empty()) out.push_back({std::move(k), w.name, here});
  }
  return out;
}

std::vector<KeptRepo> kept_repos(const std::vector<WorkspacePlace>& places) {
  std::vector<KeptRepo> out;
  for (const auto& p : places)
    if (!p.config.is_relay())
      out.push_back({kelvra::lower_text(kelvra::trim_ws(p.config.owner)),
          kelvra::lower_text(kelvra::trim_ws(p.config.repo)), p.workspace});
  return out;
}

std::optional<std::string> kept_here(
    const std::vector<KeptRepo>& list, const std::string& owner, const std::string& repo) {
  std::string o = kelvra::lower_text(kelvra::trim_ws(owner)), r = kelvra::lower_text(kelvra::trim_ws(repo));
  // An owner missing on either side matches any owner: "notes" alone finds team/notes. The list is
  // already trimmed and lowercased by kept_repos, and its first match wins.
  for (const auto& k : list)
    if (k.repo == r && (o.empty() || k.owner.empty() || k.owner == o)) return k.workspace;
  return std::nullopt;
}

std::optional<std::string> workspace_using_repo(
    kelvra::AppState& state, const std::string& repo, const std::string& branch) {
  Listing l = listing(state);
  if (!l.ok) return std::nullopt;
  auto folder = state.data_dir();
  std::string r = kelvra::lower_text(kelvra::trim_ws(repo)), b = kelvra::lower_text(kelvra::trim_ws(branch));
  for (const auto& w : l.workspaces) {
    if (w.id == l.here) continue;
    auto c = read_other(state, w, folder);
    if (!c) continue;
    std::string cb = kelvra::lower_text(kelvra::trim_ws(c->branch));
    // A blank stored branch means "main", as in mirror_config, so a workspace that never named one
    // is found when asked about main.
    if (cb.empty()) cb = "main";
    if (kelvra::lower_text(kelvra::trim_ws(c->repo)) == r && cb == b) return w.name;
  }
  return std::nullopt;
}

std::optional<std::string> workspace_using_space(
    kelvra::AppState& state, const std::string& url, const std::string& space) {
  std::string s = lower_ascii(kelvra::trim_ws(space));
  // Without this, a blank space would match a relay place whose own space is still blank.
  if (s.empty()) return std::nullopt;
  for (const auto& p : places_here(state, false))
    if (!p.here && p.config.is_relay() && url_key(p.config.url) == url_key(url) &&
        lower_ascii(kelvra::trim_ws(p.config.repo)) == s)
      return p.workspace;
  return std::nullopt;
}

namespace {

const dispatch::Register r_sync_known_servers{{.name = "sync_known_servers",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      Json out = Json::array();
      std::vector<std::string> seen;
      for (const auto& p : places_here(c.state, true)) {
        // Places without a token id are dropped before their address is noted as seen, so they
        // don't hide a later workspace that has one for the same server. The first such workspace
        // in store order supplies the entry.
        if (p.here || !p.config.is_relay() || !p.config.token_id) continue;
        std::string key = url_key(p.config.url);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        out.push_back(Json{{"url", p.config.url}, {"token_id", *p.config.token_id}, {"workspace", p.workspace}});
      }
      return out;
    }}};

}  // namespace

}  // namespace db
