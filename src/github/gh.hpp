// The GitHub client: its settings, requests and replies, Base64 and blob ids, and every operation it offers.
#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "places/place_config.hpp"
#include "platform/http/client.hpp"
#include "util/json.hpp"
#include "versions/hooks.hpp"

namespace db {

namespace gh {

// Where the client goes, read once at start from KELVRA_GITHUB_API,
// KELVRA_GITHUB_WEB, KELVRA_GITHUB_CLIENT_ID and KELVRA_GITHUB_CA.
struct Endpoints {
  std::string api = "https://api.github.com";
  std::string web = "https://github.com";
  std::string client_id;  // empty: device sign-in is not set up in this build
  std::string extra_ca_pem;
};
Endpoints endpoints();
// Tests point the client at their stand-in; the values are not checked.
void set_endpoints_for_testing(Endpoints e);
// An https base without userinfo, query or trailing "/"; empty when it is fine.
std::string base_problem(const std::string& base);
// "host[:port]" of an https address, empty when it is not one.
std::string https_host(const std::string& url);

// The waits of a push (a new branch showing) and a merge (GitHub deciding).
using Sleeper = std::function<void(std::chrono::milliseconds)>;
void sleep_for(std::chrono::milliseconds d);
// Tests count the waits instead of sleeping; empty restores real sleeping.
void set_sleeper_for_testing(Sleeper s);

// The largest reply read (a contents reply of a large table in Base64).
inline constexpr size_t kMaxReply = size_t(256) << 20;

struct Reply {
  uint16_t status = 0;
  std::string text;
  // A 403 that is GitHub's rate limit, not a refusal of access.
  bool rate_limited = false;
};

// The reply as JSON, or UserError with a sentence that says GitHub's answer couldn't be read.
kelvra::Json parse(const std::string& text);
[[noreturn]] void unreadable(std::string_view text);
// Line feeds as spaces, cut to 160 bytes (whole characters) and "…".
std::string short_text(const std::string& text);
// Git's object id of a blob with these bytes (40 lower-case hex digits).
std::string git_blob_id(std::string_view content);
// Standard Base64 with padding and no line breaks.
std::string base64(std::string_view bytes);
// Strict standard Base64 (canonical padding required) after carriage returns
// and line feeds are dropped; throws UserError with the decoder's message.
std::string unbase64(std::string_view text);
// The bytes of a blob request's body, written without a JSON tree:
// {"content":"<base64>","encoding":"base64"}.
std::string blob_body(std::string_view content);
// A ref or branch as one address segment ("team/ann" → "team%2Fann").
inline std::string ref_seg(std::string_view ref) { return http::segment(ref); }
// The bytes as UTF-8 text, invalid sequences replaced.
std::string as_text(std::string bytes);
// A repository path as segments, each encoded on its own.
std::string path_segs(std::string_view path);

struct GhUser {
  std::string login, name, created_at, type;
};
struct RepoAccess {
  bool is_org = false, can_push = false, is_admin = false;
};
struct Collaborator {
  std::string login;
  bool push = false, admin = false;
};
struct PendingInvitation {
  uint64_t id = 0;
  std::string login, created;
  bool look_only = false;  // "permissions" is "read"
};
struct Invitation {
  uint64_t id = 0;
  std::string owner, repo, from, sent;
  bool look_only = false;
};
void to_json(kelvra::Json& j, const Invitation& i);
struct FoundBackup {
  std::string owner, repo, branch, pushed_at, workspace, business;
  uint64_t tables = 0;
  bool shared = false;
};
void to_json(kelvra::Json& j, const FoundBackup& f);

// The review list as the page reads it: number, title, head, base, user.
kelvra::Json pr_info(const kelvra::Json& pr);

}  // namespace gh

class Gh final : public sync::SyncBackend {
 public:
  explicit Gh(PlaceConfig config);

  // ---- requests ----
  gh::Reply get(const std::string& path) const;
  gh::Reply body(const std::string& method, const std::string& path, const kelvra::Json& value) const;
  // A body already written (a blob).
  gh::Reply raw(const std::string& method, const std::string& path, std::string bytes) const;

  // ---- identity ----
  std::pair<std::string, std::string> target() const;
  std::string resolve_owner();
  std::string login() override;
  std::string test() override;
  std::optional<gh::GhUser> user(const std::string& name) const;
  gh::RepoAccess repo_access() const;

  // ---- reads ----
  std::optional<std::string> read_path_at(const std::string& path, const std::string& ref) const;
  std::optional<sync::Snapshot> read_snapshot(const std::string& ref) override;
  std::optional<std::string> head(const std::string& branch) override;
  std::vector<std::pair<std::string, std::string>> list_branches() override;
  sync::CommitMeta commit_meta(const std::string& id) override;
  std::vector<sync::Commit> history(const std::string& ref, size_t limit) override;
  std::optional<std::map<std::string, std::string>> file_hashes(const std::string& ref) override;
  std::vector<sync::RepoFile> fetch_audit_files(const std::string& ref) override;
  std::vector<sync::RepoFile> fetch_recovery_files(const std::string& ref) override;

  // ---- pushes ----
  std::string push(const std::vector<sync::RepoFile>& files, const std::string& message) override;
  std::string push_onto(const std::vector<sync::RepoFile>& files, const std::string& message, const std::string& branch,
      const std::optional<std::string>& onto, const std::optional<std::string>& also, bool force) override;

  // ---- reviews ----
  std::vector<sync::Review> list_reviews() override;
  sync::Review get_review(int64_t number) override;
  sync::Review open_review(
      const std::string& head, const std::string& base, const std::string& title, const std::string& body) override;
  void approve_review(int64_t number) override;
  std::vector<std::string> approvals(int64_t number) override;
  void request_changes(int64_t number, const std::string& reason) override;
  void close_review(int64_t number, const std::string& reason) override;
  void merge_review(int64_t number) override;

  // ---- team access ----
  std::optional<std::vector<gh::Collaborator>> collaborators() const;
  std::optional<std::vector<gh::PendingInvitation>> invitations() const;
  std::vector<gh::Invitation> my_invitations() const;
  bool invite(const std::string& login, bool look_only, bool with_permission) const;
  void accept_invitation(uint64_t id) const;
  void cancel_invitation(uint64_t id) const;
  void remove_collaborator(const std::string& login) const;

  // ---- back-ups on the account ----
  std::vector<gh::FoundBackup> find_backups();

  // ---- the rest of SyncBackend ----
  std::string connect() override { return resolve_owner(); }
  const PlaceConfig& config() const override { return config_; }
  void set_branch(const std::string& branch) override { config_.branch = branch; }
  std::optional<std::string> read_manifest(const std::string& ref) override;
  std::optional<std::string> read_table(const std::string& ref, const std::string& file) override;

 private:
  gh::Reply send(http::Request r) const;
  // "/repos/{owner}/{repo}" with both encoded, after target().
  std::string repo_path() const;
  std::optional<std::string> contents_text(const gh::Reply& r, const std::string& path) const;

  PlaceConfig config_;
  http::Options options_;
};

}  // namespace db
