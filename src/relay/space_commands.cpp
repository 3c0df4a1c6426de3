// Who may reach the workspace's relay space: link codes, the access list, removing a computer, recent activity.
#include "dispatch/command.hpp"
#include "places/places.hpp"
#include "places/tokens.hpp"
#include "relay/relay_client.hpp"
#include "store/app_state.hpp"
#include "util/unicode.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// The calling window's relay place (primary, else mirror) with its key.
std::unique_ptr<Relay> server_place(kelvra::AppState& state) {
  // The inner block drops the database lock once the settings are read, so it isn't held while the
  // returned Relay talks to the server.
  PlaceConfig stored;
  {
    auto l = state.db_here()->lock();
    stored = gh_load_config(*l);
  }
  std::optional<PlaceConfig> chosen;
  // The primary place wins when it is a relay with an address. One whose address is only spaces
  // counts as unset, and the mirror is tried under the same conditions.
  if (stored.is_relay() && !kelvra::trim_ws(stored.url).empty()) {
    chosen = stored;
  } else if (auto m = mirror_config(stored); m && m->is_relay() && !kelvra::trim_ws(m->url).empty()) {
    chosen = std::move(m);
  }
  if (!chosen) throw UserError("This workspace isn't kept on your own server.");
  // The key is filled in before not_connected looks at the config, so that check sees the place as
  // it will be used.
  chosen->token = workspace_token(state, *chosen);
  if (auto why = not_connected(*chosen)) throw UserError(*why);
  return std::make_unique<Relay>(std::move(*chosen));
}

// Gives the five commands below the same kind, injected values and label flag, so each
// registration states only its name, parameters and body.
dispatch::Command space_cmd(std::string name, std::vector<dispatch::Param> params, dispatch::Body body) {
  return dispatch::Command{std::move(name), dispatch::Kind::Sync, std::move(params),
      dispatch::kWindow | dispatch::kState, true, std::move(body)};
}

const dispatch::Register r_code{
    space_cmd("sync_server_code", {dispatch::arg<std::string>("name")}, [](dispatch::Call& c) -> Json {
      // Trimmed first, so a name of only spaces is refused before any settings are read or a
      // request is made.
      std::string name = kelvra::trim_ws(c.args.get<std::string>("name"));
      if (name.empty()) throw UserError("Say which computer it's for.");
      return server_place(c.state)->new_code(name);
    })};

const dispatch::Register r_cancel{
    space_cmd("sync_server_cancel_code", {dispatch::arg<std::string>("name")}, [](dispatch::Call& c) -> Json {
      // The server's reply is dropped and the page gets null; a failure reaches it as the thrown
      // error.
      server_place(c.state)->cancel_code(c.args.get<std::string>("name"));
      return nullptr;
    })};

const dispatch::Register r_access{space_cmd(
    "sync_server_access", {}, [](dispatch::Call& c) -> Json { return server_place(c.state)->get("/v1/access"); })};

const dispatch::Register r_remove{
    space_cmd("sync_server_remove", {dispatch::arg<std::string>("name")}, [](dispatch::Call& c) -> Json {
      server_place(c.state)->remove(c.args.get<std::string>("name"));
      return nullptr;
    })};

const dispatch::Register r_activity{
    space_cmd("sync_server_activity", {dispatch::opt<uint32_t>("limit")}, [](dispatch::Call& c) -> Json {
      // Without a limit the command asks for 200 entries. The value is an unsigned number, so it
      // needs no escaping in the query, and 0 is passed on as it is.
      uint32_t limit = c.args.get_or<uint32_t>("limit", 200);
      return server_place(c.state)->get("/v1/activity?limit=" + std::to_string(limit));
    })};

}  // namespace

}  // namespace db
