// The relay client as a sync backend: connecting, reading versions and snapshots, branches, history, reviews.
#include "relay/relay_client.hpp"

#include <algorithm>
#include <set>

#include "util/unicode.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// A reply that isn't an object, a missing key and a value that isn't a string all give the
// default. A string that is present but empty is returned as it is.
std::string text_of(const Json& v, const char* key, const std::string& dflt = "") {
  if (v.is_object()) {
    auto it = v.find(key);
    if (it != v.end() && it->is_string()) return it->get<std::string>();
  }
  return dflt;
}

constexpr const char* kNeedsUpdate = "Your server needs updating to show its history — run its install command again.";

// Cuts at the first newline and takes off a carriage return before it: "Fix\r\nmore" gives "Fix".
// Text without a newline comes back unchanged.
std::string first_line(const std::string& m) {
  auto nl = m.find('\n');
  if (nl == std::string::npos) return m;
  std::string s = m.substr(0, nl);
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

}  // namespace

// The space the server names for this key replaces the configured repo; an empty answer leaves it
// alone. Callers read the result back through config().
std::string Relay::connect() {
  auto [login, space] = whoami();
  if (!space.empty()) config_.repo = space;
  if (config_.owner.empty()) {
    std::string u = kelvra::trim_ws(config_.url);
    while (u.rfind("https://", 0) == 0) u.erase(0, 8);
    while (u.rfind("http://", 0) == 0) u.erase(0, 7);
    u = u.substr(0, u.find('/'));
    config_.owner = u.substr(0, u.find(':'));
  }
  return login;
}

// Stricter than connect(): login and space must both be more than blanks and free of control
// characters, and the repo is set only once both pass. Bytes above 0x7F are let through, so names
// in other scripts work.
std::string Relay::test() {
  auto [login, space] = whoami();
  // An answer that names no one is no connection to report.
  auto plain = [](const std::string& t) {
    if (kelvra::trim_ws(t).empty()) return false;
    for (unsigned char ch : t)
      if (ch < 0x20 || ch == 0x7f) return false;
    return true;
  };
  if (!plain(login) || !plain(space))
    throw UserError("The server answered, but didn't say which space this key belongs to. Check the address.");
  config_.repo = space;
  return "Connected to " + space + " as " + login + ".";
}

std::string Relay::login() { return whoami().first; }

std::optional<std::string> Relay::read_manifest(const std::string& ref) { return read_path(ref, "kelvra/kelvra.json"); }

std::optional<std::string> Relay::read_table(const std::string& ref, const std::string& file) {
  return read_path(ref, "kelvra/tables/" + file);
}

// A server below api 2 sends everything in one reply; a newer one gives a tree of paths and
// hashes, and each file is fetched by its hash. No result means the version or its manifest wasn't
// found.
std::optional<sync::Snapshot> Relay::read_snapshot(const std::string& ref) {
  if (capabilities().api < 2) {
    // Built by hand because get() stops at 64 MiB, while this reply may reach 1 GiB.
    auto r = http::Request::get("/v1/snapshot?ref=" + relay::enc(ref));
    r.with_bearer(config_.token);
    Json v = finish(send(std::move(r), size_t(1) << 30));
    if (!v.is_object() || !v.contains("manifest") || !v["manifest"].is_string()) return std::nullopt;
    sync::Snapshot s;
    s.manifest = v["manifest"].get<std::string>();
    // A file whose value isn't a string is kept with empty text.
    if (v.contains("files") && v["files"].is_object())
      for (const auto& [name, text] : v["files"].items())
        s.files[name] = text.is_string() ? text.get<std::string>() : "";
    return s;
  }
  auto t = tree(ref);
  if (!t) return std::nullopt;
  auto m = t->find("kelvra/kelvra.json");
  if (m == t->end()) return std::nullopt;
  sync::Snapshot s;
  s.manifest = fetch(m->second);
  std::vector<std::string> names;
  // Parsing without exceptions: a broken manifest gives a value that isn't an object, so the
  // snapshot comes back with the manifest's text and no files.
  Json man = Json::parse(s.manifest, nullptr, false);
  if (man.is_object() && man.contains("tables") && man["tables"].is_array())
    for (const auto& tb : man["tables"]) {
      if (!tb.is_object() || !tb.contains("file") || !tb["file"].is_string()) continue;
      const std::string& file = tb["file"].get_ref<const std::string&>();
      // Only files the version holds: one it lacks stays out, so readers can tell it from an empty one.
      if (sync::plain_file_name(file) && t->count("kelvra/tables/" + file)) names.push_back(file);
    }
  // A file named twice is fetched once.
  std::sort(names.begin(), names.end());
  // unique only drops neighbours that are equal, so it depends on the sort before it.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.empty()) return s;
  // The at() can't miss, since only names found in the tree were collected.
  auto texts = relay::in_lanes(
      names, [&](const std::string& name) -> std::string { return fetch(t->at("kelvra/tables/" + name)); });
  // Texts and names are matched by position, so the lanes' results must stay in the order of
  // names.
  for (size_t i = 0; i < names.size(); ++i) s.files[names[i]] = std::move(texts[i]);
  return s;
}

// Pushes to the configured branch, with no commit to build on and no force.
std::string Relay::push(const std::vector<sync::RepoFile>& files, const std::string& message) {
  if (capabilities().api < 2) return push_whole(files, message, config_.branch);
  return push_pieces_to(files, message, config_.branch, std::nullopt, false);
}

// What is sent depends on the server: below api 2 whole files, at 2 pieces without onto or force,
// from 3 on both of these and the kept files. The unnamed argument isn't used.
std::string Relay::push_onto(const std::vector<sync::RepoFile>& files, const std::string& message,
    const std::string& branch, const std::optional<std::string>& onto, const std::optional<std::string>&, bool force) {
  uint64_t api = capabilities().api;
  if (api < 2) return push_whole(files, message, branch);
  if (api == 2) return push_pieces_to(files, message, branch, std::nullopt, false);
  // On top of onto: its files that this push doesn't carry (teammates' audit
  // files among them) stay, as on GitHub.
  std::vector<std::pair<std::string, std::string>> keep;
  // If onto holds a, b and c and the push carries a and c, b is passed along by its hash, without
  // its text. Leaving a file out of the push therefore doesn't delete it.
  if (onto) {
    std::set<std::string> sent;
    for (const auto& f : files) sent.insert(f.path);
    if (auto had = tree(*onto))
      for (const auto& [path, hash] : *had)
        if (!sent.count(path)) keep.emplace_back(path, hash);
  }
  return push_pieces_to(files, message, branch, onto, force, keep);
}

// A branch that doesn't exist and one without a commit both give no value.
std::optional<std::string> Relay::head(const std::string& branch) {
  for (const auto& [name, commit] : list_branches())
    if (name == branch) {
      if (commit.empty()) return std::nullopt;
      return commit;
    }
  return std::nullopt;
}

// Entries without a string name are skipped. A missing commit becomes an empty string, which
// head() reads as no commit.
std::vector<std::pair<std::string, std::string>> Relay::list_branches() {
  Json v = get("/v1/branches");
  std::vector<std::pair<std::string, std::string>> out;
  if (v.is_array())
    for (const auto& b : v)
      if (b.is_object() && b.contains("name") && b["name"].is_string())
        out.emplace_back(b["name"].get<std::string>(), text_of(b, "commit"));
  return out;
}

sync::CommitMeta Relay::commit_meta(const std::string& id) {
  Json v = get("/v1/changes/" + relay::enc(id));
  return {text_of(v, "author", "someone"), text_of(v, "date"), first_line(text_of(v, "message"))};
}

// The log exists only from api 2 on, so an older server gets the update message and no request.
// The limit is left to the server; a longer answer isn't cut here.
std::vector<sync::Commit> Relay::history(const std::string& ref, size_t limit) {
  if (capabilities().api < 2) throw UserError(kNeedsUpdate);
  Json v = get("/v2/log?ref=" + relay::enc(ref) + "&limit=" + std::to_string(limit));
  std::vector<sync::Commit> out;
  if (v.is_array())
    for (const auto& c : v) {
      sync::Commit k{text_of(c, "id"), std::nullopt, text_of(c, "author"), text_of(c, "date"), text_of(c, "message")};
      // Stays unset unless the server sends a string, which keeps a commit without a parent apart
      // from one with an id.
      if (c.is_object() && c.contains("parent") && c["parent"].is_string()) k.parent = c["parent"].get<std::string>();
      out.push_back(std::move(k));
    }
  return out;
}

std::optional<std::map<std::string, std::string>> Relay::file_hashes(const std::string& ref) {
  if (capabilities().api < 2) throw UserError(kNeedsUpdate);
  return tree(ref);
}

std::vector<sync::RepoFile> Relay::fetch_audit_files(const std::string& ref) {
  return files_under(ref, ".kelvra-audit/", ".jsonl");
}

std::vector<sync::RepoFile> Relay::fetch_recovery_files(const std::string& ref) {
  return files_under(ref, ".kelvra-audit/recovery/", ".json");
}

// ---- reviews: the server keeps them; every generation speaks the same paths ----

std::vector<sync::Review> Relay::list_reviews() {
  Json v = get("/v1/reviews");
  std::vector<sync::Review> out;
  if (v.is_array())
    for (auto& r : v) out.push_back(r);
  return out;
}

sync::Review Relay::get_review(int64_t number) { return get("/v1/reviews/" + std::to_string(number)); }

sync::Review Relay::open_review(
    const std::string& head, const std::string& base, const std::string& title, const std::string& body) {
  return post("/v1/reviews", Json{{"head", head}, {"base", base}, {"title", title}, {"body", body}});
}

// The reply is dropped here, as in the other review actions that return nothing. A refusal still
// shows, because post() throws the server's error as a UserError.
void Relay::approve_review(int64_t number) {
  post("/v1/reviews/" + std::to_string(number) + "/approve", Json::object());
}

// Each actor's latest verdict counts: if A approves, B approves and A then requests changes, only
// B is returned. Events of other kinds change nothing, so the list depends on the server sending
// events oldest first.
std::vector<std::string> Relay::approvals(int64_t number) {
  Json v = get_review(number);
  // A vector, not a map, so that approvers come out in the order of their first verdict.
  std::vector<std::pair<std::string, std::string>> pairs;
  if (v.is_object() && v.contains("events") && v["events"].is_array())
    for (const auto& e : v["events"]) {
      std::string actor = text_of(e, "actor"), kind = text_of(e, "kind");
      if (actor.empty() || (kind != "approved" && kind != "changes_requested")) continue;
      auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == actor; });
      if (it != pairs.end()) it->second = kind;
      else pairs.emplace_back(actor, kind);
    }
  std::vector<std::string> out;
  for (const auto& [actor, kind] : pairs)
    if (kind == "approved") out.push_back(actor);
  return out;
}

void Relay::request_changes(int64_t number, const std::string& reason) {
  post("/v1/reviews/" + std::to_string(number) + "/request-changes", Json{{"reason", reason}});
}

void Relay::close_review(int64_t number, const std::string& reason) {
  post("/v1/reviews/" + std::to_string(number) + "/close", Json{{"reason", reason}});
}

void Relay::merge_review(int64_t number) { post("/v1/reviews/" + std::to_string(number) + "/merge", Json::object()); }

}  // namespace db
