// Finding workspace back-ups among the repositories a token can see, and the command that offers them.
#include <algorithm>
#include <thread>

#include "dispatch/command.hpp"
#include "github/gh.hpp"
#include "places/places_here.hpp"
#include "places/tokens.hpp"
#include "store/app_state.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Returns a reference into j, or to one shared null when j is not an object or lacks the key.
// Lookups can therefore be chained without checks, but j has to outlive the result.
const Json& child(const Json& j, const char* key) {
  static const Json none;
  if (!j.is_object()) return none;
  auto it = j.find(key);
  return it == j.end() ? none : *it;
}

std::string text_at(const Json& j, const char* key) {
  const Json& v = child(j, key);
  return v.is_string() ? v.get<std::string>() : "";
}

struct Candidate {
  std::string owner, repo, branch, pushed_at;
};

constexpr size_t kLanes = 8;

// Entries that are not strings are passed over, so an odd topics list gives false instead of an
// exception.
bool holds_topic(const Json& repo) {
  const Json& t = child(repo, "topics");
  if (!t.is_array()) return false;
  return std::any_of(
      t.begin(), t.end(), [](const Json& e) { return e.is_string() && e.get<std::string>() == "kelvra-backup"; });
}

// The size test comes first because size() - tail.size() would wrap around for a name shorter than
// the tail.
bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Works in three steps: list the repositories, pick the likely ones, then read the manifest of
// each pick in parallel. A failed listing throws, while a single repository that can't be read is
// merely left out.
std::vector<gh::FoundBackup> Gh::find_backups() {
  std::string me;
  try {
    // Lower case on both sides, since GitHub treats logins as case-insensitive. If the login can't
    // be read, me stays empty and no result is marked as shared.
    me = kelvra::lower_text(login());
  } catch (const UserError&) {
    me.clear();
  }

  std::vector<Json> repos;
  for (int page = 1; page <= 3; ++page) {
    gh::Reply r = get("/user/repos?affiliation=owner,collaborator,organization_member&sort=pushed&per_page=100&page=" +
                      std::to_string(page));
    if (r.status != 200)
      throw UserError("Couldn't list your repositories on GitHub (" + std::to_string(r.status) + ").");
    Json j = gh::parse(r.text);
    size_t got = j.is_array() ? j.size() : 0;
    for (size_t i = 0; i < got; ++i) repos.push_back(std::move(j[i]));
    // A short page is the last one. With 240 repositories the pages hold 100, 100 and 40; with
    // exactly 100, the second page comes back empty and ends the loop. Three pages cap the search
    // at 300.
    if (got != 100) break;
  }

  std::vector<Candidate> cands;
  for (size_t pos = 0; pos < repos.size(); ++pos) {
    const Json& r = repos[pos];
    const Json& owner = child(child(r, "owner"), "login");
    const Json& name = child(r, "name");
    if (!owner.is_string() || !name.is_string()) continue;
    std::string n = name.get<std::string>();
    // The list is sorted by latest push, so positions 0 to 39 are tried whatever they are called.
    // From position 40 on, a repository needs the topic or a name ending in "-data" to be worth a
    // request.
    if (pos >= 40 && !holds_topic(r) && !ends_with(n, "-data")) continue;
    std::string branch = child(r, "default_branch").is_string() ? text_at(r, "default_branch") : "main";
    cands.push_back({owner.get<std::string>(), n, branch, text_at(r, "pushed_at")});
  }

  // One result list per lane: each thread appends only to found[k], so no lock is needed.
  std::vector<std::vector<gh::FoundBackup>> found(kLanes);
  {
    // The jthreads join when this block closes, so found is complete before it is read below. It
    // and cands are captured by reference and must outlive the lanes.
    std::vector<std::jthread> lanes;
    for (size_t k = 0; k < kLanes; ++k)
      lanes.emplace_back([&, k] {
        try {
          // Lanes stride through the candidates: with 20 of them, lane 3 takes 3, 11 and 19.
          for (size_t i = k; i < cands.size(); i += kLanes) {
            const Candidate& c = cands[i];
            try {
              gh::Reply r = get("/repos/" + http::segment(c.owner) + "/" + http::segment(c.repo) +
                                "/contents/kelvra/kelvra.json?ref=" + gh::ref_seg(c.branch));
              if (r.status != 200) continue;
              Json reply = gh::parse(r.text);
              const Json& content = child(reply, "content");
              if (!content.is_string()) continue;
              Json m = gh::parse(kelvra::lossy_utf8(gh::unbase64(content.get<std::string>())));
              // The path alone proves nothing; the manifest must also name its format as "kelvra".
              if (!child(m, "format").is_string() || text_at(m, "format") != "kelvra") continue;
              gh::FoundBackup f;
              f.owner = c.owner;
              f.repo = c.repo;
              f.branch = c.branch;
              f.pushed_at = c.pushed_at;
              f.workspace = kelvra::trim_ws(text_at(m, "workspace"));
              f.business = kelvra::trim_ws(text_at(child(m, "business"), "name"));
              const Json& tables = child(m, "tables");
              f.tables = tables.is_array() ? tables.size() : 0;
              found[k].push_back(std::move(f));
            } catch (const UserError&) {
              // Not readable, or not a back-up of ours: left out.
            }
          }
        } catch (...) {
          // A lane that fails contributes nothing; the others still count.
        }
      });
  }

  std::vector<gh::FoundBackup> out;
  for (auto& lane : found)
    for (auto& f : lane) out.push_back(std::move(f));
  for (auto& f : out) f.shared = !me.empty() && kelvra::lower_text(f.owner) != me;
  // Joining the lanes leaves the order interleaved (0, 8, 16, 1, ...), so the newest push is put
  // first again. GitHub's timestamps are fixed-width UTC text, which sorts by time as plain
  // strings; an empty one goes last.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pushed_at > b.pushed_at; });
  return out;
}

namespace {

const dispatch::Register r_gh_find_backups{{.name = "gh_find_backups",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::opt<std::string>("tokenId")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // Only the token is filled in: the search spans the whole account and never calls target(),
      // which would insist on an owner and a repository.
      PlaceConfig only_token;
      {
        // The store is locked just long enough to copy the secret, and not during the many network
        // requests that follow.
        auto s = c.state.store.lock();
        auto t = resolve_token_for(*s, c.args.opt<std::string>("tokenId"), "github");
        if (!t) throw kelvra::UserError("Sign in to GitHub first.");
        only_token.token = t->secret;
      }
      Gh g(only_token);
      auto found = g.find_backups();
      auto kept = kept_repos(places_here(c.state, true));
      Json out = Json::array();
      for (const auto& f : found) {
        Json j = f;
        auto here = kept_here(kept, f.owner, f.repo);
        // "here" is always present, as null when kept_here finds no match.
        j["here"] = here ? Json(*here) : Json(nullptr);
        out.push_back(std::move(j));
      }
      return out;
    }}};

}  // namespace

}  // namespace db
