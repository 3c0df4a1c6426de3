// The relay server's own operations: who this key is, link codes, access, spaces, and reading a version's files.
#include "relay/relay_client.hpp"

#include <algorithm>

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Gives "" for a value that isn't an object, a missing key or a non-string, so a caller that must
// tell these from an empty string has to look for itself, as tree does.
std::string text_of(const Json& v, const char* key) {
  if (v.is_object()) {
    auto it = v.find(key);
    if (it != v.end() && it->is_string()) return it->get<std::string>();
  }
  return "";
}

// A key goes out as a header: only visible ASCII, or it could carry headers of its own.
relay::SpaceGrant grant_of(const Json& v) {
  // Filled by position, so the order must follow SpaceGrant's fields; all four are strings, and a
  // swap would still compile.
  relay::SpaceGrant g{text_of(v, "key"), text_of(v, "space"), text_of(v, "name"), text_of(v, "role")};
  for (unsigned char ch : g.key)
    if (ch < 0x21 || ch > 0x7e) throw UserError("The server sent back a key Kelvra can't use. Try a new code.");
  return g;
}

// Body limit of 1 GiB for the /v1 reads, which return file contents inside JSON instead of in
// pieces.
constexpr size_t kWholeFileCap = size_t(1) << 30;

}  // namespace

std::pair<std::string, std::string> Relay::whoami() {
  Json v = get("/v1/whoami");
  return {text_of(v, "login"), text_of(v, "space")};
}

// Falls back to "member" when the reply names no role, so a caller never gets an empty role for a
// missing field.
std::string Relay::role() {
  Json v = get("/v1/whoami");
  if (v.is_object() && v.contains("role") && v["role"].is_string()) return v["role"].get<std::string>();
  return "member";
}

Json Relay::new_code(const std::string& name) { return post("/v1/links", Json{{"name", name}}); }
void Relay::cancel_code(const std::string& name) { post("/v1/links/cancel", Json{{"name", name}}); }
void Relay::remove(const std::string& name) { post("/v1/access/remove", Json{{"name", name}}); }

// Works without an existing place: a temporary Relay is built from the address alone, and the
// request goes through send with no bearer token attached.
relay::SpaceGrant Relay::redeem(const std::string& address, const std::string& code, const std::string& name) {
  PlaceConfig c;
  c.kind = "relay";
  c.url = address;
  Relay r(std::move(c));
  // No key yet: the code is what proves this computer may join.
  auto resp = r.send(http::Request::post_json("/v1/link", Json{{"code", code}, {"name", name}}), 1 << 20);
  Json v;
  try {
    v = finish(resp);
  } catch (const UserError&) {
    // `resp` is declared outside the try so its status can still be read after finish has thrown.
    // Only a 404 gets the new sentence; other failures pass on unchanged.
    if (resp.status == 404)
      throw UserError(
          "That server is running an older relay that doesn't know link codes. Update it by running its install "
          "command again.");
    throw;
  }
  relay::SpaceGrant g = grant_of(v);
  // An empty key passes grant_of, whose loop then has no character to refuse, so it is turned away
  // here.
  if (g.key.empty()) throw UserError("The server didn't send a key back. Try a new code.");
  return g;
}

relay::SpaceGrant Relay::add_space(const std::string& name) {
  try {
    return grant_of(post("/v1/spaces", Json{{"name", name}}));
  } catch (const UserError& e) {
    // Recognised by part of the error's text. If that wording changes, this branch stops matching
    // and the original sentence reaches the user instead.
    if (std::string(e.what()).find("Only the computer") != std::string::npos)
      throw UserError(
          "Only the computer that set this server up can add a workspace to it. Ask it for a link code instead, made "
          "from this workspace.");
    throw;
  }
}

// Maps each path to its content hash. Nothing is returned when the reply names no commit, whereas
// a commit without files gives an empty map; read_path and files_under rely on this. A repeated
// path keeps the last hash.
std::optional<std::map<std::string, std::string>> Relay::tree(const std::string& ref) {
  Json v = get("/v2/tree?ref=" + relay::enc(ref));
  if (!v.is_object() || !v.contains("commit") || v["commit"].is_null()) return std::nullopt;
  std::map<std::string, std::string> out;
  if (v.contains("files") && v["files"].is_array())
    for (const auto& f : v["files"]) {
      std::string p = text_of(f, "path"), h = text_of(f, "hash");
      if (f.is_object() && f.contains("path") && f["path"].is_string() && f.contains("hash") && f["hash"].is_string())
        out[p] = h;
    }
  return out;
}

std::vector<sync::RepoFile> Relay::files_under(
    const std::string& ref, const std::string& prefix, const std::string& ending) {
  std::vector<sync::RepoFile> out;
  // Below API 2 the server filters and sends the texts in one reply. From 2 on, the tree is
  // filtered here and each match is fetched by hash, which also checks its content.
  if (capabilities().api < 2) {
    auto r = http::Request::get(
        "/v1/files?ref=" + relay::enc(ref) + "&prefix=" + relay::enc(prefix) + "&ext=" + relay::enc(ending));
    r.with_bearer(config_.token);
    Json v = finish(send(std::move(r), kWholeFileCap));
    if (v.is_array())
      for (const auto& f : v)
        if (f.is_object() && f.contains("content") && f["content"].is_string())
          out.push_back({text_of(f, "path"), f["content"].get<std::string>()});
    return out;
  }
  auto t = tree(ref);
  if (!t) return out;
  std::vector<std::pair<std::string, std::string>> kept;
  // The size test comes first because subtracting a longer ending from the path's size would wrap
  // around and make compare throw. With prefix "a/" and ending ".json", "a/x.json" is kept and
  // "a/x" is not.
  for (const auto& [path, hash] : *t)
    if (path.rfind(prefix, 0) == 0 && path.size() >= ending.size() &&
        path.compare(path.size() - ending.size(), ending.size(), ending) == 0)
      kept.emplace_back(path, hash);
  std::sort(kept.begin(), kept.end());
  if (kept.empty()) return out;
  auto texts = relay::in_lanes(kept, [this](const std::pair<std::string, std::string>& f) { return fetch(f.second); });
  // in_lanes returns results in item order, so texts[i] belongs to kept[i]. If one fetch fails it
  // throws, and no partial list is returned.
  for (size_t i = 0; i < kept.size(); ++i) out.push_back({kept[i].first, std::move(texts[i])});
  return out;
}

// A version that doesn't exist and a path missing from it both give nothing; a failed request or a
// fingerprint mismatch throws instead.
std::optional<std::string> Relay::read_path(const std::string& ref, const std::string& path) {
  if (capabilities().api < 2) {
    auto r = http::Request::get("/v1/file?ref=" + relay::enc(ref) + "&path=" + relay::enc(path));
    r.with_bearer(config_.token);
    Json v = finish(send(std::move(r), kWholeFileCap));
    if (v.is_object() && v.contains("content") && v["content"].is_string()) return v["content"].get<std::string>();
    return std::nullopt;
  }
  auto t = tree(ref);
  if (!t) return std::nullopt;
  auto it = t->find(path);
  if (it == t->end()) return std::nullopt;
  return fetch(it->second);
}

}  // namespace db
