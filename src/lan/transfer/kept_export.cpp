// Keeping each workspace's last export for the next copy: the database's file stamps decide whether it still holds.
#include "lan/transfer/kept_export.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include "lan/pairing/crypto.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"

namespace db {

namespace {

// How long a kept export outlives its last use, as a sending copy does.
constexpr int64_t kKeptSeconds = 1800;
// A file written this recently may be written again within the same clock tick unseen.
constexpr int64_t kSettledNs = 1'000'000'000;

struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime = 0, ctime = 0;  // ns
  bool operator==(const FileStamp&) const = default;
};

int64_t ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

FileStamp stamp_of(const fs::path& p) {
  struct stat st {};
  FileStamp s;
  if (::stat(p.c_str(), &st) != 0) return s;
  s = {true, st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
  return s;
}

// The database file and its write-ahead log: every commit changes one of them.
struct DbStamp {
  FileStamp db, wal;
  bool operator==(const DbStamp&) const = default;
  bool settled(int64_t now_ns) const {
    for (const FileStamp* f : {&db, &wal})
      if (f->exists && (now_ns - f->mtime < kSettledNs || now_ns - f->ctime < kSettledNs)) return false;
    return db.exists;
  }
};

struct Kept {
  DbStamp stamp;
  fs::path folder;
  LanFiles files;                                    // paths inside folder
  std::map<std::string, lan_send::SizeHash> hashes;  // by relative name
  int64_t used = 0;
};

struct Known {
  lan_send::SizeHash hash;
  FileStamp stamp;
};

std::mutex& kept_m() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, Kept>& KEPT() {  // by workspace id
  static auto* k = new std::map<std::string, Kept>;
  return *k;
}
std::map<std::string, Known>& KNOWN() {  // by path of a handed-out file
  static auto* k = new std::map<std::string, Known>;
  return *k;
}

int64_t real_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}
int64_t mono_s() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Links the kept files into folder; nothing when one can't be.
std::optional<LanFiles> link_into(const Kept& k, const fs::path& folder) {
  LanFiles out;
  for (const auto& [rel, path] : k.files) {
    const fs::path to = folder / fs::path(rel);
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    if (ec || ::link(path.c_str(), to.c_str()) != 0) return std::nullopt;
    out.emplace_back(rel, to);
  }
  return out;
}

void remember(const LanFiles& files, const std::map<std::string, lan_send::SizeHash>& hashes) {
  auto& known = KNOWN();
  // Entries of copies that have gone since are dropped as new ones come.
  for (auto it = known.begin(); it != known.end();) {
    if (!stamp_of(it->first).exists) it = known.erase(it);
    else ++it;
  }
  for (const auto& [rel, path] : files)
    if (auto h = hashes.find(rel); h != hashes.end()) known[path.native()] = {h->second, stamp_of(path)};
}

}  // namespace

std::pair<kelvra::WorkspaceRef, LanFiles> lan_export_kept(
    kelvra::AppState& state, const std::string& id, const fs::path& folder) {
  const fs::path kept_root = state.data_dir() / "lan-kept";
  return lan_with_ws(state, id, [&](duck::Connection& c, const fs::path& db_file) -> LanFiles {
    const DbStamp now{stamp_of(db_file), stamp_of(fs::path(db_file.native() + ".wal"))};
    const int64_t t = mono_s();
    {
      std::lock_guard<std::mutex> g(kept_m());
      auto& kept = KEPT();
      for (auto it = kept.begin(); it != kept.end();) {
        const bool stale = it->first == id && !(it->second.stamp == now);
        if (stale || t - it->second.used >= kKeptSeconds || !fs::exists(it->second.folder)) {
          remove_quietly(it->second.folder);
          it = kept.erase(it);
        } else {
          ++it;
        }
      }
      if (auto it = kept.find(id); it != kept.end()) {
        if (auto files = link_into(it->second, folder)) {
          it->second.used = t;
          remember(*files, it->second.hashes);
          return *files;
        }
        remove_quietly(folder);
        remove_quietly(it->second.folder);
        kept.erase(it);
      }
    }
    LanFiles files = lan_export(c, folder);
    if (!now.settled(real_ns())) return files;
    Kept k{now, kept_root / ("kept-" + lan_pair::hex(lan_pair::random_array<8>())), {}, {}, t};
    for (const auto& [rel, path] : files) {
      try {
        k.hashes[rel] = lan_send::size_and_hash(path);
      } catch (const kelvra::UserError&) {
        return files;
      }
    }
    auto linked = link_into(Kept{now, {}, files, {}, t}, k.folder);
    if (!linked) {
      remove_quietly(k.folder);
      return files;
    }
    k.files = std::move(*linked);
    std::lock_guard<std::mutex> g(kept_m());
    remember(files, k.hashes);
    if (auto it = KEPT().find(id); it != KEPT().end()) remove_quietly(it->second.folder);
    KEPT()[id] = std::move(k);
    return files;
  });
}

lan_send::SizeHash lan_hash_of(const fs::path& path) {
  {
    std::lock_guard<std::mutex> g(kept_m());
    auto& known = KNOWN();
    if (auto it = known.find(path.native()); it != known.end()) {
      const Known k = it->second;
      known.erase(it);
      if (k.stamp.exists && k.stamp == stamp_of(path)) return k.hash;
    }
  }
  return lan_send::size_and_hash(path);
}

}  // namespace db
