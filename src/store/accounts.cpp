// Account folders, current.json, loading an account and switching accounts.
#include "store/accounts.hpp"

#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "db/folders.hpp"
#include "store/app_state.hpp"
#include "store/file_registry.hpp"
#include "store/unfinished.hpp"
#include "util/private_files.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace fs = std::filesystem;

namespace db {

namespace {

// Maps an e-mail to its account folder, and loads, starts and switches accounts. A marker file
// inside each named account folder holds the account's key, so the folder is recognised by content
// and its name may change. Start-up locks the root, moves an older layout, reads current.json,
// resolves the folder and loads it, and the constructor then takes over the result. Switching
// resolves and loads the new account first, then swaps store, database and folder under their
// locks, and writes current.json near the end.
constexpr const char* kAccountMarkerBody =
    "\n"
    "This file tells Kelvra which account this folder belongs to.\n"
    "The folder's NAME is only for you. Rename it if you like and Kelvra will still\n"
    "find it by this file. Deleting this file is what would lose it.\n";

// A name is taken only if its folder carries another account's marker. A missing folder, one
// without a marker and one with this same key all count as available.
bool taken(const fs::path& accounts, const std::string& name, const std::string& key) {
  if (name == "_signedout") return true;
  auto m = marker_in(accounts / name, kAccountMarker);
  return m && *m != key;
}

// Windows reserves these device names in any letter case and with any extension, so only the part
// before the first dot is compared: "nul.x" gives the stem "NUL" and is refused.
bool reserved_stem(const std::string& name) {
  std::string stem = name.substr(0, name.find('.'));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '0' &&
         stem[3] <= '9';
}

}  // namespace

std::string account_key(const std::string& email) { return kelvra::lower_text(kelvra::trim_ws(email)); }

// Two digits per byte, high half first: "ab+" becomes "61622b".
std::string legacy_account_folder_name(const std::string& key) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : key) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

// Replaces other characters with an underscore, so "ann smith" becomes "ann_smith", then strips
// dots from both ends. A key of nothing but dots ends up as "account".
std::string account_folder_name(const fs::path& accounts, const std::string& key) {
  std::u32string mapped;
  for (char32_t c : kelvra::code_points(key)) {
    bool keep = kelvra::is_alnum_cp(c) || c == U'@' || c == U'.' || c == U'+' || c == U'_' || c == U'-';
    mapped.push_back(keep ? c : U'_');
  }
  size_t a = 0, b = mapped.size();
  while (a < b && (mapped[a] == U'.' || mapped[a] == U' ')) ++a;
  while (b > a && (mapped[b - 1] == U'.' || mapped[b - 1] == U' ')) --b;
  mapped = mapped.substr(a, b - a);
  std::string name;
  if (mapped.empty()) {
    name = "account";
  } else {
    std::string whole = kelvra::utf8_of(mapped);
    if (reserved_stem(whole)) {
      name = "account_" + whole;
    } else {
      // The limit counts code points, not bytes, so the cut never falls inside a UTF-8 sequence.
      if (mapped.size() > 64) mapped.resize(64);
      name = kelvra::utf8_of(mapped);
    }
  }
  if (!taken(accounts, name, key)) return name;
  // Tries "name 2" to "name 99". The space cannot clash with another key's plain name, where
  // spaces have become underscores.
  for (int i = 2; i < 100; ++i) {
    std::string cand = name + " " + std::to_string(i);
    if (!taken(accounts, cand, key)) return cand;
  }
  // The hexadecimal form differs for every key, so it needs no check for a clash.
  return legacy_account_folder_name(key);
}

// The key stands alone on the first line, with the note for people below it. A file that cannot be
// opened is not reported.
void write_account_marker(const fs::path& folder, const std::string& key) {
  kelvra::private_dir(folder);
  {
    std::ofstream f(folder / kAccountMarker, std::ios::binary | std::ios::trunc);
    if (f) f << key << "\n" << kAccountMarkerBody;
  }
  // The stream's block has ended, so the text is written and the file closed by now.
  kelvra::private_file(folder / kAccountMarker);
}

}  // namespace db

namespace kelvra {

namespace {

// Does not follow links, so a link whose target is gone still counts as existing. An error counts
// as not existing.
bool exists_any(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::nullopt;
  std::ostringstream ss;
  ss << f.rdbuf();
  // Only a real read error gives nothing; an empty file gives an empty string.
  if (f.bad()) return std::nullopt;
  return ss.str();
}

// The string at path inside a JSON file; empty in every other case.
std::string json_string_at(const fs::path& file, std::initializer_list<const char*> keys) {
  auto text = read_text(file);
  if (!text) return "";
  try {
    Json j = Json::parse(*text);
    // Walks down by pointer without copying: the keys auth and email lead to j["auth"]["email"].
    const Json* cur = &j;
    for (const char* k : keys) {
      if (!cur->is_object() || !cur->contains(k)) return "";
      cur = &(*cur)[k];
    }
    return cur->is_string() ? cur->get<std::string>() : "";
  } catch (const std::exception&) {
    return "";
  }
}

// Compares the spelling only, without touching the disk: "a/./b" equals "a/b", but a link and its
// target differ.
bool same_path(const fs::path& a, const fs::path& b) { return a.lexically_normal() == b.lexically_normal(); }

// Older versions kept app.json, workspaces and one database at the top of root.
void move_older_layout(const fs::path& root) {
  // An existing accounts folder means the move was done before. The test has to come before
  // account_dir, which creates that folder.
  if (!exists_any(root / "app.json") || exists_any(root / "accounts")) return;
  // Read now, because app.json is moved away below.
  std::string email = json_string_at(root / "app.json", {"auth", "email"});
  fs::path folder = AppState::account_dir(root, email);
  private_dir(folder);
  if (!is_dir(folder)) return;
  for (const char* name : {"app.json", "workspaces", "kelvra.duckdb"}) {
    if (!exists_any(root / name)) continue;
    std::error_code re;
    fs::rename(root / name, folder / name, re);
    // A failed move is logged and the remaining names are still tried.
    if (re) std::cerr << "[store] could not move " << name << " into the account folder: " << re.message() << "\n";
  }
  // start reads current.json right after this and so arrives at the same folder.
  AppState::write_current_email(root, email);
}

}  // namespace

// Looks for the key's marker first, so a renamed folder is still found, and only then derives a
// name. A blank e-mail returns its path without creating the folder.
fs::path AppState::account_dir(const fs::path& root, const std::string& email) {
  fs::path accounts = root / "accounts";
  private_dir(accounts);
  std::string key = db::account_key(email);
  if (key.empty()) return accounts / "_signedout";
  {
    std::error_code ec;
    fs::directory_iterator it(accounts, ec), end;
    if (!ec) {
      for (; it != end; it.increment(ec)) {
        if (ec) break;
        if (!is_dir(it->path())) continue;
        auto m = db::marker_in(it->path(), db::kAccountMarker);
        if (m && *m == key) return it->path();
      }
    }
  }
  fs::path path = accounts / db::account_folder_name(accounts, key);
  fs::path legacy = accounts / db::legacy_account_folder_name(key);
  // Without a folder under the hexadecimal name there is nothing to carry over, so the readable
  // one is created or adopted.
  if (!is_dir(legacy)) {
    private_dir(path);
    if (!db::marker_in(path, db::kAccountMarker)) db::write_account_marker(path, key);
    return path;
  }
  // The readable folder wins if it already holds app.json. If it exists without one, the
  // hexadecimal folder stays in use. Otherwise that folder is renamed, and kept under its old name
  // if the rename fails.
  fs::path chosen;
  if (exists_any(path / "app.json")) {
    chosen = path;
  } else if (exists_any(path)) {
    chosen = legacy;
  } else {
    std::error_code ec;
    fs::rename(legacy, path, ec);
    chosen = ec ? legacy : path;
  }
  db::write_account_marker(chosen, key);
  return chosen;
}

// Stores the e-mail as given; account_dir trims and lowers it when it is read back. Going through
// Json takes care of quoting.
void AppState::write_current_email(const fs::path& root, const std::string& email) {
  std::string text = "{\n  \"email\": " + dump(Json(email)) + "\n}";
  write_file_atomic(root / "current.json", text);
}

AppState::Loaded AppState::load_account(const fs::path& folder) {
  // On a shared computer the tables, and the e-mail in the folder's name, are the owner's alone.
  private_dir(folder);
  private_files_in(folder);
  private_dir(folder / "workspaces");
  private_files_in(folder / "workspaces");
  AppStore s = AppStore::load(folder / "app.json");
  sweep_unfinished(folder, s);
  // Guarantees at least one workspace, which front() below relies on. With seq 0 the first is
  // "ws1" in workspaces/ws1.duckdb, unless the folder holds a kelvra.duckdb from the older layout,
  // which is then used.
  if (s.workspaces.empty()) {
    s.seq += 1;
    std::string id = "ws" + std::to_string(s.seq);
    std::string file = exists_any(folder / "kelvra.duckdb") ? "kelvra.duckdb" : "workspaces/" + id + ".duckdb";
    s.workspaces.push_back(WorkspaceRef{id, "Default", file});
    s.current = id;
    s.save(folder / "app.json");
  }
  // Falls back to the first workspace when current names none in the list.
  const WorkspaceRef* pick = &s.workspaces.front();
  for (const auto& w : s.workspaces)
    if (w.id == s.current) {
      pick = &w;
      break;
    }
  s.current = pick->id;
  fs::path path = fs::path(path_text(folder / pick->file));
  std::optional<std::string> failure;
  std::optional<db::DbInner> d;
  try {
    // The file is claimed before the engine opens it, and the claim then lives in the database
    // object. If opening throws, leaving the block drops the claim.
    auto claim = db::claim_file(path);
    d.emplace(db::DbInner::open(path));
    d->file_claim = std::move(claim);
  } catch (const std::exception& e) {
    // Start-up goes on with an empty database in memory; the file is left as it is.
    std::cerr << "[store] could not open the workspace file " << path_text(path) << ": " << e.what() << "\n";
    failure = "Kelvra couldn't open the workspace “" + pick->name + "” (" + e.what() +
              "). It is shown empty and nothing done in it is saved; switch to another workspace, or close Kelvra "
              "and check the file.";
    d.emplace(db::DbInner::open_mem());
  }
  d->identity_name = trim_ws(s.identity.name);
  d->rename_workspace_folder(pick->name);
  d->account_email = trim_ws(s.auth.email);
  // pick points into s.workspaces, so s is moved out only after its last use.
  return Loaded{std::move(s), std::move(*d), std::move(failure)};
}

// Carries the results of start into the constructor's initializer list, where the const root and
// the lock have to be set.
struct AppState::Start {
  std::unique_ptr<FolderLock> lock;
  fs::path root;
  fs::path folder;
  Loaded loaded;
};

AppState::Start AppState::start(fs::path root) {
  private_dir(root);
  private_files_in(root);
  // The lock comes before any file is moved or any database opened. It travels in Start, so it is
  // released if loading throws.
  auto lock = std::make_unique<FolderLock>(root);
  move_older_layout(root);
  std::string email = json_string_at(root / "current.json", {"email"});
  fs::path folder = AppState::account_dir(root, email);
  return AppState::Start{std::move(lock), root, folder, AppState::load_account(folder)};
}

AppState::AppState(fs::path data_root) : AppState(start(std::move(data_root))) {}

AppState::AppState(Start s)
    : folder_lock_(std::move(s.lock)),
      root(std::move(s.root)),
      account_folder(s.folder),
      store(std::move(s.loaded.store)),
      main_ws(std::string()),
      open_failure_(std::move(s.loaded.open_failure)),
      main_db_(std::make_shared<Guarded<db::DbInner>>(std::move(s.loaded.db))) {
  *main_ws.lock() = store.lock()->current;
  *session_token.lock() = store.lock()->carried_session_token;
  migrate_legacy_token();
}

std::optional<std::string> AppState::take_open_failure() {
  try {
    auto l = open_failure_.lock();
    // Reads and clears under one lock, so two callers cannot both get the message.
    return std::exchange(*l, std::nullopt);
  } catch (const UserError&) {
    return std::nullopt;
  }
}

void AppState::switch_account(const std::string& email) {
  fs::path next = account_dir(root, email);
  // Only the spelling of the e-mail can differ here, so the open databases and side windows stay
  // as they are.
  if (same_path(next, data_dir())) {
    write_current_email(root, email);
    return;
  }
  // An account without app.json takes over the work done while signed out. One that has its own
  // store keeps it, and the signed-out files stay where they are.
  if (!trim_ws(email).empty() && !exists_any(next / "app.json")) {
    fs::path signed_out = account_dir(root, "");
    if (exists_any(signed_out / "app.json")) {
      if (same_path(signed_out, data_dir())) {
        // Its databases are open here: close them before their files move, or
        // the new account would open a second instance of each file.
        {
          auto m = window_map.lock();
          m->clear();
        }
        release_unused();
        // Declared outside the lock's block: after the swap it holds the old database, which
        // closes once the lock is released and before the files are renamed.
        db::DbInner gone = db::DbInner::open_mem();
        {
          auto l = main_db_->lock();
          // Caught while the lock is held, so a failed checkpoint does not poison the database.
          try {
            l->c().exec("CHECKPOINT;");
          } catch (const std::exception&) {
          }
          std::swap(*l, gone);
        }
      }
      bool all = true;
      std::error_code ec;
      fs::directory_iterator it(signed_out, ec), end;
      if (!ec) {
        for (; it != end; it.increment(ec)) {
          if (ec) break;
          std::error_code re;
          fs::rename(it->path(), next / it->path().filename(), re);
          if (re) all = false;
        }
      }
      if (all) {
        std::error_code rm;
        // fs::remove deletes only an empty folder, so a listing that stopped early loses nothing.
        fs::remove(signed_out, rm);
      }
    }
  }
  // Loaded before the state below is replaced, so an exception here leaves the current store and
  // database in place.
  Loaded loaded = load_account(next);
  try {
    window_map.lock()->clear();
  } catch (const UserError&) {
  }
  release_unused();
  *main_ws.lock() = loaded.store.current;
  *store.lock() = std::move(loaded.store);
  {
    auto l = main_db_->lock();
    // The former database moves into loaded and closes when this method returns, outside the lock.
    std::swap(*l, loaded.db);
  }
  *account_folder.lock() = next;
  {
    auto l = open_failure_.lock();
    *l = loaded.open_failure;
  }
  // Comes after the new state is in place, so an exception above leaves current.json naming the
  // former account.
  write_current_email(root, email);
  migrate_legacy_token();
}

// Trims but keeps the letter case, unlike account_key. With a poisoned lock nothing changes.
void AppState::set_db_account(const std::string& email) {
  try {
    auto l = main_db_->lock();
    l->account_email = trim_ws(email);
  } catch (const UserError&) {
  }
}

}  // namespace kelvra
