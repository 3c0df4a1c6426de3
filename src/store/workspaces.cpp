// Listing, creating, renaming, switching, deleting and opening workspaces, and their commands.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "db/folders.hpp"
#include "db/here.hpp"
#include "dispatch/command.hpp"
#include "store/file_registry.hpp"
#include "store/workspace_call.hpp"
#include "store/workspace_cmds.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"
#include "util/user_path.hpp"
#include "util/utf8.hpp"

namespace fs = std::filesystem;

namespace kelvra {

void report_open_failure(AppState& state) {
  if (auto why = state.take_open_failure()) throw UserError(*why);
}

}  // namespace kelvra

namespace db {

using kelvra::AppState;
using kelvra::Json;
using kelvra::UserError;

template <class V>
void fields(V& v, WorkspaceInfo& w) {
  v.req("id", w.id);
  v.req("name", w.name);
  v.req("current", w.current);
}
KELVRA_JSON_WRITER(WorkspaceInfo)

namespace {

// The link itself is looked at, not its target, so a dangling link still counts as a taken name.
// An entry that can't be examined counts as absent.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// "ws12.duckdb" becomes "ws12.duckdb.wal". This fits only names ending in .duckdb, which both
// callers pass; the path comes by value, so the caller's stays unchanged.
fs::path wal_of(fs::path p) {
  p.replace_extension("duckdb.wal");
  return p;
}

// Looks for a folder in the workspaces folder whose marker names this id. A workspaces folder that
// can't be listed holds none, and an entry that can't be examined is skipped.
bool marker_holds(const fs::path& workspaces, const std::string& id) {
  std::error_code ec;
  fs::directory_iterator it(workspaces, ec), end;
  if (ec) return false;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (!it->is_directory(e2)) continue;
    if (marker_in(it->path(), kWorkspaceMarker) == id) return true;
  }
  return false;
}

// The database is looked up afresh through the window's label, so this must run after a switch has
// taken effect to return the new workspace's tables.
std::vector<DatasetInfo> open_tables(AppState& state) {
  return db::with_db(state.db_here(), [](DbInner& d) { return open_dataset_infos(d); });
}

std::string default_name(const std::string& given) {
  std::string n = kelvra::trim_ws(given);
  return n.empty() ? "Untitled workspace" : n;
}

}  // namespace

std::pair<std::string, std::string> next_workspace_id(kelvra::AppStore& store, const fs::path& folder) {
  while (true) {
    // The number only rises within the loop, so no candidate is tried twice. With seq at 11 and
    // ws12 already listed, the second round returns ws13 and leaves seq at 13.
    store.seq += 1;
    std::string id = "ws" + std::to_string(store.seq);
    std::string file = "workspaces/" + id + ".duckdb";
    bool listed = false;
    // Id and file are compared separately, because a workspace opened from elsewhere has an id
    // from this sequence but a file of another name.
    for (const auto& w : store.workspaces)
      if (w.id == id || w.file == file) listed = true;
    if (listed) continue;
    fs::path path = folder / file;
    // A leftover log blocks the id even without its database: the engine could replay it into a
    // new file of the same name.
    if (exists_any(path) || exists_any(wal_of(path))) continue;
    if (marker_holds(folder / "workspaces", id)) continue;
    return {id, file};
  }
}

std::vector<WorkspaceInfo> workspace_list(AppState& state) {
  kelvra::report_open_failure(state);
  auto s = state.store.lock();
  std::vector<WorkspaceInfo> out;
  // For the main window this is s->current; for a side window it is the workspace bound to its
  // label, so the same list can mark a different entry in each window.
  std::string shown = state.here_ws_given(s->current);
  for (const auto& w : s->workspaces) out.push_back({w.id, w.name, w.id == shown});
  return out;
}

namespace {

// The main window's workspace changes only once the new one has opened: until
// then app.json keeps its current workspace.
void show_in_main(AppState& state, const std::string& id, const std::string& file) {
  // open_workspace takes the store lock itself and finds the id by the file, so call this without
  // that lock and with the workspace already in the list.
  state.open_workspace(file);
  auto s = state.store.lock();
  s->current = id;
  s->save(state.data_dir() / "app.json");
}

}  // namespace

std::vector<DatasetInfo> workspace_create_here(const std::string& name, AppState& state) {
  bool main = state.here_is_main();
  std::string id, file;
  uint64_t seq_before = 0;
  {
    auto s = state.store.lock();
    fs::path folder = state.data_dir();
    // Kept so that a failed opening in the main window can give the number back.
    seq_before = s->seq;
    std::tie(id, file) = next_workspace_id(*s, folder);
    // The entry has to be in the list before the workspace opens, since set_window_ws and
    // open_workspace both look it up there.
    s->workspaces.push_back({id, default_name(name), file});
    // For the main window the save waits until the workspace has opened; the save in show_in_main
    // then writes the new entry and the new current id together.
    if (!main) s->save(folder / "app.json");
  }
  if (!main) {
    state.set_window_ws(*db::here(), id);
    return open_tables(state);
  }
  try {
    show_in_main(state, id, file);
  } catch (const std::exception&) {
    // Nothing was saved: take the entry and the id back.
    try {
      auto s = state.store.lock();
      std::erase_if(s->workspaces, [&](const kelvra::WorkspaceRef& w) { return w.id == id; });
      // With seq at 4 the failed workspace was ws5, and 4 makes ws5 available again. If another
      // window made ws6 meanwhile, lowering seq does no harm, because next_workspace_id skips
      // listed ids.
      if (s->seq >= seq_before) s->seq = seq_before;
    } catch (const UserError&) {
    }
    throw;
  }
  return open_tables(state);
}

void workspace_rename_here(const std::string& id, const std::string& name, AppState& state) {
  std::string trimmed = kelvra::trim_ws(name);
  bool shown_here = false;
  {
    auto s = state.store.lock();
    for (auto& w : s->workspaces)
      if (w.id == id) {
        w.name = trimmed;
        break;
      }
    s->save(state.data_dir() / "app.json");
    // Decided under the store lock but used after it, so the store isn't held while waiting for a
    // database that a long command may have locked.
    shown_here = state.here_ws_given(s->current) == id;
  }
  // db_here() reaches only the calling window's database, so the folder is renamed only when that
  // is the renamed workspace.
  if (shown_here) db::with_db(state.db_here(), [&](DbInner& d) { d.rename_workspace_folder(trimmed); });
}

std::vector<DatasetInfo> workspace_switch(const std::string& id, AppState& state) {
  bool main = state.here_is_main();
  std::string file;
  bool same = false, found = false;
  {
    auto s = state.store.lock();
    // Only the main window can be spared the work here. A side window goes on to set_window_ws,
    // which itself reuses a workspace that is already open.
    same = main && s->current == id;
    for (const auto& w : s->workspaces)
      if (w.id == id) {
        file = w.file;
        found = true;
        break;
      }
  }
  if (!same && !found) throw UserError("Unknown workspace");
  if (!main) {
    // A side window changes only its own binding; the current workspace in app.json remains the
    // main window's.
    state.set_window_ws(*db::here(), id);
  } else if (!same) {
    show_in_main(state, id, file);
  }
  return open_tables(state);
}

std::vector<DatasetInfo> workspace_delete(const std::string& id, AppState& state) {
  if (state.open_in_another_window(id))
    throw UserError(
        "That workspace is open in another window. Close it there, or move that window to another workspace, "
        "first.");
  bool main = state.here_is_main();
  // A side window leaves the workspace first and joins the main window's. With no window left on
  // it, its slot is released and its database closed, which the claim on the file below depends
  // on.
  if (!main && state.window_ws(*db::here()) == id)
    state.set_window_ws(*db::here(), state.window_ws("main").value_or(""));
  std::string file, next_id, next_file;
  size_t count = 0;
  bool found = false, was_current = false;
  {
    auto s = state.store.lock();
    count = s->workspaces.size();
    for (const auto& w : s->workspaces)
      if (w.id == id) {
        file = w.file;
        found = true;
      }
    was_current = s->current == id;
    // The replacement is the first other entry in the list: of ws1, ws2 and ws3, deleting ws1
    // leads to ws2, and deleting ws3 leads to ws1.
    for (const auto& w : s->workspaces)
      if (w.id != id) {
        next_id = w.id;
        next_file = w.file;
        break;
      }
  }
  if (count <= 1) throw UserError("You can't delete your only workspace.");
  if (!found) throw UserError("Unknown workspace");
  // The next workspace opens before the list changes, so a failure changes nothing.
  if (was_current) state.open_workspace(next_file);
  fs::path folder = state.data_dir();
  {
    // The lock was released while the next workspace opened, so the entry is found again by id and
    // current is compared again instead of relying on the earlier look.
    auto s = state.store.lock();
    std::erase_if(s->workspaces, [&](const kelvra::WorkspaceRef& w) { return w.id == id; });
    if (s->current == id) s->current = next_id;
    s->save(folder / "app.json");
  }
  // Only the workspace's own file in the account's workspaces folder is removed.
  if (fs::path(file).lexically_normal() == fs::path("workspaces/" + id + ".duckdb")) {
    // A workspace registered from a file elsewhere has another path, so deleting it only takes it
    // off the list and leaves the user's file where it is.
    fs::path path = folder / file;
    try {
      // The claim lasts until both files are gone. If it is refused they stay on disk, the
      // deletion still stands, and next_workspace_id passes over the id because its file exists.
      auto claim = claim_file(path);  // no instance may still have it open
      std::error_code ec;
      fs::remove(path, ec);
      fs::remove(wal_of(path), ec);
    } catch (const std::exception&) {
    }
  }
  return open_tables(state);
}

namespace {

// Only a database file of ours may become a workspace: the engine would open
// any file it can, and a CSV opened so takes every edit and keeps none. Read
// without blocking and before anything is made beside the file.
void check_workspace_file(const fs::path& p) {
  struct stat st;
  int fd = kelvra::open_regular_file(p, st);
  // Eight bytes of checksum and four of magic make twelve. A shorter file or a failed read gives a
  // different n and is refused before the bytes are compared.
  char head[12] = {};
  ssize_t n = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  // The engine's file starts with a checksum, then its magic bytes.
  if (n != static_cast<ssize_t>(sizeof head) || std::memcmp(head + 8, "DUCK", 4) != 0)
    throw UserError(
        kelvra::quoted(p) + " isn't a Kelvra workspace. To bring its rows in, import it as a table instead.");
}

}  // namespace

std::vector<DatasetInfo> workspace_open_file(const std::string& given, const std::string& name, AppState& state) {
  const std::string path = kelvra::user_path(given).native();
  if (path.empty() || !exists_any(path)) throw UserError("That file doesn't exist.");
  check_workspace_file(path);
  bool main = state.here_is_main();
  // Stored in one spelling, so one file is never listed (or opened) twice.
  fs::path canon = canonical_key(path);
  std::string id, file;
  {
    auto s = state.store.lock();
    fs::path folder = state.data_dir();
    // Stored files may be relative or absolute, and canonical_key brings both to one spelling. A
    // match reuses the listed id and file, and the name given is then ignored.
    for (const auto& w : s->workspaces)
      if (w.file == path || canonical_key(folder / w.file) == canon) {
        id = w.id;
        file = w.file;
        break;
      }
    if (id.empty()) {
      // Only the id is taken: the file stays where the user has it and is listed by its own path,
      // not by one in the workspaces folder.
      id = next_workspace_id(*s, folder).first;
      file = kelvra::path_text(canon);
      std::string n = kelvra::trim_ws(name);
      if (n.empty()) {
        // Without a given name, "/data/sales.duckdb" is listed as "sales". A stem that isn't valid
        // UTF-8 would be altered by lossy_utf8, so "Workspace" stands in for it in app.json.
        std::string stem = fs::path(path).stem().native();
        n = kelvra::lossy_utf8(stem) == stem ? stem : "Workspace";
      }
      s->workspaces.push_back({id, n, file});
      // Saved before the window shows it, unlike a workspace created in the main window: the file
      // was there already, and its entry stays listed if opening it fails.
      s->save(folder / "app.json");
    }
  }
  if (!main) {
    state.set_window_ws(*db::here(), id);
  } else {
    bool same = false;
    {
      auto s = state.store.lock();
      // When the main window shows this file already there is nothing to open, and the call just
      // returns its tables.
      same = s->current == id;
    }
    if (!same) show_in_main(state, id, file);
  }
  return open_tables(state);
}

namespace {

using dispatch::Call;

Json infos_json(const std::vector<DatasetInfo>& v) {
  Json out = Json::array();
  for (const auto& d : v) out.push_back(d);
  return out;
}

constexpr unsigned kWS = dispatch::kWindow | dispatch::kState;

const dispatch::Register r_workspace_list{{.name = "workspace_list",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = kWS,
    .label = true,
    .body = [](Call& c) -> Json {
      // Starting from an array makes an empty list come out as [] and not as null.
      Json out = Json::array();
      for (const auto& w : workspace_list(c.state)) out.push_back(w);
      return out;
    }}};

const dispatch::Register r_workspace_create{{.name = "workspace_create",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("name")},
    .inject = kWS,
    .label = true,
    .body = [](Call& c) -> Json {
      return infos_json(workspace_create_here(c.args.get<std::string>("name"), c.state));
    }}};

const dispatch::Register r_workspace_rename{{.name = "workspace_rename",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::string>("name")},
    .inject = kWS,
    .label = true,
    .body = [](Call& c) -> Json {
      workspace_rename_here(c.args.get<std::string>("id"), c.args.get<std::string>("name"), c.state);
      return nullptr;
    }}};

const dispatch::Register r_workspace_switch{{.name = "workspace_switch",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = kWS,
    .label = true,
    .body = [](Call& c) -> Json { return infos_json(workspace_switch(c.args.get<std::string>("id"), c.state)); }}};

const dispatch::Register r_workspace_delete{{.name = "workspace_delete",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = kWS,
    .label = true,
    .body = [](Call& c) -> Json { return infos_json(workspace_delete(c.args.get<std::string>("id"), c.state)); }}};

const dispatch::Register r_workspace_open_file{{.name = "workspace_open_file",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("path"), dispatch::arg<std::string>("name")},
    .inject = kWS,
    .label = true,
    .body = [](Call& c) -> Json {
      return infos_json(workspace_open_file(c.args.get<std::string>("path"), c.args.get<std::string>("name"), c.state));
    }}};

}  // namespace

}  // namespace db
