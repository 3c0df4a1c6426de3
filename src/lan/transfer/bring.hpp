// Bringing workspaces from a paired device: one job a workspace, one worker a bring, pieces checked by SHA-256.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"

namespace kelvra {
class AppState;
}

namespace lan_send {

struct Job {
  std::string id;
  std::string peer_name;
  std::string name;
  std::string phase;  // "waiting", "fetching", "arrived", "failed"
  uint64_t done = 0;
  uint64_t total = 0;
  uint64_t reused = 0;
  std::string error;
  std::string arrived;
  int64_t at = 0;
};
void to_json(kelvra::Json& j, const Job& job);

// Queues the jobs and starts their worker. Throws kelvra::UserError.
void bring(const std::string& peer, const std::vector<std::pair<std::string, std::string>>& items);
std::vector<Job> jobs_now();
// (new workspace id, installed name). Throws kelvra::UserError with the job's failure.
std::pair<std::string, std::string> fetch_one(
    const std::string& peer, const std::string& peer_name, const std::string& job, const std::string& ws);
// A listed path's parts joined again; nothing for an empty, ".", ".." part or one holding a backslash, ":" or NUL.
std::optional<std::filesystem::path> safe_rel(const std::string& text);
// The staged name of a listed path; nothing when this device won't write it.
std::optional<std::filesystem::path> staged_name(const std::string& path);

void forget_jobs_for_testing();
// Replaces the reading of free disk space (empty: the system's own).
void set_free_space_for_testing(std::function<uint64_t(const std::filesystem::path&)> f);

}  // namespace lan_send

namespace db {
// Files of fresh snapshots of up to three local workspaces, then their attached files, as seeds.
std::vector<std::filesystem::path> lan_seed_pieces(
    kelvra::AppState& state, const std::vector<std::string>& ids, const std::filesystem::path& seed_folder);
}  // namespace db
