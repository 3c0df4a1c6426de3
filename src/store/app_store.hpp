// An account's app.json: identity, workspaces, counters, token names, sign-in
// state, mail settings, mirror folder and tours. Secrets never stay in it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/inbox_mark.hpp"
#include "store/mail_account.hpp"
#include "util/json.hpp"

namespace kelvra {

class SecretStore;

struct AppIdentity {
  std::string name;
  std::optional<std::string> account_id;
  std::optional<std::string> email;
  bool subscribed = false;
};

struct WorkspaceRef {
  std::string id;
  std::string name;
  std::string file;
  WorkspaceRef clone() const { return *this; }
};

struct TokenRef {
  std::string id;
  std::string name;
  std::string kind;
  // A secret found in the file that the key ring did not take yet; written back
  // only while it is pending, so it is never lost.
  std::optional<std::string> pending_secret;
  // In memory only: read from the key ring when the store is loaded.
  std::string secret;
};

struct AuthState {
  std::string token;
  std::string email;
  int64_t last_ok = 0;
};

struct AppStore {
  AppIdentity identity;
  std::vector<WorkspaceRef> workspaces;
  std::string current;
  uint64_t seq = 0;
  std::vector<TokenRef> tokens;
  std::optional<std::string> default_token_id;
  AuthState auth;
  mail::MailAccount mail;
  inbox::Mark inbox;
  std::optional<std::string> mirror_dir;
  bool mirror_onboarded = false;
  std::string tour;
  std::map<std::string, std::string> plugin_tours;

  // Not part of the file: a session token that was found in the file when the
  // key ring could not take it. The application state keeps it in memory.
  std::optional<std::string> carried_session_token;

  // Not part of the file: the workspace and token ids this process last read
  // from the file or wrote to it. An id on disk that is neither here nor
  // there was added by another writer, and a save keeps it.
  std::vector<std::string> seen_workspaces;
  std::vector<std::string> seen_tokens;

  // Never fails: a file that cannot be used gives the default store (kept as
  // "app.json.bad-{unix seconds}" beside it when it existed but did not read).
  static AppStore load(const std::filesystem::path& file, SecretStore& secrets);
  static AppStore load(const std::filesystem::path& file);  // the process-wide key ring
  // Re-reads the file and merges into this store what another writer added
  // there (workspaces and tokens by id, the larger seq), then writes it. So an
  // acknowledged workspace is never dropped from the list; what this process
  // removed stays removed. Failures go to standard error; returns whether the
  // file was written.
  bool save(const std::filesystem::path& file);

  // The file's text, exactly as save writes it.
  std::string text() const;
  // Strict reading by the file's rules; throws JsonError.
  static AppStore from_text(std::string_view text);
};

void to_json(Json& j, const AppIdentity& v);
void to_json(Json& j, const WorkspaceRef& v);
void to_json(Json& j, const TokenRef& v);
void to_json(Json& j, const AuthState& v);
void to_json(Json& j, const AppStore& v);
void read_value(const Json& j, AppIdentity& v);
void read_value(const Json& j, WorkspaceRef& v);
void read_value(const Json& j, TokenRef& v);
void read_value(const Json& j, AuthState& v);

// Writes text to a ".tmp" sibling, flushes it to disk and moves it over `file`.
// On failure prints the "[store]" line and returns false.
bool write_file_atomic(const std::filesystem::path& file, const std::string& text);

}  // namespace kelvra
