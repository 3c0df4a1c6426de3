// The claims on open database files, matched by path or by device and inode.
#include "store/file_registry.hpp"

#include <sys/stat.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <system_error>

#include "util/error.hpp"

namespace fs = std::filesystem;

namespace db {

namespace {

// An inode number is unique only within its device, so both are compared.
struct FileId {
  dev_t dev;
  ino_t ino;
  bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

// stat follows links, so a symbolic link has its target's id; a file not created yet has none and
// matches only by path.
std::optional<FileId> file_id(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

struct Entry {
  fs::path key;
  fs::path path;  // as opened, to learn its file id once the engine made it
  std::optional<FileId> id;
};

struct Registry {
  std::mutex m;
  std::condition_variable cv;
  std::list<Entry> live;

  // A file moved or linked keeps its id, so both keys are checked.
  bool busy(const fs::path& key, const std::optional<FileId>& id) {
    for (auto& e : live) {
      // An entry claimed before its file existed is looked up again at each check; once found, the
      // id is kept, so a later rename still matches.
      if (!e.id) e.id = file_id(e.path);
      if (e.key == key) return true;
      if (id && e.id && *e.id == *id) return true;
    }
    return false;
  }
};

Registry& reg() {
  static Registry r;
  return r;
}

// The list keeps this iterator valid while other claims come and go. The entry leaves when the
// last shared_ptr from claim_file is dropped.
struct Claim {
  std::list<Entry>::iterator it;
  ~Claim() {
    auto& r = reg();
    {
      std::lock_guard<std::mutex> g(r.m);
      r.live.erase(it);
    }
    // Waiters may want different files, so all are woken and each checks its own.
    r.cv.notify_all();
  }
};

}  // namespace

fs::path canonical_key(const fs::path& file) {
  std::error_code ec;
  fs::path abs = fs::absolute(file, ec);
  if (ec) abs = file;
  fs::path c = fs::weakly_canonical(abs, ec);
  return ec ? abs.lexically_normal() : c;
}

std::shared_ptr<void> claim_file(const fs::path& file, std::chrono::milliseconds wait) {
  fs::path key = canonical_key(file);
  auto& r = reg();
  std::unique_lock<std::mutex> lk(r.m);
  // Fixed once, so wake-ups for other files do not lengthen the wait.
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (r.busy(key, file_id(key))) {
    // After a timeout the file is checked once more, so a claim dropped right at the deadline
    // still lets this one through.
    if (r.cv.wait_until(lk, deadline) == std::cv_status::timeout && r.busy(key, file_id(key)))
      throw kelvra::UserError(
          "This database file is already open in Kelvra as another workspace. Close it there first.");
  }
  r.live.push_back(Entry{key, key, file_id(key)});
  auto c = std::make_shared<Claim>();
  c->it = std::prev(r.live.end());
  return c;
}

bool file_claimed(const fs::path& file) {
  fs::path key = canonical_key(file);
  auto& r = reg();
  std::lock_guard<std::mutex> g(r.m);
  return r.busy(key, file_id(key));
}

}  // namespace db
