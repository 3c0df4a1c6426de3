// The one interface to a remote store (a GitHub repository or a relay space) and its factory.
#pragma once
// Kept free of project headers so the clients of both kinds (and every caller)
// can include it without tying their folders to this one.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Inside db: a namespace `sync` beside the C library's sync() would not compile.
namespace db {
struct PlaceConfig;

namespace sync {

// One file of a workspace's files form: repository path and content.
struct RepoFile {
  std::string path;
  std::string content;
};

// One version at a place.
struct Commit {
  std::string id;
  std::optional<std::string> parent;  // the first parent
  std::string author;
  std::string date;
  std::string message;
};

struct CommitMeta {
  std::string author;  // "someone" when the place names none
  std::string date;
  std::string message;  // first line only
};

// A version's manifest and its table files keyed by the manifest's file names.
struct Snapshot {
  std::string manifest;
  std::map<std::string, std::string> files;
};

// A review in the shape of a pull request.
using Review = nlohmann::ordered_json;

// Every operation answers its value or throws kelvra::UserError with the
// place's sentence. A missing file, manifest, branch or version is "nothing"
// (an empty optional), never an error. The read operations (manifest, table,
// snapshot, head, branches, commit_meta, history, hashes, audit, recovery,
// reviews) may be called from several threads at once; set_branch only by the
// single owner before those calls.
class SyncBackend {
 public:
  virtual ~SyncBackend() = default;
  virtual std::string connect() = 0;
  virtual std::string test() = 0;
  virtual std::string login() = 0;
  virtual const PlaceConfig& config() const = 0;
  virtual void set_branch(const std::string& branch) = 0;
  virtual std::optional<std::string> read_manifest(const std::string& ref) = 0;
  // The bytes of "kelvra/tables/{file}" at ref.
  virtual std::optional<std::string> read_table(const std::string& ref, const std::string& file) = 0;
  virtual std::optional<Snapshot> read_snapshot(const std::string& ref) = 0;
  // The new commit's id, on the current branch.
  virtual std::string push(const std::vector<RepoFile>& files, const std::string& message) = 0;
  // On top of onto (with `also` as a second parent). Answers "MOVED" when the
  // branch has moved past onto and force is not set.
  virtual std::string push_onto(const std::vector<RepoFile>& files, const std::string& message,
      const std::string& branch, const std::optional<std::string>& onto, const std::optional<std::string>& also,
      bool force) = 0;
  virtual std::optional<std::string> head(const std::string& branch) = 0;
  virtual std::vector<std::pair<std::string, std::string>> list_branches() = 0;
  virtual CommitMeta commit_meta(const std::string& id) = 0;
  virtual std::vector<Commit> history(const std::string& ref, size_t limit) = 0;
  // Repository path → content hash; equal hashes mean equal contents (same place only).
  virtual std::optional<std::map<std::string, std::string>> file_hashes(const std::string& ref) = 0;
  virtual std::vector<RepoFile> fetch_audit_files(const std::string& ref) = 0;
  virtual std::vector<RepoFile> fetch_recovery_files(const std::string& ref) = 0;
  virtual std::vector<Review> list_reviews() = 0;
  virtual Review get_review(int64_t number) = 0;
  virtual Review open_review(
      const std::string& head, const std::string& base, const std::string& title, const std::string& body) = 0;
  virtual void approve_review(int64_t number) = 0;
  virtual std::vector<std::string> approvals(int64_t number) = 0;
  virtual void request_changes(int64_t number, const std::string& reason) = 0;
  virtual void close_review(int64_t number, const std::string& reason) = 0;
  virtual void merge_review(int64_t number) = 0;
};

// The client for a place (its token filled in): the relay client when kind is
// exactly "relay", else the GitHub client. Never fails; a place that cannot
// work fails at connect.
std::shared_ptr<SyncBackend> backend(const PlaceConfig& config);

using BackendFactory = std::function<std::shared_ptr<SyncBackend>(const PlaceConfig&)>;
// Tests put a stand-in place behind the factory; an empty function restores it.
void set_backend_factory_for_testing(BackendFactory f);

// A file name a place gave (a manifest's "file", a path past "kelvra/tables/"):
// one plain name, no "/", "\", "." or "..", NUL or control character.
bool plain_file_name(std::string_view name);
// A ref from the page or a config: not empty, no NUL or control character, no
// "." or ".." segment between slashes.
bool safe_ref(std::string_view ref);

}  // namespace sync
}  // namespace db
