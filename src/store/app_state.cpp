#include "store/app_state.hpp"

#include <cctype>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "util/utf8.hpp"

namespace kelvra {

namespace fs = std::filesystem;

namespace {

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return "";
  size_t b = s.find_last_not_of(ws);
  return std::string(s.substr(a, b - a + 1));
}

std::string account_key(const std::string& email) {
  std::string k = trim(email);
  for (auto& ch : k)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return k;
}

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// First line of a marker file, trimmed; nothing when missing or blank.
std::optional<std::string> marker_in(const fs::path& folder, const char* name) {
  auto t = read_text(folder / name);
  if (!t) return std::nullopt;
  std::string first = trim(t->substr(0, t->find('\n')));
  if (first.empty()) return std::nullopt;
  return first;
}

void write_marker(const fs::path& folder, const std::string& key) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::ofstream out(folder / ".kelvra-account", std::ios::binary | std::ios::trunc);
  out << key << "\n\n"
      << "This file tells Kelvra which account this folder belongs to.\n"
      << "The folder's NAME is only for you. Rename it if you like and Kelvra will still\n"
      << "find it by this file. Deleting this file is what would lose it.\n";
}

std::string folder_name(const std::string& key) {
  std::string out;
  for (unsigned char ch : key) {
    bool keep = ch >= 0x80 || std::isalnum(ch) || ch == '@' || ch == '.' || ch == '+' || ch == '_' || ch == '-';
    out += keep ? char(ch) : '_';
  }
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out.empty() ? "account" : out;
}

}  // namespace

fs::path AppState::account_dir(const fs::path& root, const std::string& email) {
  fs::path accounts = root / "accounts";
  std::string key = account_key(email);
  if (key.empty()) return accounts / "_signedout";
  std::error_code ec;
  for (fs::directory_iterator it(accounts, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (!it->is_directory(e2)) continue;
    if (marker_in(it->path(), ".kelvra-account") == key) return it->path();
  }
  std::string base = folder_name(key);
  auto taken = [&](const std::string& name) {
    if (name == "_signedout") return true;
    auto m = marker_in(accounts / name, ".kelvra-account");
    return m && *m != key;
  };
  std::string name = base;
  if (taken(name)) {
    name.clear();
    for (int n = 2; n <= 99 && name.empty(); ++n)
      if (!taken(base + " " + std::to_string(n))) name = base + " " + std::to_string(n);
    if (name.empty()) {
      static const char* hex = "0123456789abcdef";
      for (unsigned char ch : key) (name += hex[ch >> 4]) += hex[ch & 15];
    }
  }
  fs::path path = accounts / name;
  fs::create_directories(path, ec);
  if (!marker_in(path, ".kelvra-account")) write_marker(path, key);
  return path;
}

void AppState::write_current_email(const fs::path& root, const std::string& email) {
  Json j = Json::object();
  j["email"] = email;
  write_file_atomic(root / "current.json", dump_pretty(j));
}

AppState::Loaded AppState::load_account(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder / "workspaces", ec);
  AppStore st = AppStore::load(folder / "app.json");
  if (st.workspaces.empty()) {
    st.seq += 1;
    std::string id = "ws" + std::to_string(st.seq);
    std::string file = fs::exists(folder / "kelvra.duckdb", ec) ? "kelvra.duckdb" : "workspaces/" + id + ".duckdb";
    st.workspaces.push_back({id, "Default", file});
    st.current = id;
    st.save(folder / "app.json");
  }
  const WorkspaceRef* ws = &st.workspaces.front();
  for (const auto& w : st.workspaces)
    if (w.id == st.current) {
      ws = &w;
      break;
    }
  st.current = ws->id;
  fs::path file = fs::path(ws->file).is_absolute() ? fs::path(ws->file) : folder / ws->file;
  db::DbInner d = db::DbInner::open(fs::path(path_text(file)));
  d.identity_name = trim(st.identity.name);
  d.workspace_name = ws->name;
  d.account_email = trim(st.auth.email);
  return Loaded{std::move(st), std::move(d)};
}

namespace {

std::string current_email(const fs::path& root) {
  auto t = read_text(root / "current.json");
  if (!t) return "";
  try {
    Json j = Json::parse(*t);
    if (j.is_object())
      if (auto it = j.find("email"); it != j.end() && it->is_string()) return it->get<std::string>();
  } catch (const std::exception&) {
  }
  return "";
}

fs::path prepared_root(fs::path root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  return root;
}

}  // namespace

AppState::AppState(fs::path data_root)
    : root(prepared_root(std::move(data_root))),
      account_folder(account_dir(root, current_email(root))),
      store(),
      session_token(),
      pending_file(),
      main_ws(),
      slots(),
      spare_slots(),
      window_map() {
  fs::path folder = *account_folder.lock();
  Loaded l = load_account(folder);
  *main_ws.lock() = l.store.current;
  *session_token.lock() = l.store.carried_session_token;
  *store.lock() = std::move(l.store);
  main_db_ = std::make_shared<Guarded<db::DbInner>>(std::move(l.db));
}

fs::path AppState::data_dir() {
  try {
    return *account_folder.lock();
  } catch (const UserError&) {
    return root;
  }
}

DbRef AppState::db_here() { return main_db_; }

namespace {

// A poisoned database is skipped; an engine error is caught inside the lock so
// it does not poison a healthy one.
void checkpoint_one(Guarded<db::DbInner>& g) {
  try {
    auto db = g.lock();
    try {
      db->conn->exec("CHECKPOINT;");
    } catch (const std::exception&) {
    }
  } catch (const std::exception&) {
  }
}

}  // namespace

void AppState::checkpoint() {
  checkpoint_one(*main_db_);
  std::vector<DbRef> list;
  try {
    auto s = slots.lock();
    for (const auto& [id, ref] : *s) list.push_back(ref);
  } catch (const std::exception&) {
    return;
  }
  for (const auto& ref : list) checkpoint_one(*ref);
}

}  // namespace kelvra
