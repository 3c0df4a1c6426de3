// Reading and writing app.json: strict about nulls, saved by rename, secrets moved to the key ring.
#include "store/app_store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/secrets/secret_store.hpp"
#include "store/token_secrets.hpp"

namespace kelvra {

void to_json(Json& j, const AppIdentity& v) {
  j = Json::object();
  j["name"] = v.name;
  j["account_id"] = v.account_id ? Json(*v.account_id) : Json(nullptr);
  j["email"] = v.email ? Json(*v.email) : Json(nullptr);
  j["subscribed"] = v.subscribed;
}

void to_json(Json& j, const WorkspaceRef& v) {
  j = Json::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["file"] = v.file;
}

void to_json(Json& j, const TokenRef& v) {
  j = Json::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["kind"] = v.kind;
  if (v.pending_secret) j["secret"] = *v.pending_secret;
}

void to_json(Json& j, const AuthState& v) {
  j = Json::object();
  j["token"] = v.token;
  j["email"] = v.email;
  j["last_ok"] = v.last_ok;
}

void to_json(Json& j, const AppStore& v) {
  j = Json::object();
  j["identity"] = v.identity;
  j["workspaces"] = Json::array();
  for (const auto& w : v.workspaces) j["workspaces"].push_back(w);
  j["current"] = v.current;
  j["seq"] = v.seq;
  j["tokens"] = Json::array();
  for (const auto& t : v.tokens) j["tokens"].push_back(t);
  j["default_token_id"] = v.default_token_id ? Json(*v.default_token_id) : Json(nullptr);
  j["auth"] = v.auth;
  Json m;
  mail::to_json(m, v.mail);
  j["mail"] = std::move(m);
  Json ib;
  inbox::to_json(ib, v.inbox);
  j["inbox"] = std::move(ib);
  j["mirror_dir"] = v.mirror_dir ? Json(*v.mirror_dir) : Json(nullptr);
  j["mirror_onboarded"] = v.mirror_onboarded;
  j["tour"] = v.tour;
  j["plugin_tours"] = Json::object();
  for (const auto& [k, t] : v.plugin_tours) j["plugin_tours"][k] = t;
}

void read_value(const Json& j, AppIdentity& v) {
  RecordReader r(j, "AppIdentity");
  r.opt("name", v.name);
  r.opt("account_id", v.account_id);
  r.opt("email", v.email);
  r.opt("subscribed", v.subscribed);
}

void read_value(const Json& j, WorkspaceRef& v) {
  RecordReader r(j, "WorkspaceRef");
  r.req("id", v.id);
  r.req("name", v.name);
  r.req("file", v.file);
}

void read_value(const Json& j, TokenRef& v) {
  RecordReader r(j, "TokenRef");
  r.req("id", v.id);
  r.req("name", v.name);
  r.opt("kind", v.kind);
  std::optional<std::string> s;
  r.opt("secret", s);
  if (s && !s->empty()) v.pending_secret = s;
}

void read_value(const Json& j, AuthState& v) {
  RecordReader r(j, "AuthState");
  r.opt("token", v.token);
  r.opt("email", v.email);
  r.opt("last_ok", v.last_ok);
}

namespace {

// null only where the type is "string or null"; everywhere else it is a wrong type.
template <class T>
void opt_not_null(RecordReader& r, const char* key, T& out) {
  if (r.has(key) && r.json().at(key).is_null()) throw JsonError(std::string("invalid type: null for `") + key + "`");
  r.opt(key, out);
}

}  // namespace

AppStore AppStore::from_text(std::string_view text) {
  Json j = parse_strict(text, {"plugin_tours"});
  RecordReader r(j, "AppStore");
  AppStore s;
  opt_not_null(r, "identity", s.identity);
  opt_not_null(r, "workspaces", s.workspaces);
  opt_not_null(r, "current", s.current);
  opt_not_null(r, "seq", s.seq);
  opt_not_null(r, "tokens", s.tokens);
  r.opt("default_token_id", s.default_token_id);
  opt_not_null(r, "auth", s.auth);
  if (r.has("mail")) {
    if (j.at("mail").is_null()) throw JsonError("invalid type: null for `mail`");
    mail::read_value(j.at("mail"), s.mail);
  }
  if (r.has("inbox")) {
    if (j.at("inbox").is_null()) throw JsonError("invalid type: null for `inbox`");
    inbox::read_value(j.at("inbox"), s.inbox);
  }
  r.opt("mirror_dir", s.mirror_dir);
  opt_not_null(r, "mirror_onboarded", s.mirror_onboarded);
  opt_not_null(r, "tour", s.tour);
  opt_not_null(r, "plugin_tours", s.plugin_tours);
  // Nested records: null is refused except where the type allows it.
  for (const char* k : {"name", "subscribed"})
    if (j.contains("identity") && j["identity"].contains(k) && j["identity"][k].is_null())
      throw JsonError(std::string("invalid type: null for `") + k + "`");
  for (const char* k : {"token", "email", "last_ok"})
    if (j.contains("auth") && j["auth"].contains(k) && j["auth"][k].is_null())
      throw JsonError(std::string("invalid type: null for `") + k + "`");
  if (j.contains("tokens"))
    for (const auto& t : j["tokens"])
      if (t.contains("kind") && t["kind"].is_null()) throw JsonError("invalid type: null for `kind`");
  if (j.contains("mail"))
    for (auto it = j["mail"].begin(); it != j["mail"].end(); ++it)
      if (it->is_null()) throw JsonError("invalid type: null for `" + it.key() + "`");
  return s;
}

std::string AppStore::text() const {
  Json j = *this;
  return dump_pretty(j);
}

bool write_file_atomic(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::path tmp = file;
  tmp.replace_extension(file.extension().string() + ".tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::cerr << "[store] could not write " << tmp.string() << ": " << std::strerror(errno) << "\n";
    return false;
  }
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::cerr << "[store] could not write " << tmp.string() << ": " << std::strerror(errno) << "\n";
      ::close(fd);
      return false;
    }
    off += static_cast<size_t>(n);
  }
  // Flushed before the rename, so a crash never leaves an empty or torn file.
  if (::fsync(fd) != 0) {
    std::cerr << "[store] could not write " << tmp.string() << ": " << std::strerror(errno) << "\n";
    ::close(fd);
    return false;
  }
  ::close(fd);
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    std::cerr << "[store] could not move " << tmp.string() << " over " << file.string() << ": "
              << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

namespace {

bool listed(const std::vector<std::string>& ids, const std::string& id) {
  for (const auto& i : ids)
    if (i == id) return true;
  return false;
}

template <class T>
void keep_added(std::vector<T>& mine, std::vector<std::string>& seen, const std::vector<T>& disk) {
  for (const auto& d : disk) {
    bool here = false;
    for (const auto& m : mine) here = here || m.id == d.id;
    if (!here && !listed(seen, d.id)) mine.push_back(d);
  }
  seen.clear();
  for (const auto& m : mine) seen.push_back(m.id);
}

}  // namespace

bool AppStore::save(const std::filesystem::path& file) {
  // What is on disk now; a file that doesn't read (or isn't there) adds nothing.
  {
    std::ifstream in(file, std::ios::binary);
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      try {
        AppStore disk = from_text(ss.str());
        keep_added(workspaces, seen_workspaces, disk.workspaces);
        keep_added(tokens, seen_tokens, disk.tokens);
        if (disk.seq > seq) seq = disk.seq;
      } catch (const std::exception&) {
      }
    }
  }
  seen_workspaces.clear();
  for (const auto& w : workspaces) seen_workspaces.push_back(w.id);
  seen_tokens.clear();
  for (const auto& t : tokens) seen_tokens.push_back(t.id);
  std::string t;
  try {
    t = text();
  } catch (const std::exception& e) {
    std::cerr << "[store] could not serialise the app store: " << e.what() << "\n";
    return false;
  }
  return write_file_atomic(file, t);
}

AppStore AppStore::load(const std::filesystem::path& file) { return load(file, secrets()); }

AppStore AppStore::load(const std::filesystem::path& file, SecretStore& secrets) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return AppStore{};
  std::stringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return AppStore{};
  std::string text = ss.str();
  AppStore s;
  try {
    s = from_text(text);
  } catch (const std::exception&) {
    // Keep what could not be read, so the default store written later loses nothing.
    auto bad = file;
    bad += ".bad-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::error_code ec;
    std::filesystem::copy_file(file, bad, std::filesystem::copy_options::overwrite_existing, ec);
    return AppStore{};
  }
  for (const auto& w : s.workspaces) s.seen_workspaces.push_back(w.id);
  for (const auto& t : s.tokens) s.seen_tokens.push_back(t.id);
  bool changed = load_token_secrets(s, file.parent_path(), secrets);
  if (!s.auth.token.empty()) {
    // A session token never stays in the file: into the key ring, or kept in
    // memory for this run when the key ring is not there.
    try {
      secrets.set(kSecretService, "session-token", s.auth.token);
    } catch (const SecretError& e) {
      std::cerr << "[store] could not move the session token into the key ring: " << e.what() << "\n";
      s.carried_session_token = s.auth.token;
    }
    s.auth.token.clear();
    changed = true;
  }
  if (changed) s.save(file);
  return s;
}

}  // namespace kelvra
