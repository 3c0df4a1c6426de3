// The bring worker: prepare, seed from earlier copies, fetch pieces, rebuild, install, record the origin, done.
#include "lan/transfer/bring.hpp"

#include <openssl/evp.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "dispatch/command.hpp"
#include "lan/pairing/crypto.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/pairing/me.hpp"
#include "lan/pairing/protocol.hpp"
#include "lan/transfer/arrived_seeds.hpp"
#include "lan/transfer/hooks.hpp"
#include "lan/transfer/install.hpp"
#include "lan/transfer/snapshot.hpp"
#include "lan/transfer/wire.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"
#include "util/guarded.hpp"
#include "util/json_record.hpp"

namespace lan_send {

namespace fs = std::filesystem;
using kelvra::Json;
using kelvra::UserError;

namespace {

// Counted from the moment a job arrived or failed; waiting and fetching jobs don't run out.
constexpr int64_t kKeepSeconds = 600;
constexpr size_t kSeeds = 3;
// The most one copy may list, and what must stay free beyond it: room for the
// database rebuilt beside the copy (half again) and a gigabyte to spare.
constexpr uint64_t kMaxCopyBytes = 64'000'000'000;
constexpr uint64_t kSpareBytes = 1'000'000'000;
using kelvra::kPoisoned;
const char* kWontWrite = "That device named a file this one won't write.";

// Shared by the callers of bring, its detached workers and the listing. It isn't freed, so a
// worker still running at exit doesn't touch a destroyed list.
kelvra::Guarded<std::vector<Job>>& JOBS() {
  static auto* g = new kelvra::Guarded<std::vector<Job>>;
  return *g;
}

// Runs change on the job under the list's lock, so change must be short and must not lock JOBS
// again. An id that is no longer listed changes nothing, and a poisoned lock is swallowed:
// progress display must not stop a transfer.
template <class F>
void update(const std::string& id, F change) {
  try {
    auto l = JOBS().lock();
    for (auto& j : *l)
      if (j.id == id) {
        change(j);
        return;
      }
  } catch (const UserError&) {
  }
}

// The other device wrote this JSON, so a missing key, a wrong type or a value that isn't an object
// all give the default instead of throwing.
std::string text_or(const Json& j, const char* key, const std::string& dflt) {
  if (!j.is_object()) return dflt;
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : dflt;
}

// A negative, fractional or missing size counts as 0. For such an entry fetch_staged asks for no
// pieces, and the file passes only if its listed hash is that of empty content.
uint64_t size_of(const Json& e) {
  if (!e.is_object()) return 0;
  auto it = e.find("size");
  return it != e.end() && it->is_number_unsigned() ? it->get<uint64_t>() : 0;
}

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

std::function<uint64_t(const fs::path&)>& free_space_reader() {
  static auto* f = new std::function<uint64_t(const fs::path&)>;
  return *f;
}

// Bytes this user may still write below folder; unknown counts as plenty.
uint64_t free_space(const fs::path& folder) {
  if (auto& f = free_space_reader()) return f(folder);
  struct statvfs v {};
  if (::statvfs(folder.c_str(), &v) != 0) return UINT64_MAX;
  // f_bavail leaves out the blocks reserved for the superuser, and it counts in units of f_frsize.
  return static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
}

// Decimal units, with a fraction only when needed: 64'000'000'000 gives "64 GB", 1'500'000'000
// gives "1.5 GB" and 250'000'000 gives "250 MB".
std::string size_text(uint64_t bytes) {
  char buf[32];
  const bool giga = bytes >= 1'000'000'000ull;
  const uint64_t unit = giga ? 1'000'000'000ull : 1'000'000ull;
  if (bytes % unit == 0)
    std::snprintf(buf, sizeof buf, "%llu %s", static_cast<unsigned long long>(bytes / unit), giga ? "GB" : "MB");
  else
    std::snprintf(
        buf, sizeof buf, "%.1f %s", static_cast<double>(bytes) / static_cast<double>(unit), giga ? "GB" : "MB");
  return buf;
}

// Before anything is written: what the copy lists must fit a limit and the disk.
void check_room(const Json& files, const std::string& name, const fs::path& lan_in) {
  uint64_t total = 0;
  bool over = false;
  for (const Json& e : files) {
    uint64_t n = size_of(e);
    // n is tested alone first. Once both n and total are at most 64 GB, their sum can't wrap, so a
    // huge listed size can't slip under the limit.
    over = over || n > kMaxCopyBytes || total + n > kMaxCopyBytes;
    if (over) break;
    total += n;
  }
  if (over)
    throw UserError("\u201c" + name + "\u201d is larger than the " + size_text(kMaxCopyBytes) +
                    " this computer takes in one transfer. Nothing was added.");
  // The folder must exist before its free space is read, since statvfs fails on a missing path and
  // a failure counts as plenty.
  std::error_code ec;
  fs::create_directories(lan_in, ec);
  if (ec) throw UserError(ec.message());
  // A listing of 10 GB needs 10 + 5 + 1 = 16 GB. The limit checked above keeps this sum far from
  // overflowing.
  uint64_t need = total + total / 2 + kSpareBytes;
  uint64_t have = free_space(lan_in);
  if (have < need)
    throw UserError("There isn't room for \u201c" + name + "\u201d here: it needs about " + size_text(need) +
                    " free, and this computer has " + size_text(have) + ". Nothing was added.");
}

// Hashes a file piece by piece as it arrives, without reading it back. hex() finalizes the digest,
// so call it once, after the last add().
class Sha {
 public:
  Sha() : c_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(c_.get(), EVP_sha256(), nullptr); }
  void add(std::string_view b) { EVP_DigestUpdate(c_.get(), b.data(), b.size()); }
  std::string hex() {
    unsigned char md[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(c_.get(), md, &n);
    return lan_pair::hex(lan_pair::view(md, n));
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> c_;
};

// Seed candidates: local copies of the same root, newest first, the root itself when it is here.
std::vector<std::string> candidates(
    kelvra::AppState& state, const std::string& root_device, const std::string& root_ws, const std::string& own) {
  // add_origin appends, so walking the records backwards gives the newest copy first. The root
  // goes ahead of them when this device owns it.
  std::vector<std::string> ids;
  auto list = origins(state);
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (it->root_device == root_device && it->root_ws == root_ws) ids.push_back(it->local);
  if (root_device == own) ids.insert(ids.begin(), root_ws);
  std::vector<std::string> here;
  try {
    auto s = state.store.lock();
    for (const auto& w : s->workspaces) here.push_back(w.id);
  } catch (const UserError&) {
    return {};
  }
  std::vector<std::string> out;
  for (const auto& id : ids) {
    // An origin record can outlast its workspace, so ids missing from the store are passed over
    // before the limit of three is counted.
    if (std::find(here.begin(), here.end(), id) == here.end()) continue;
    if (!out.empty() && out.back() == id) continue;
    out.push_back(id);
    if (out.size() == kSeeds) break;
  }
  return out;
}

// Hashes the finished copy, not the source, so a seed that changed since it was kept, or during
// copying, is noticed. On false the target may hold wrong bytes; the caller then truncates it and
// fetches the file.
bool copy_checked(const fs::path& from, const fs::path& to, const std::string& sha) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  try {
    return size_and_hash(to).sha256 == sha;
  } catch (const UserError&) {
    return false;
  }
}

// Fills the stage from seeds and fetched pieces, rebuilds, installs, then records the origin and
// the new seeds. Returns the new workspace's id and installed name. A failure throws and leaves
// the stage as it is: fetch_one clears it either way.
std::pair<std::string, std::string> fetch_staged(kelvra::AppState& state, const std::string& peer,
    const std::string& peer_name, const std::string& job, const std::string& ws, const Json& ans,
    const fs::path& stage) {
  std::string tid = text_or(ans, "tid", "");
  std::string name = lan_pair::first_chars(text_or(ans, "name", "Workspace"), 80);
  const Json files = ans.is_object() && ans.contains("files") && ans["files"].is_array() ? ans["files"] : Json::array();
  uint64_t total = 0;
  // Adds without wrapping: with total at UINT64_MAX - 10 and a size of 100, min gives UINT64_MAX -
  // 100 and the sum stops at UINT64_MAX. This total is for the display; check_room makes its own.
  for (const Json& e : files) total = std::min(UINT64_MAX - size_of(e), total) + size_of(e);
  Json root = ans.is_object() && ans.contains("root") ? ans["root"] : Json();
  std::string root_device = text_or(root, "device", "");
  // An answer without a root means the workspace being brought counts as the root, so the peer's
  // id and the requested workspace id stand in.
  if (root_device.empty()) root_device = peer;
  std::string root_ws = text_or(root, "ws", "");
  if (root_ws.empty()) root_ws = ws;
  update(job, [&](Job& j) {
    j.total = total;
    j.name = name;
  });
  check_room(files, name, stage.parent_path());
  remove_tree(stage);
  std::string own = lan_pair::my_id().value_or("");
  std::map<std::string, fs::path> seeds;
  if (auto ids = candidates(state, root_device, root_ws, own); !ids.empty()) {
    // What those copies were rebuilt from, while kept; exporting them is needed only for what that lacks.
    for (const auto& id : ids) seeds.merge(arrived_seeds(id));
    // An empty listing counts as covered, so it exports nothing.
    const bool covered =
        std::all_of(files.begin(), files.end(), [&](const Json& e) { return seeds.count(text_or(e, "sha", "")) > 0; });
    if (!covered)
      for (const auto& p : db::lan_seed_pieces(state, ids, stage / "seed")) {
        try {
          // Exported pieces come without a usable hash, so each is hashed here to become findable
          // by content. A piece that can't be read is left out, and a hash already present keeps
          // its first path.
          seeds.emplace(size_and_hash(p).sha256, p);
        } catch (const UserError&) {
        }
      }
  }
  std::vector<ArrivedFile> arrived_files;
  uint64_t done = 0, reused = 0;
  for (const Json& e : files) {
    std::string path = text_or(e, "path", "");
    std::string sha = text_or(e, "sha", "");
    uint64_t size = size_of(e);
    // The listed path comes from the other device. Nothing may be created from it before
    // staged_name has accepted it.
    auto rel = staged_name(path);
    if (!rel) throw UserError(kWontWrite);
    fs::path target = stage / *rel;
    arrived_files.push_back({rel->generic_string(), target, sha});
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw UserError(ec.message());
    // A seed is found by content, not by name, so a file that was renamed or moved is still
    // reused. When the copy doesn't match, control falls through to fetching.
    if (auto s = seeds.find(sha); s != seeds.end() && copy_checked(s->second, target, sha)) {
      done += size;
      reused += size;
      update(job, [&](Job& j) {
        j.done = done;
        j.reused = reused;
      });
      continue;
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw UserError(std::strerror(errno ? errno : EIO));
    Sha hash;
    for (uint64_t off = 0; off < size;) {
      // The peer chooses how long a piece is, and the next offset follows from what came. For a
      // size of 250 in pieces of 100, the offsets are 0, 100 and 200, and the last piece may hold
      // at most 50 bytes.
      Reply r = call(peer, Json{{"op", "piece"}, {"tid", tid}, {"path", path}, {"off", off}});
      auto* bytes = std::get_if<std::string>(&r);
      if (!bytes) throw UserError("Expected a piece of a file.");
      // An empty piece would leave off unchanged and repeat the same request without end.
      if (bytes->empty()) throw UserError(peer_name + " stopped part-way through a file.");
      // The listed size is what was hashed: bytes past it can't be the listed file.
      if (bytes->size() > size - off)
        throw UserError("A file from " + peer_name + " didn't arrive intact. Nothing was added \u2014 try again.");
      out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
      if (!out) throw UserError(std::strerror(errno ? errno : EIO));
      hash.add(*bytes);
      done += bytes->size();
      off += bytes->size();
      update(job, [&](Job& j) { j.done = done; });
    }
    // Closed before the rebuild or the linking uses the file, so buffered bytes have been handed
    // to the system.
    out.close();
    if (hash.hex() != sha)
      throw UserError("A file from " + peer_name + " didn't arrive intact. Nothing was added \u2014 try again.");
  }
  // Exported seeds have served once every target is filled; removing them now frees their space
  // for the rebuild.
  remove_tree(stage / "seed");
  // Only a rebuilt copy is installed: a raw database from elsewhere never skips the fence.
  if (!fs::exists(stage / "schema.json")) throw UserError(kWontWrite);
  // Reads schema.json and the t folder, and leaves the finished database as "db" in the stage,
  // where lan_install expects it.
  db::lan_rebuild(stage);
  // Linked while staged: the install moves the attached files into the workspace's folder.
  ArrivedLinks links = link_arrived(state.data_dir() / "lan-kept", arrived_files);
  std::pair<std::string, std::string> got;
  try {
    got = db::lan_install(state, name, peer_name, stage);
  } catch (...) {
    // Until keep_arrived takes the links, no table knows their folder. Without this, a failed
    // install would leave it on disk.
    drop_arrived(links);
    throw;
  }
  // The record needs the id that the install assigned. It also makes this copy a seed candidate
  // for a later bring of the same root.
  add_origin(state, Origin{got.first, root_device, root_ws});
  keep_arrived(std::move(links), got.first);
  return got;
}

}  // namespace

template <class V>
void fields(V& v, Job& j) {
  v.out("id", j.id);
  v.out("peer_name", j.peer_name);
  v.out("name", j.name);
  v.out("phase", j.phase);
  v.out("done", j.done);
  v.out("total", j.total);
  v.out("reused", j.reused);
  v.out("error", j.error);
  v.out("arrived", j.arrived);
  v.out("at", j.at);
}
KELVRA_JSON_WRITER(Job)

std::optional<fs::path> safe_rel(const std::string& text) {
  // Splits at "/" and judges each part. "a/b.txt" gives two parts and passes; "/a", "a//b", "a/"
  // and an empty text each yield an empty part and are refused, so the result is relative and
  // can't climb out of its folder.
  fs::path out;
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // A NUL ends the name where the system reads it, so the file would land elsewhere.
    if (part.empty() || part == "." || part == ".." ||
        part.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos)
      return std::nullopt;
    out /= part;
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

std::optional<fs::path> staged_name(const std::string& path) {
  // A raw database or its log would skip the fenced rebuild: this device takes neither.
  if (path == "schema.json") return fs::path("schema.json");
  for (const char* top : {"t/", "files/"}) {
    std::string p(top);
    if (path.rfind(p, 0) == 0) {
      auto rest = safe_rel(path.substr(p.size()));
      if (!rest) return std::nullopt;
      // Drops the slash from the prefix and joins the checked rest: "files/docs/a.txt" becomes
      // "files" / "docs/a.txt". Names outside the two folders, "db" among them, fall through to
      // nothing.
      return fs::path(p.substr(0, p.size() - 1)) / *rest;
    }
  }
  return std::nullopt;
}

// One whole transfer on the worker's thread: prepare, fetch and install, tell the peer it is over,
// clear the stage. If prepare itself throws, there is no stage to clear yet.
std::pair<std::string, std::string> fetch_one(
    const std::string& peer, const std::string& peer_name, const std::string& job, const std::string& ws) {
  App a = app();
  if (!a.state) throw UserError("Not ready yet.");
  kelvra::AppState& state = *a.state;
  Json ans = call_json(peer, Json{{"op", "prepare"}, {"ws", ws}});
  fs::path stage = state.data_dir() / "lan-in" / job;
  std::string tid = text_or(ans, "tid", "");
  std::pair<std::string, std::string> got;
  std::optional<std::string> failed;
  try {
    got = fetch_staged(state, peer, peer_name, job, ws, ans, stage);
  } catch (const std::exception& e) {
    // The failure is held as text so that the peer still gets its "done" and the stage is still
    // removed before it is thrown again below.
    failed = e.what();
  }
  try {
    // Its own failure is ignored: a copy already installed must not be reported as failed because
    // the goodbye didn't get through.
    call_json(peer, Json{{"op", "done"}, {"tid", tid}});
  } catch (const std::exception&) {
  }
  remove_tree(stage);
  if (failed) throw UserError(*failed);
  return got;
}

// Returns as soon as the jobs are queued. What goes wrong later appears in the job's phase and
// error, not as an exception here.
void bring(const std::string& peer, const std::vector<std::pair<std::string, std::string>>& items) {
  if (items.empty()) throw UserError("Choose at least one workspace to bring.");
  if (!lan_pair::key_for(peer)) throw UserError("That device isn't paired with this one.");
  std::string peer_name = lan_pair::peer_name(peer);
  std::vector<std::pair<std::string, std::string>> work;
  try {
    auto l = JOBS().lock();
    for (const auto& [id, name] : items) {
      Job j;
      j.id = lan_pair::hex(lan_pair::random_array<8>());
      j.peer_name = peer_name;
      j.name = name;
      j.phase = "waiting";
      j.at = now();
      // Keeps the job id with the workspace id before j is moved into the list. The worker uses
      // this pair and finds the job again by id.
      work.emplace_back(j.id, id);
      l->push_back(std::move(j));
    }
  } catch (const UserError&) {
    throw UserError(kPoisoned);
  }
  // Captures copies, because bring returns while the thread runs. Workspaces are fetched one after
  // another, and a failed one doesn't stop the next.
  std::thread([peer, peer_name, work]() {
    for (const auto& [job, ws] : work) {
      update(job, [](Job& j) { j.phase = "fetching"; });
      try {
        auto [id, name] = fetch_one(peer, peer_name, job, ws);
        update(job, [&](Job& j) {
          j.phase = "arrived";
          j.arrived = id;
          // The install may have changed the name to avoid a clash, so the list shows the
          // installed one.
          j.name = name;
          j.at = now();
        });
      } catch (const std::exception& e) {
        std::string why = e.what();
        update(job, [&](Job& j) {
          j.phase = "failed";
          j.error = why;
          j.at = now();
        });
      }
    }
  }).detach();
}

std::vector<Job> jobs_now() {
  try {
    auto l = JOBS().lock();
    // Expiry happens when the list is read. A job finished at 1000 is dropped from 1600 on, and a
    // clock reading of 0 or less drops nothing.
    int64_t t = now();
    if (t > 0)
      std::erase_if(
          *l, [&](const Job& j) { return j.phase != "waiting" && j.phase != "fetching" && j.at <= t - kKeepSeconds; });
    return *l;
  } catch (const UserError&) {
    return {};
  }
}

std::vector<std::string> jobs() {
  std::vector<std::string> out;
  for (const auto& j : jobs_now()) out.push_back(Json(j).dump());
  return out;
}

void set_free_space_for_testing(std::function<uint64_t(const std::filesystem::path&)> f) {
  free_space_reader() = std::move(f);
}

void forget_jobs_for_testing() {
  try {
    JOBS().lock()->clear();
  } catch (const UserError&) {
  }
}

namespace {

const dispatch::Register r_bring{{.name = "lan_x_bring",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("peer"), dispatch::arg<Json>("items")},
    .body = [](dispatch::Call& c) -> Json {
      std::vector<std::pair<std::string, std::string>> items;
      const Json& raw = c.args.get<Json>("items");
      // Anything but an array leaves items empty, which bring refuses with its own message.
      if (raw.is_array())
        for (const Json& e : raw) {
          if (!e.is_array() || e.size() != 2 || !e[0].is_string() || !e[1].is_string())
            throw UserError("Each workspace to bring is its id and its name.");
          items.emplace_back(e[0].get<std::string>(), e[1].get<std::string>());
        }
      bring(c.args.get<std::string>("peer"), items);
      // The answer carries no result, since the transfer has just begun; progress is read from the
      // jobs.
      return nullptr;
    }}};

}  // namespace

}  // namespace lan_send

namespace db {

std::vector<std::filesystem::path> lan_seed_pieces(
    kelvra::AppState& state, const std::vector<std::string>& ids, const std::filesystem::path& seed_folder) {
  std::vector<std::filesystem::path> out;
  for (size_t i = 0; i < ids.size(); ++i) {
    try {
      // Each workspace exports into its own numbered folder, so equal file names don't collide.
      // One that can't be exported is skipped: fewer seeds cost more fetching, not correctness.
      auto [ref, files] = lan_export_ws(state, ids[i], seed_folder / ("seed" + std::to_string(i)));
      for (const auto& f : files) out.push_back(f.second);
      for (const auto& f : lan_attachments(state, ref)) out.push_back(f.second);
    } catch (const kelvra::UserError&) {
    }
  }
  return out;
}

}  // namespace db
