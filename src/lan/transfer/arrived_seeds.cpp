// Keeping what a copy was rebuilt from: bringing it again then needn't export the copy to find unchanged files.
#include "lan/transfer/arrived_seeds.hpp"

#include <unistd.h>

#include <chrono>
#include <mutex>

#include "lan/pairing/crypto.hpp"

namespace lan_send {

namespace fs = std::filesystem;

namespace {

// As long as a sender keeps its copies; and no more copies than a bring seeds from.
constexpr int64_t kKeptSeconds = 1800;
constexpr size_t kKeptCopies = 3;

// One installed copy's seeds. The paths in by_sha lie inside folder, so deleting the folder ends
// them all, and at is a reading of mono_s, not a date.
struct Kept {
  fs::path folder;
  std::map<std::string, fs::path> by_sha;
  int64_t at = 0;
};

// Allocated once and not freed, so a detached bring worker can still lock it while the process
// exits.
std::mutex& kept_m() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, Kept>& KEPT() {  // by local workspace id
  static auto* k = new std::map<std::string, Kept>;
  return *k;
}

int64_t mono_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Drops what has run out, and the oldest while there are more than room.
void prune(std::map<std::string, Kept>& kept, int64_t t, size_t room) {
  // Age counts from keep_arrived, and reading the seeds doesn't renew it: a copy kept at 200 goes
  // at 2000, since 2000 - 200 reaches 1800.
  for (auto it = kept.begin(); it != kept.end();) {
    if (t - it->second.at >= kKeptSeconds) {
      remove_quietly(it->second.folder);
      it = kept.erase(it);
    } else {
      ++it;
    }
  }
  while (kept.size() > room) {
    auto oldest = kept.begin();
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if (it->second.at < oldest->second.at) oldest = it;
    remove_quietly(oldest->second.folder);
    kept.erase(oldest);
  }
}

}  // namespace

ArrivedLinks link_arrived(const fs::path& root, const std::vector<ArrivedFile>& files) {
  ArrivedLinks out;
  if (files.empty()) return out;
  out.folder = root / ("arrived-" + lan_pair::hex(lan_pair::random_array<8>()));
  for (const auto& f : files) {
    const fs::path to = out.folder / fs::path(f.rel);
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    // A hard link shares the file's data without copying it and outlives the staged name. It fails
    // across file systems or when the name exists; one failure gives up the whole set.
    if (ec || ::link(f.path.c_str(), to.c_str()) != 0) {
      remove_quietly(out.folder);
      return {};
    }
    out.by_sha.emplace(f.sha256, to);
  }
  return out;
}

void drop_arrived(const ArrivedLinks& links) {
  if (!links.folder.empty()) remove_quietly(links.folder);
}

void keep_arrived(ArrivedLinks links, const std::string& local_id) {
  if (links.by_sha.empty()) return;
  Kept k{std::move(links.folder), std::move(links.by_sha), mono_s()};
  std::lock_guard<std::mutex> g(kept_m());
  auto& kept = KEPT();
  if (auto it = kept.find(local_id); it != kept.end()) {
    remove_quietly(it->second.folder);
    kept.erase(it);
  }
  // Pruning to one below the limit (3 - 1 = 2) leaves room for the copy added next.
  prune(kept, k.at, kKeptCopies - 1);
  kept.emplace(local_id, std::move(k));
}

// The lock ends with the call, so a later prune may delete a returned path. Callers must cope with
// a file that has gone, as copy_checked does by returning false.
std::map<std::string, fs::path> arrived_seeds(const std::string& local_id) {
  std::lock_guard<std::mutex> g(kept_m());
  auto& kept = KEPT();
  prune(kept, mono_s(), kKeptCopies);
  auto it = kept.find(local_id);
  if (it == kept.end()) return {};
  std::map<std::string, fs::path> out;
  for (const auto& [sha, path] : it->second.by_sha)
    if (fs::is_regular_file(path)) out.emplace(sha, path);
  return out;
}

void forget_arrived_for_testing() {
  std::lock_guard<std::mutex> g(kept_m());
  for (auto& [id, k] : KEPT()) remove_quietly(k.folder);
  KEPT().clear();
}

}  // namespace lan_send
