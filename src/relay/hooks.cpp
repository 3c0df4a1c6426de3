// The places' services to other subsystems: the actor's owner, a ready place with its token, the two clients.
#include "relay/hooks.hpp"

#include <mutex>

#include "db/db_inner.hpp"
#include "relay/gh_config.hpp"
#include "relay/places.hpp"
#include "relay/relay_client.hpp"
#include "relay/tokens.hpp"
#include "util/error.hpp"
#include "versions/hooks.hpp"

namespace db {

namespace {

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

std::mutex& ready_mu() {
  static std::mutex m;
  return m;
}
ReadyPlace& ready_override() {
  static ReadyPlace f;
  return f;
}

constexpr const char* kNoGithub = "GitHub isn't in this build yet.";

// The GitHub client is not built: every operation says so.
class UnconnectedPlace final : public sync::SyncBackend {
 public:
  explicit UnconnectedPlace(const GhConfig& c) : cfg_(c) {}
  [[noreturn]] static void refuse() { throw kelvra::UserError(kNoGithub); }
  std::string connect() override { refuse(); }
  std::string test() override { refuse(); }
  std::string login() override { refuse(); }
  const GhConfig& config() const override { return cfg_; }
  void set_branch(const std::string& b) override { cfg_.branch = b; }
  std::optional<std::string> read_manifest(const std::string&) override { refuse(); }
  std::optional<std::string> read_table(const std::string&, const std::string&) override { refuse(); }
  std::optional<sync::Snapshot> read_snapshot(const std::string&) override { refuse(); }
  std::string push(const std::vector<sync::RepoFile>&, const std::string&) override { refuse(); }
  std::string push_onto(const std::vector<sync::RepoFile>&, const std::string&, const std::string&,
                        const std::optional<std::string>&, const std::optional<std::string>&, bool) override {
    refuse();
  }
  std::optional<std::string> head(const std::string&) override { refuse(); }
  std::vector<std::pair<std::string, std::string>> list_branches() override { refuse(); }
  sync::CommitMeta commit_meta(const std::string&) override { refuse(); }
  std::vector<sync::Commit> history(const std::string&, size_t) override { refuse(); }
  std::optional<std::map<std::string, std::string>> file_hashes(const std::string&) override { refuse(); }
  std::vector<sync::RepoFile> fetch_audit_files(const std::string&) override { refuse(); }
  std::vector<sync::RepoFile> fetch_recovery_files(const std::string&) override { refuse(); }
  std::vector<sync::Review> list_reviews() override { refuse(); }
  sync::Review get_review(int64_t) override { refuse(); }
  sync::Review open_review(const std::string&, const std::string&, const std::string&, const std::string&) override {
    refuse();
  }
  void approve_review(int64_t) override { refuse(); }
  std::vector<std::string> approvals(int64_t) override { refuse(); }
  void request_changes(int64_t, const std::string&) override { refuse(); }
  void close_review(int64_t, const std::string&) override { refuse(); }
  void merge_review(int64_t) override { refuse(); }

 private:
  GhConfig cfg_;
};

}  // namespace

std::optional<std::string> place_owner_actor(DbInner& db) {
  GhConfig c = gh_load_config(db);
  if (!c.is_relay() && !trim(c.owner).empty()) return trim(c.owner);
  if (c.mirror && !c.mirror->is_relay() && !trim(c.mirror->owner).empty()) return trim(c.mirror->owner);
  return std::nullopt;
}

std::optional<std::string> ready_place(kelvra::AppState& state, const GhConfig& stored,
                                       const std::optional<std::string>& place, GhConfig& chosen, bool& mirror_chosen) {
  ReadyPlace f;
  {
    std::lock_guard<std::mutex> g(ready_mu());
    f = ready_override();
  }
  if (f) return f(stored, place, chosen, mirror_chosen);
  mirror_chosen = reads_mirror(stored, place);
  chosen = mirror_chosen ? *mirror_config(stored) : stored;
  chosen.token = workspace_token(state, chosen);
  return not_connected(chosen);
}

void set_ready_place_for_testing(ReadyPlace f) {
  std::lock_guard<std::mutex> g(ready_mu());
  ready_override() = std::move(f);
}

std::shared_ptr<sync::SyncBackend> relay_client(const GhConfig& config) { return std::make_shared<Relay>(config); }
std::shared_ptr<sync::SyncBackend> github_client(const GhConfig& config) {
  return std::make_shared<UnconnectedPlace>(config);
}

}  // namespace db
