// A sync place in memory for tests: commits, branches, SHA-256 file hashes, injected errors, call counts.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "places/place_config.hpp"
#include "util/json.hpp"
#include "versions/hooks.hpp"

namespace fake_sync {

// The place's contents, shared by every client made on it.
struct Store {
  struct Version {
    std::string id;
    std::optional<std::string> parent;
    std::optional<std::string> also;
    std::string author = "tester";
    std::string date = "2026-01-01T00:00:00Z";
    std::string message;
    std::map<std::string, std::string> files;  // repository path → content
  };
  std::mutex mu;
  std::map<std::string, Version> versions;
  std::map<std::string, std::string> branches;  // branch → head id
  std::map<std::string, std::string> errors;    // operation → sentence it answers
  std::map<std::string, int> calls;             // operation → times called
  std::vector<size_t> history_limits;
  int next_id = 1;

  // A version on a branch, its files on top of the branch's head; its id.
  std::string add(const std::string& branch, const std::map<std::string, std::string>& files,
      const std::string& message = "", bool replace_all = false);
  int count(const std::string& op);
};

class FakeBackend final : public db::sync::SyncBackend {
 public:
  FakeBackend(std::shared_ptr<Store> store, const db::PlaceConfig& cfg) : store_(std::move(store)), cfg_(cfg) {}

  std::string connect() override;
  std::string test() override;
  std::string login() override;
  const db::PlaceConfig& config() const override { return cfg_; }
  void set_branch(const std::string& b) override { cfg_.branch = b; }
  std::optional<std::string> read_manifest(const std::string& ref) override;
  std::optional<std::string> read_table(const std::string& ref, const std::string& file) override;
  std::optional<db::sync::Snapshot> read_snapshot(const std::string& ref) override;
  std::string push(const std::vector<db::sync::RepoFile>& files, const std::string& message) override;
  std::string push_onto(const std::vector<db::sync::RepoFile>& files, const std::string& message,
      const std::string& branch, const std::optional<std::string>& onto, const std::optional<std::string>& also,
      bool force) override;
  std::optional<std::string> head(const std::string& branch) override;
  std::vector<std::pair<std::string, std::string>> list_branches() override;
  db::sync::CommitMeta commit_meta(const std::string& id) override;
  std::vector<db::sync::Commit> history(const std::string& ref, size_t limit) override;
  std::optional<std::map<std::string, std::string>> file_hashes(const std::string& ref) override;
  std::vector<db::sync::RepoFile> fetch_audit_files(const std::string& ref) override;
  std::vector<db::sync::RepoFile> fetch_recovery_files(const std::string& ref) override;
  std::vector<db::sync::Review> list_reviews() override;
  db::sync::Review get_review(int64_t number) override;
  db::sync::Review open_review(
      const std::string& head, const std::string& base, const std::string& title, const std::string& body) override;
  void approve_review(int64_t number) override;
  std::vector<std::string> approvals(int64_t number) override;
  void request_changes(int64_t number, const std::string& reason) override;
  void close_review(int64_t number, const std::string& reason) override;
  void merge_review(int64_t number) override;

 private:
  // Counts the call and throws the injected error; the caller holds the lock.
  void enter(const std::string& op);
  const Store::Version* resolve(const std::string& ref) const;
  std::string branch() const { return cfg_.branch.empty() ? "main" : cfg_.branch; }

  std::shared_ptr<Store> store_;
  db::PlaceConfig cfg_;
};

std::string sha256_hex(const std::string& bytes);

// Routes db::sync::backend to clients on this store until the guard ends.
struct Installed {
  explicit Installed(std::shared_ptr<Store> s);
  ~Installed();
  std::shared_ptr<Store> store;
};

}  // namespace fake_sync
