// The shared steps of the sync commands.
#include "sync/place_steps.hpp"

#include "places/tokens.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"

namespace db {

// Settles what the sync commands start from: the branch name, the shown workspace's id and the
// place's token.
std::string trimmed_or_main(const std::string& s) {
  std::string t = kelvra::trim_ws(s);
  return t.empty() ? "main" : t;
}

// Blank gives "main", but " dev " keeps its spaces, unlike in trimmed_or_main.
std::string stored_or_main(const std::string& s) { return kelvra::trim_ws(s).empty() ? "main" : s; }

std::string shown_workspace(kelvra::AppState& state) {
  try {
    auto s = state.store.lock();
    return state.here_ws_given(s->current);
  } catch (const kelvra::UserError&) {
    return "";
  }
}

PlaceConfig with_token(kelvra::AppState& state, PlaceConfig c) {
  c.token = workspace_token(state, c);
  return c;
}

}  // namespace db
