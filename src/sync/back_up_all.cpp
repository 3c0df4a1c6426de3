// gh_push_all: every workspace of the account in turn on the main window, backed up to its places, one row per place.
#include <optional>
#include <string>
#include <vector>

#include "db/db_inner.hpp"
#include "db/here.hpp"
#include "dispatch/command.hpp"
#include "places/places.hpp"
#include "places/push_places.hpp"
#include "store/app_state.hpp"
#include "sync/back_up.hpp"
#include "sync/place_steps.hpp"
#include "sync/records.hpp"
#include "team/hooks.hpp"
#include "team/team.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"
#include "versions/files_form.hpp"

namespace db {

using kelvra::AppState;
using kelvra::Json;
using kelvra::UserError;

// Backs up the account's workspaces one after another on the main window and collects the result
// rows. PushAll::run copies the list, parks the workspace shown at the start, opens each one in
// turn and hands it to back_up_main, then switches back. A workspace that cannot be opened gets a
// failed row and the run goes on. The rows gather in rows_, which run moves out at the end, so one
// PushAll serves one run.
template <class V>
void fields(V& v, WorkspaceBackup& r) {
  v.req("workspace", r.workspace);
  v.req("place", r.place);
  v.req("repo", r.repo);
  v.req("status", r.status);
  v.req("detail", r.detail);
}
KELVRA_JSON_WRITER(WorkspaceBackup)

namespace {

// The main window's workspace at the start is bound to this label for the
// run, so moving away parks its open database (undo history and all) instead
// of closing it, and the last switch takes it back whole.
constexpr const char* kParkLabel =
    "\x1f"
    "backing up every workspace";

std::string repo_text(const PlaceConfig& p) {
  return p.is_relay() ? "your server (" + kelvra::trim_ws(p.url) + ")" : kelvra::trim_ws(p.repo);
}

// Finds a place by its label, since results carry only that; the first match wins and an unknown
// label gives an empty text.
std::string repo_text_of(const std::vector<PlaceConfig>& places, const std::string& label) {
  for (const auto& p : places)
    if (kind_label(p) == label) return repo_text(p);
  return "";
}

class PushAll {
 public:
  PushAll(AppState& state, std::string message) : state_(state), message_(std::move(message)) {}

  std::vector<WorkspaceBackup> run() {
    std::vector<kelvra::WorkspaceRef> list;
    std::string noted;
    {
      // The list is copied so that the store's lock is free again before workspaces are opened and
      // pushed.
      auto s = state_.store.lock();
      list = s->workspaces;
      noted = state_.here_ws_given(s->current);
    }
    std::optional<std::string> noted_file;
    for (const auto& w : list)
      if (w.id == noted) noted_file = w.file;

    state_.window_map.lock()->emplace(kParkLabel, noted);
    // Its destructor removes the label on every way out, exceptions included. On a normal return
    // that comes after the switch back, which still needs the parked database.
    struct Unpark {
      AppState& s;
      ~Unpark() { s.forget_window(kParkLabel); }
    } unpark{state_};

    std::string in_main = noted;
    bool switched = false;
    for (const auto& w : list) {
      // in_main moves on only after a successful open. With A shown and A, B, C listed, A needs no
      // switch; if B fails to open, in_main stays A and C is opened next.
      if (w.id != in_main) {
        // Set before the attempt, so even a failed open leads to the switch back below.
        switched = true;
        try {
          state_.open_workspace(w.file);
          in_main = w.id;
        } catch (const UserError& e) {
          rows_.push_back({w.name, "", "", "failed", std::string("couldn't open: ") + e.what()});
          continue;
        }
      }
      back_up_main(w.name);
    }

    if (switched && noted_file) {
      try {
        state_.open_workspace(*noted_file);
      } catch (const UserError&) {
      }
      // The noted id is made current again and saved even if reopening failed. A UserError here is
      // dropped, so the rows still reach the caller.
      const auto app_json = state_.store_path();
      try {
        auto s = state_.store.lock();
        s->current = noted;
        (void)s->save(app_json);
      } catch (const UserError&) {
      }
    }
    return std::move(rows_);
  }

 private:
  void back_up_main(const std::string& name) {
    PlaceConfig cfg;
    bool has_data = false, team = false;
    {
      // The lock lives only in this block; later steps take it again for themselves.
      auto l = state_.db_here()->lock();
      cfg = gh_load_config(*l);
      has_data = l->has_data();
    }
    std::vector<PlaceConfig> places;
    if (place_set_up(cfg)) places.push_back(cfg);
    if (auto m = mirror_config(cfg); m && place_set_up(*m)) places.push_back(std::move(*m));
    const std::string label = kind_label(cfg);
    const std::string primary_repo = place_set_up(cfg) ? repo_text(cfg) : "";
    // Tested before the tables, so a workspace with neither a place nor data is reported as not
    // kept anywhere.
    if (places.empty()) return rows_.push_back({name, label, "", "skipped", "not kept anywhere yet"});
    if (!has_data) return rows_.push_back({name, label, primary_repo, "skipped", "no tables to back up"});

    team = team_on(*state_.db_here()->lock());
    if (!team && team::place_is_teams(state_)) {
      try {
        team::adopt(state_);
        team = true;
      } catch (const UserError&) {
        // Backed up the ordinary way.
      }
    }
    if (team) {
      try {
        // When team_back_up throws, no row has been added for this workspace yet, so the catch
        // adds exactly one.
        for (const auto& r : team::team_back_up(message_, state_))
          rows_.push_back({name, r.place, repo_text_of(places, r.place), r.ok ? "ok" : "failed", r.detail});
      } catch (const UserError& e) {
        rows_.push_back({name, label, primary_repo, "failed", e.what()});
      }
      return;
    }

    std::vector<sync::RepoFile> files;
    {
      auto l = state_.db_here()->lock();
      try {
        // Every standard exception is caught here, not just UserError, so one workspace whose
        // files cannot be built does not end the run.
        files = workspace_to_files_only(*l, cfg.only_tables);
      } catch (const std::exception& e) {
        return rows_.push_back({name, label, primary_repo, "failed", e.what()});
      }
    }

    std::vector<PreparedPlace> jobs;
    std::vector<bool> unready;
    for (const auto& p : places) {
      // unready and jobs grow together, and the loop over outcomes reads unready by the same
      // index. This relies on push_everywhere answering in the order of its jobs.
      PlaceConfig job = with_token(state_, p);
      // A place that is not set up is skipped, whatever its sentence says.
      unready.push_back(not_connected(job).has_value());
      jobs.push_back({std::move(job), kind_label(p) != label});
    }
    auto outcomes = push_everywhere(std::move(jobs), files, message_);

    PlaceConfig folded = cfg;
    std::vector<PlaceResult> batch;
    for (size_t i = 0; i < outcomes.size(); ++i) {
      const auto& o = outcomes[i];
      if (o.learned) apply_learned(folded, *o.learned, o.mirror);
      // A failed result counts as "skipped" when its place was not connected beforehand, and as
      // "failed" when it was ready but the push went wrong.
      const char* status = o.result.ok ? "ok" : unready[i] ? "skipped" : "failed";
      rows_.push_back({name, o.result.place, repo_text_of(places, o.result.place), status, o.result.detail});
      batch.push_back(o.result);
    }
    // Taken only after the push, then held for both writes.
    auto l = state_.db_here()->lock();
    gh_save_config(*l, folded);
    sync_log_record(*l, batch);
  }

  AppState& state_;
  std::string message_;
  std::vector<WorkspaceBackup> rows_;
};

const dispatch::Register r_gh_push_all{{.name = "gh_push_all",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::opt<std::string>("message")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // Always the main window's database, whichever window asked.
      HereGuard main_window(std::nullopt);
      return Json(PushAll(c.state, message_or(c.args.opt<std::string>("message"), kDefaultMessage)).run());
    }}};

}  // namespace

}  // namespace db
