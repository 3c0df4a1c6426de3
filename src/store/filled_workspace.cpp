// Making a workspace whose listing waits for its tables.
#include "store/filled_workspace.hpp"

#include <optional>

#include "db/db_inner.hpp"
#include "db/here.hpp"
#include "store/unfinished.hpp"
#include "store/workspace_call.hpp"
#include "store/workspace_cmds.hpp"
#include "util/error.hpp"

namespace db {

namespace {

void save_store(kelvra::AppState& state) {
  try {
    auto s = state.store.lock();
    s->save(state.data_dir() / "app.json");
  } catch (const kelvra::UserError&) {
  }
}

}  // namespace

void make_filled_workspace(kelvra::AppState& state,
    const std::function<std::string(const std::vector<kelvra::WorkspaceRef>&)>& name_for,
    const std::function<void(DbInner&)>& fill) {
  const bool main = state.here_is_main();
  std::string id, file;
  uint64_t seq_before = 0;
  std::optional<kelvra::MakingMark> making;
  {
    auto s = state.store.lock();
    const std::string name = name_for(s->workspaces);
    const auto folder = state.data_dir();
    seq_before = s->seq;
    // An id whose file and log do not exist yet, so nothing old is opened.
    std::tie(id, file) = next_workspace_id(*s, folder);
    // Until it is listed, its files are a killed making's to sweep at the next start.
    making.emplace(folder, id);
    // In memory only: saved once its tables are in.
    s->workspaces.push_back({id, name, file});
  }
  try {
    if (!main) {
      const Label& label = here();
      state.set_window_ws(label ? *label : std::string("main"), id);
    } else {
      state.open_workspace(file);
      state.store.lock()->current = id;
    }
  } catch (const std::exception&) {
    // As when a workspace is created: an entry that never opened is taken back.
    try {
      auto s = state.store.lock();
      std::erase_if(s->workspaces, [&](const kelvra::WorkspaceRef& w) { return w.id == id; });
      if (s->seq >= seq_before) s->seq = seq_before;
    } catch (const kelvra::UserError&) {
    }
    throw;
  }
  try {
    with_db(state.db_here(), [&](DbInner& db) { fill(db); });
  } catch (...) {
    save_store(state);
    making->done();
    throw;
  }
  save_store(state);
  making->done();
}

}  // namespace db
