// Opening workspace files, finding open ones, read-only borrows and the move of
// an access token that older versions kept inside a workspace.
#include <iostream>

#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "store/file_registry.hpp"
#include "store/token_secrets.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace fs = std::filesystem;

namespace kelvra {

ReadConn ReadConn::locked(DbRef db, Guarded<db::DbInner>::Lock lock) {
  ReadConn r;
  r.ref_ = std::move(db);
  r.lock_.emplace(std::move(lock));
  return r;
}

ReadConn ReadConn::own(std::shared_ptr<void> claim, std::unique_ptr<duck::Database> db) {
  ReadConn r;
  r.claim_ = std::move(claim);
  r.db_ = std::move(db);
  r.own_ = std::make_unique<duck::Connection>(*r.db_);
  return r;
}

// The connection goes before its database, and the lock before the reference, which is released
// with the other members after this body. claim_ also outlives db_, so whoever waits for the file
// gets it only once this instance is closed.
ReadConn::~ReadConn() {
  own_.reset();
  db_.reset();
  lock_.reset();
}

duck::Connection& ReadConn::conn() { return lock_ ? (**lock_).c() : *own_; }

db::DbInner AppState::open_db(const std::string& file) {
  fs::path path = data_dir() / file;
  std::string ws_name, ident, email;
  {
    // Copies are taken and the store unlocked before claim_file, which may wait five seconds.
    auto s = store.lock();
    for (const auto& w : s->workspaces)
      if (w.file == file) {
        ws_name = w.name;
        break;
      }
    ident = s->identity.name;
    email = s->auth.email;
  }
  // Claimed before the engine touches the file; if the open throws, the local claim is dropped on
  // the way out.
  auto claim = db::claim_file(path);
  db::DbInner d = db::DbInner::open(fs::path(path_text(path)));
  d.file_claim = std::move(claim);
  d.identity_name = trim_ws(ident);
  d.account_email = trim_ws(email);
  d.rename_workspace_folder(ws_name);
  return d;
}

DbRef AppState::open_db_for(const std::string& ws) {
  try {
    // A lock that cannot be had counts as no match, and the search goes on to the slots.
    auto m = main_ws.lock();
    if (*m == ws) return main_db_;
  } catch (const UserError&) {
  }
  try {
    auto s = slots.lock();
    auto it = s->find(ws);
    return it == s->end() ? nullptr : it->second;
  } catch (const UserError&) {
    return nullptr;
  }
}

std::optional<ReadConn> AppState::read_conn(const std::string& ws, const fs::path& path) {
  if (DbRef ref = open_db_for(ws)) {
    try {
      // An open database is read through its own connection, under its lock, which the ReadConn
      // holds until it is destroyed.
      auto l = ref->lock();
      return ReadConn::locked(ref, std::move(l));
    } catch (const UserError&) {
      return std::nullopt;
    }
  }
  try {
    // A borrow counts as an instance too: a read-write open waits for it.
    auto claim = db::claim_file(path, std::chrono::seconds(1));
    auto d = std::make_unique<duck::Database>(
        path_text(path), std::map<std::string, std::string>{{"access_mode", "READ_ONLY"}});
    return ReadConn::own(std::move(claim), std::move(d));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// The relay server's access tokens begin with this.
constexpr const char* kRelayPrefix = "rly_";

bool is_relay_secret(const std::string& secret) {
  size_t i = 0;
  while (i < secret.size() && std::isspace(static_cast<unsigned char>(secret[i]))) ++i;
  // i is at most the size, so compare does not throw on a blank secret. For "  rly_ab" i is 2 and
  // the four characters from there match; "rly" is too short and gives false.
  return secret.compare(i, 4, kRelayPrefix) == 0 && secret.size() - i >= 4;
}

// An old "token" string inside the stored place configuration (left there).
std::optional<std::string> legacy_token(db::DbInner& d) {
  auto raw = d.get_kv("gh_config");
  if (!raw) return std::nullopt;
  Json cfg = Json::parse(*raw, nullptr, false);
  if (cfg.is_discarded() || !cfg.is_object()) return std::nullopt;
  auto it = cfg.find("token");
  if (it == cfg.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

// Removes that token once its secret is safe in the key ring.
void drop_legacy_token(db::DbInner& d, const std::string& tok) {
  auto raw = d.get_kv("gh_config");
  if (!raw) return;
  Json cfg = Json::parse(*raw, nullptr, false);
  if (cfg.is_discarded() || !cfg.is_object()) return;
  auto it = cfg.find("token");
  // The lock was released since the token was read, so a token changed meanwhile is left alone.
  if (it == cfg.end() || !it->is_string() || it->get<std::string>() != tok) return;
  cfg.erase("token");
  d.save_json_kv("gh_config", cfg);
}

void set_token_id_if_empty(db::DbInner& d, const std::string& id) {
  Json cfg = Json::object();
  if (auto raw = d.get_kv("gh_config")) {
    try {
      cfg = Json::parse(*raw);
    } catch (const std::exception&) {
      cfg = Json::object();
    }
    if (!cfg.is_object()) cfg = Json::object();
  }
  auto it = cfg.find("token_id");
  if (it != cfg.end() && it->is_string() && !it->get<std::string>().empty()) return;
  cfg["token_id"] = id;
  d.save_json_kv("gh_config", cfg);
}

}  // namespace

// The database is locked to read the token, released while the store is updated, then locked again
// to edit gh_config. Removal comes last: an earlier return leaves the token where a later run can
// find it.
void AppState::migrate_legacy_token() {
  std::optional<std::string> tok;
  try {
    auto l = main_db_->lock();
    tok = legacy_token(*l);
  } catch (const UserError&) {
  }
  if (!tok) return;
  std::string id;
  try {
    auto folder = data_dir();
    auto s = store.lock();
    // A secret that is already known reuses its id, so a repeated run adds no second entry.
    for (const auto& t : s->tokens)
      if (t.secret == *tok) {
        id = t.id;
        break;
      }
    if (id.empty()) {
      // With seq 7 this is "tok8". seq moves only after the key ring has taken the secret, so a
      // failed try uses up no number.
      std::string fresh = "tok" + std::to_string(s->seq + 1);
      try {
        keep_token_secret(secrets(), folder, fresh, *tok);
      } catch (const std::exception& e) {
        // Left where it is until a later start finds a key ring: app.json never
        // takes the secret.
        std::cerr << "[store] could not move an imported token into the key ring: " << e.what() << "\n";
        return;
      }
      s->seq += 1;
      id = fresh;
      // pending_secret stays empty, so to_json writes no secret; the last value lives in memory
      // only.
      TokenRef t{id, "Imported token", is_relay_secret(*tok) ? "relay" : "github", std::nullopt, *tok};
      s->tokens.push_back(std::move(t));
    }
    if (!s->default_token_id || s->default_token_id->empty()) s->default_token_id = id;
    s->save(folder / "app.json");
  } catch (const UserError&) {
    return;  // the store is unusable; the token stays where it was
  }
  try {
    auto l = main_db_->lock();
    // Both calls read gh_config afresh, so the second builds on what the first saved.
    drop_legacy_token(*l, *tok);
    set_token_id_if_empty(*l, id);
  } catch (const UserError&) {
  }
}

}  // namespace kelvra
