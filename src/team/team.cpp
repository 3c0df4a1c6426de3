// What back-ups and pulls ask of team mode: the team back-up, adopting a team's place, the team steps of a pull.
#include "team/team.hpp"

#include "db/db_inner.hpp"
#include "places/place_config.hpp"
#include "places/places.hpp"
#include "places/push_places.hpp"
#include "places/tokens.hpp"
#include "store/app_state.hpp"
#include "store/workspace_call.hpp"
#include "team/base_marks.hpp"
#include "team/cycle.hpp"
#include "team/places.hpp"
#include "team/team_state.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"
#include "versions/files_form.hpp"

namespace db {
namespace team {

namespace {

// Puts sep between parts, not after the last one; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

}  // namespace

// Starts from a failed result whose detail is `error`. Only the "nothing", "waiting" and
// "everyone" outcomes turn ok on, so a held, unconfirmed or look-only cycle counts as a failure
// and team_back_up logs it.
PlaceResult result_of_cycle(const std::string& kind, int64_t at, const TeamSync* s, const std::string& error) {
  PlaceResult r{kind, false, error, at};
  if (!s) return r;
  if (s->sent == "held") {
    const size_t n = s->clashes.size();
    r.detail =
        "Settle the " + std::to_string(n) + (n == 1 ? " clash" : " clashes") + " first — then it goes to everyone.";
  } else if (s->sent == "nothing") {
    r.ok = true;
    r.detail = "Nothing new — everyone has what you have.";
  } else if (s->sent == "waiting") {
    r.ok = true;
    r.detail = "Sent for somebody to look at: " + joined(s->reasons, "; ");
  } else if (s->sent == "confirm") {
    r.detail = "Waiting for you to say yes: " + joined(s->reasons, "; ");
  } else if (s->sent == "everyone") {
    r.ok = true;
    // For this outcome detail is the bare commit, not a sentence for the user.
    r.detail = s->commit;
  } else if (s->sent == "look-only") {
    r.detail = "You can look at this workspace but not change it.";
  } else {
    // An outcome not named above is shown as its raw text and stays not ok.
    r.detail = s->sent;
  }
  return r;
}

// False also covers "could not tell": an exception while connecting or reading ends here as false,
// so it does not prove that the place holds no team.
bool place_is_teams(kelvra::AppState& state) {
  try {
    auto [cfg, client] = client_for(state);
    if (!place_set_up(cfg)) return false;
    auto m = client->read_manifest(shared_of(cfg));
    return m && manifest_says_team(*m);
  } catch (const std::exception&) {
    return false;
  }
}

void adopt(kelvra::AppState& state) {
  auto [cfg, client] = client_for(state);
  // The login is asked for before anything is written, so a throw here leaves the workspace as it
  // was.
  const std::string login = client->login();
  with_db(state.db_here(), [&](DbInner& d) { join_team_quietly(d, login); });
}

// The team's own result is always out[0], and a mirror's result can only follow it. The logging
// below relies on that order.
std::vector<PlaceResult> team_back_up(const std::string&, kelvra::AppState& state) {
  const int64_t at = now_secs();
  PlaceConfig cfg = with_db(state.db_here(), [](DbInner& d) { return gh_load_config(d); });
  std::vector<PlaceResult> out;
  try {
    TeamSync s = team_cycle(state, "send");
    out.push_back(result_of_cycle(kind_label(cfg), at, &s, ""));
  } catch (const kelvra::UserError& e) {
    // Only a UserError becomes a result. Any other exception leaves the function before the mirror
    // is tried.
    out.push_back(result_of_cycle(kind_label(cfg), at, nullptr, e.what()));
  }
  // The mirror is pushed to even when the team cycle failed; a blank url or repo skips it.
  if (auto mirror = mirror_config(cfg)) {
    const std::string target = kelvra::trimmed(mirror->is_relay() ? mirror->url : mirror->repo);
    if (!target.empty()) {
      mirror->token = workspace_token(state, *mirror);
      auto files = with_db(state.db_here(), [&](DbInner& d) { return workspace_to_files_only(d, cfg.only_tables); });
      out.push_back(push_prepared(*mirror, files, "Kelvra update").first);
    }
  }
  std::vector<PlaceResult> logged;
  // A successful team result is left out, while a failed one and the mirror's result, good or bad,
  // are kept. Team ok with a mirror logs one entry; team ok without a mirror logs nothing.
  for (size_t i = 0; i < out.size(); ++i)
    if (i > 0 || !out[0].ok) logged.push_back(out[i]);
  if (!logged.empty()) with_db(state.db_here(), [&](DbInner& d) { sync_log_record(d, logged); });
  return out;
}

bool manifest_says_team(const std::string& manifest) {
  try {
    kelvra::Json j = kelvra::Json::parse(manifest);
    if (!j.is_object()) return false;
    auto it = j.find("team");
    // The type is checked before get, so "team": 1 or "team": "true" counts as no team.
    return it != j.end() && it->is_boolean() && it->get<bool>();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace team

void join_team_quietly(DbInner& db, const std::string& login) {
  PlaceConfig c = gh_load_config(db);
  // Read before branch and base are overwritten, because the shared name is worked out from this
  // same configuration.
  const std::string shared = team::shared_of(c);
  c.branch = team::branch_for(login, shared);
  c.base = shared;
  // A review mode that is already chosen is kept.
  if (kelvra::trimmed(c.review_mode).empty()) c.review_mode = "team";
  gh_save_config(db, c);
  forget_team_base(db);
  // Read, changed and written back, so the stored interval, names and clashes survive the switch.
  TeamState st = team_state(db);
  st.on = true;
  st.me = login;
  save_team_state(db, st);
}

}  // namespace db
