// The in-memory sync place: every operation under one mutex, errors injected by operation name.
#include "fakes/sync/fake_backend.hpp"

#include <openssl/evp.h>

#include <cstdio>

#include "util/error.hpp"

namespace fake_sync {

// Keeps a version store in memory and serves the sync operations from it. A branch name maps to a
// version id, and each version holds its full path-to-content map, so reading one needs no walk
// through its parents. Operations lock the store's mutex, then go through enter(), which counts
// the call and throws any error set for that name, and only then touch the data. The mutex is not
// recursive, so a method holding it must not call another that locks. Installed makes the backend
// factory hand out backends that share one Store, so a push through one is seen by the others.
std::string sha256_hex(const std::string& bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha256(), nullptr);
  std::string out;
  char buf[3];
  for (unsigned int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    out += buf;
  }
  return out;
}

// Puts a version straight on a branch, without counting a call or meeting an injected error. With
// a head of {a:1, b:2}, adding {b:3} gives {a:1, b:3}; replace_all gives just {b:3}, but the old
// head is still the parent. A missing branch is created with a version that has no parent.
std::string Store::add(const std::string& branch, const std::map<std::string, std::string>& files,
    const std::string& message, bool replace_all) {
  std::lock_guard<std::mutex> g(mu);
  Version v;
  v.id = "c" + std::to_string(next_id++);
  v.message = message;
  auto b = branches.find(branch);
  if (b != branches.end()) {
    v.parent = b->second;
    if (!replace_all) v.files = versions[b->second].files;
  }
  for (const auto& [p, c] : files) v.files[p] = c;
  branches[branch] = v.id;
  versions[v.id] = v;
  return v.id;
}

// Takes the lock itself, so it must not be called with mu held. An operation that never ran counts
// 0.
int Store::count(const std::string& op) {
  std::lock_guard<std::mutex> g(mu);
  return calls[op];
}

// Needs mu held by the caller. The count goes up before the throw, so failed calls are counted
// too. The error entry is not used up: the operation keeps failing until the entry is taken out.
void FakeBackend::enter(const std::string& op) {
  ++store_->calls[op];
  auto e = store_->errors.find(op);
  if (e != store_->errors.end()) throw kelvra::UserError(e->second);
}

// A branch name wins over a version id: "main" goes through its head to a version, while "c2" is
// looked up directly unless a branch has that name. The pointer leads into the store, so use it
// only while mu is held.
const Store::Version* FakeBackend::resolve(const std::string& ref) const {
  auto b = store_->branches.find(ref);
  auto v = store_->versions.find(b != store_->branches.end() ? b->second : ref);
  return v == store_->versions.end() ? nullptr : &v->second;
}

std::string FakeBackend::connect() {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("connect");
  return "tester";
}
std::string FakeBackend::test() {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("test");
  return "Connected to the test place.";
}
std::string FakeBackend::login() {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("login");
  return "tester";
}

// An unknown ref and a version without a manifest both give nullopt, so callers can't tell them
// apart.
std::optional<std::string> FakeBackend::read_manifest(const std::string& ref) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("read_manifest");
  const auto* v = resolve(ref);
  if (!v) return std::nullopt;
  auto f = v->files.find("kelvra/kelvra.json");
  if (f == v->files.end()) return std::nullopt;
  return f->second;
}

std::optional<std::string> FakeBackend::read_table(const std::string& ref, const std::string& file) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("read_table");
  const auto* v = resolve(ref);
  if (!v) return std::nullopt;
  auto f = v->files.find("kelvra/tables/" + file);
  if (f == v->files.end()) return std::nullopt;
  return f->second;
}

// Only table files named in the manifest are picked up; a listed file the version lacks is left
// out without an error.
std::optional<db::sync::Snapshot> FakeBackend::read_snapshot(const std::string& ref) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("read_snapshot");
  const auto* v = resolve(ref);
  if (!v) return std::nullopt;
  auto m = v->files.find("kelvra/kelvra.json");
  if (m == v->files.end()) return std::nullopt;
  db::sync::Snapshot s;
  s.manifest = m->second;
  // The manifest text is set before parsing, so one that fails to parse still comes back as raw
  // text with no files.
  try {
    auto j = kelvra::Json::parse(m->second);
    if (j.contains("tables") && j["tables"].is_array())
      for (const auto& t : j["tables"]) {
        if (!t.is_object() || !t.contains("file") || !t["file"].is_string()) continue;
        std::string file = t["file"];
        auto f = v->files.find("kelvra/tables/" + file);
        if (f != v->files.end()) s.files[file] = f->second;
      }
  } catch (const std::exception&) {
  }
  return s;
}

// Takes no lock, because push_onto() does and a second lock on the same thread would hang. With no
// onto, the parent is the branch's current head.
std::string FakeBackend::push(const std::vector<db::sync::RepoFile>& files, const std::string& message) {
  return push_onto(files, message, branch(), std::nullopt, std::nullopt, true);
}

// With the head at c3 and onto c2, an unforced push throws MOVED; a forced one makes a child of c2
// and points the branch at it, leaving c3 off the branch. Given files are laid over the parent's,
// so a push can't delete a path.
std::string FakeBackend::push_onto(const std::vector<db::sync::RepoFile>& files, const std::string& message,
    const std::string& br, const std::optional<std::string>& onto, const std::optional<std::string>& also, bool force) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("push");
  auto b = store_->branches.find(br);
  // Checked before an id is taken, so a refused push changes nothing but the call count.
  if (onto && !force && b != store_->branches.end() && b->second != *onto) throw kelvra::UserError("MOVED");
  Store::Version v;
  v.id = "c" + std::to_string(store_->next_id++);
  v.message = message;
  v.also = also;
  std::optional<std::string> parent = onto;
  if (!parent && b != store_->branches.end()) parent = b->second;
  if (parent) {
    v.parent = parent;
    // onto is looked up as a version id only, not as a branch name. An unknown id is still
    // recorded as the parent, but no files are inherited.
    auto p = store_->versions.find(*parent);
    if (p != store_->versions.end()) v.files = p->second.files;
  }
  for (const auto& f : files) v.files[f.path] = f.content;
  store_->branches[br] = v.id;
  store_->versions[v.id] = v;
  return v.id;
}

std::optional<std::string> FakeBackend::head(const std::string& br) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("head");
  auto b = store_->branches.find(br);
  if (b == store_->branches.end()) return std::nullopt;
  return b->second;
}

std::vector<std::pair<std::string, std::string>> FakeBackend::list_branches() {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("list_branches");
  return {store_->branches.begin(), store_->branches.end()};
}

// Keeps only the message's first line: "Add tables\n\nDetails" gives "Add tables". Unlike the read
// methods, an unknown id throws.
db::sync::CommitMeta FakeBackend::commit_meta(const std::string& id) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("commit_meta");
  const auto* v = resolve(id);
  if (!v) throw kelvra::UserError("No such version.");
  return {v->author, v->date, v->message.substr(0, v->message.find('\n'))};
}

// Newest first, along parent links only; a version's also link is not followed. Each limit asked
// for is recorded in the store, even when the ref is unknown.
std::vector<db::sync::Commit> FakeBackend::history(const std::string& ref, size_t limit) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("history");
  store_->history_limits.push_back(limit);
  std::vector<db::sync::Commit> out;
  const auto* v = resolve(ref);
  while (v && out.size() < limit) {
    out.push_back({v->id, v->parent, v->author, v->date, v->message});
    v = v->parent ? resolve(*v->parent) : nullptr;
  }
  return out;
}

std::optional<std::map<std::string, std::string>> FakeBackend::file_hashes(const std::string& ref) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("file_hashes");
  // A second error key fails a single ref: "file_hashes:main" hits calls passing "main", but not
  // ones passing its head's id.
  auto e = store_->errors.find("file_hashes:" + ref);
  if (e != store_->errors.end()) throw kelvra::UserError(e->second);
  const auto* v = resolve(ref);
  if (!v) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [p, c] : v->files) out[p] = sha256_hex(c);
  return out;
}

namespace {
// The prefix must end in a slash, since the search for a deeper folder starts right after it.
// Under ".kelvra-audit/", "a.jsonl" is direct and "x/a.jsonl" is nested; the flag picks one kind,
// never both.
std::vector<db::sync::RepoFile> under(const std::map<std::string, std::string>& files, const std::string& prefix,
    const std::string& suffix, bool nested) {
  std::vector<db::sync::RepoFile> out;
  for (const auto& [p, c] : files) {
    // The size test must come before compare(): for a path shorter than the suffix the unsigned
    // subtraction would wrap and compare() would throw.
    if (p.rfind(prefix, 0) != 0 || p.size() < suffix.size() ||
        p.compare(p.size() - suffix.size(), suffix.size(), suffix))
      continue;
    bool deeper = p.find('/', prefix.size()) != std::string::npos;
    if (deeper == nested) out.push_back({p, c});
  }
  return out;
}
}  // namespace

std::vector<db::sync::RepoFile> FakeBackend::fetch_audit_files(const std::string& ref) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("fetch_audit_files");
  const auto* v = resolve(ref);
  return v ? under(v->files, ".kelvra-audit/", ".jsonl", false) : std::vector<db::sync::RepoFile>{};
}

// Takes only files at least one folder below recovery/; a .json file directly in it is skipped.
std::vector<db::sync::RepoFile> FakeBackend::fetch_recovery_files(const std::string& ref) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("fetch_recovery_files");
  const auto* v = resolve(ref);
  return v ? under(v->files, ".kelvra-audit/recovery/", ".json", true) : std::vector<db::sync::RepoFile>{};
}

// Reviews are not kept by this place: each answers as a place without them would.
std::vector<db::sync::Review> FakeBackend::list_reviews() {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("list_reviews");
  return {};
}
db::sync::Review FakeBackend::get_review(int64_t) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("get_review");
  throw kelvra::UserError("No such review.");
}
db::sync::Review FakeBackend::open_review(
    const std::string& head, const std::string& base, const std::string& title, const std::string& body) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("open_review");
  // Echoes the request as review 1 without storing it, so list_reviews() stays empty and
  // get_review() still throws.
  return {{"number", 1}, {"title", title}, {"head", {{"ref", head}}}, {"base", {{"ref", base}}},
      {"user", {{"login", "tester"}}}, {"created_at", ""}, {"body", body}};
}
void FakeBackend::approve_review(int64_t) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("approve_review");
}
std::vector<std::string> FakeBackend::approvals(int64_t) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("approvals");
  return {};
}
void FakeBackend::request_changes(int64_t, const std::string&) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("request_changes");
}
void FakeBackend::close_review(int64_t, const std::string&) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("close_review");
}
void FakeBackend::merge_review(int64_t) {
  std::lock_guard<std::mutex> g(store_->mu);
  enter("merge_review");
}

// The lambda captures its own shared pointer rather than this, so the factory keeps the Store
// alive by itself.
Installed::Installed(std::shared_ptr<Store> s) : store(std::move(s)) {
  auto st = store;
  db::sync::set_backend_factory_for_testing([st](const db::PlaceConfig& c) -> std::shared_ptr<db::sync::SyncBackend> {
    return std::make_shared<FakeBackend>(st, c);
  });
}
Installed::~Installed() { db::sync::set_backend_factory_for_testing({}); }

}  // namespace fake_sync
