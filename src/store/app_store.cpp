// app.json: its records' field lists (strict about nulls), saved by rename, secrets moved to the key ring.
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
#include "util/json_record.hpp"

namespace inbox {

template <class V>
void fields(V& v, Mark& m) {
  v.req("uid", m.uid);
  v.req("validity", m.validity);
}
KELVRA_JSON_RECORD(Mark)

}  // namespace inbox

namespace kelvra {

// In app.json null is refused except where the type is "string or null".
template <class V>
void fields(V& v, AppIdentity& i) {
  v.nonnull("name", i.name);
  v.opt("account_id", i.account_id);
  v.opt("email", i.email);
  v.nonnull("subscribed", i.subscribed);
}
KELVRA_JSON_RECORD(AppIdentity)

template <class V>
void fields(V& v, WorkspaceRef& w) {
  v.req("id", w.id);
  v.req("name", w.name);
  v.req("file", w.file);
}
KELVRA_JSON_RECORD(WorkspaceRef)

template <class V>
void fields(V& v, TokenRef& t) {
  v.req("id", t.id);
  v.req("name", t.name);
  v.nonnull("kind", t.kind);
}

// The key-ring secret is never written; one still pending is, so it is never lost.
void to_json(Json& j, const TokenRef& v) {
  write_fields(j, v);
  if (v.pending_secret) j["secret"] = *v.pending_secret;
}

void read_value(const Json& j, TokenRef& v) {
  FieldReader r(j, "TokenRef");
  fields(r, v);
  std::optional<std::string> s;
  r.opt("secret", s);
  if (s && !s->empty()) v.pending_secret = s;
}

template <class V>
void fields(V& v, AuthState& a) {
  v.nonnull("token", a.token);
  v.nonnull("email", a.email);
  v.nonnull("last_ok", a.last_ok);
}
KELVRA_JSON_RECORD(AuthState)

template <class V>
void fields(V& v, AppStore& s) {
  v.nonnull("identity", s.identity);
  v.nonnull("workspaces", s.workspaces);
  v.nonnull("current", s.current);
  v.nonnull("seq", s.seq);
  v.nonnull("tokens", s.tokens);
  v.opt("default_token_id", s.default_token_id);
  v.nonnull("auth", s.auth);
  v.nonnull("mail", s.mail);
  v.nonnull("inbox", s.inbox);
  v.opt("mirror_dir", s.mirror_dir);
  v.nonnull("mirror_onboarded", s.mirror_onboarded);
  v.nonnull("tour", s.tour);
  v.nonnull("plugin_tours", s.plugin_tours);
}
// Read only through from_text, which adds the file's own checks.
KELVRA_JSON_WRITER(AppStore)

AppStore AppStore::from_text(std::string_view text) {
  Json j = parse_strict(text, {"plugin_tours"});
  AppStore s;
  read_fields(j, s, "AppStore");
  // Mail settings refuse null under any key, known or not.
  if (j.contains("mail") && j["mail"].is_object())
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
    std::cerr << "[store] could not move " << tmp.string() << " over " << file.string() << ": " << std::strerror(errno)
              << "\n";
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
