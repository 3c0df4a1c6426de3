// The three review settings of a place: who checks risky changes, automatic merging, a branch per change.
#include <functional>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "places/place_commands.hpp"
#include "store/workspace_call.hpp"

namespace db {

using kelvra::Json;

namespace {

// Three Sync commands change one setting apiece and answer with the config as gh_get_config gives
// it. All go through set_field, which loads, changes and saves the config inside one with_db call,
// and reads the answer only after that call has ended.
Json set_field(kelvra::AppState& state, const std::function<void(PlaceConfig&)>& set) {
  with_db(state.db_here(), [&](DbInner& db) {
    PlaceConfig c = gh_load_config(db);
    set(c);
    gh_save_config(db, c);
  });
  return gh_get_config(state);
}

const dispatch::Register r_gh_set_review_mode{{.name = "gh_set_review_mode",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("mode")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // Anything but the exact text "team" is stored as "solo": "Team" is not refused, it becomes
      // "solo".
      const bool team = c.args.get<std::string>("mode") == "team";
      return set_field(c.state, [&](PlaceConfig& g) { g.review_mode = team ? "team" : "solo"; });
    }}};

// A switch of the place: the command's "on" argument, set through `set`.
dispatch::Command switch_command(const char* name, void (*set)(PlaceConfig&, bool)) {
  return {.name = name,
      .kind = dispatch::Kind::Sync,
      .params = {dispatch::arg<bool>("on")},
      .inject = dispatch::kWindow | dispatch::kState,
      .label = true,
      .body = [set](dispatch::Call& c) -> Json {
        // set is a plain function pointer captured by copy, because the body runs after
        // switch_command has returned.
        const bool on = c.args.get<bool>("on");
        return set_field(c.state, [&](PlaceConfig& g) { set(g, on); });
      }};
}

// The stored flag is the opposite of the switch: on = true writes no_auto_merge = false, which
// lets gh_send_for_review merge low-risk reviews.
const dispatch::Register r_gh_set_auto_merge{
    switch_command("gh_set_auto_merge", [](PlaceConfig& g, bool on) { g.no_auto_merge = !on; })};
const dispatch::Register r_gh_set_per_change{
    switch_command("gh_set_per_change", [](PlaceConfig& g, bool on) { g.per_change_branches = on; })};

}  // namespace

}  // namespace db
