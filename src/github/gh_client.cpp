// The GitHub client's core: settings, the two request functions, reply helpers, Base64, blob ids and the identity operations.
#include "github/gh.hpp"

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "github/hooks.hpp"
#include "util/base64.hpp"
#include "util/json_answer.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

#ifndef KELVRA_GITHUB_CLIENT_ID
// Fallback for builds that define no client id; a non-empty environment variable of the same name
// still replaces it in endpoints().
#define KELVRA_GITHUB_CLIENT_ID ""
#endif

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace gh {

namespace {

// Guards both slot() and sleeper(). It is not recursive, so code that holds it must not call
// endpoints() or sleep_for().
std::mutex g_m;
// Empty until endpoints() first fills it or a test sets it. A test that sets it first keeps the
// environment from being read at all.
std::optional<Endpoints>& slot() {
  static std::optional<Endpoints> s;
  return s;
}
Sleeper& sleeper() {
  static Sleeper s;
  return s;
}

// An unset variable and an empty one look the same to callers; both mean "use the default".
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// A file that can't be opened gives the same empty string as an empty file, and endpoints()
// reports both as unreadable.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A base from the environment, or the default when it is not a plain https address.
std::string base_from(const char* name, const std::string& fallback) {
  std::string v = env(name);
  if (v.empty()) return fallback;
  if (std::string why = base_problem(v); !why.empty()) {
    std::cerr << "[kelvra] " << name << " ignored: " << why << "\n";
    return fallback;
  }
  return v;
}

}  // namespace

std::string https_host(const std::string& url) {
  if (url.rfind("https://", 0) != 0) return "";
  std::string rest = url.substr(8);
  std::string host = rest.substr(0, rest.find_first_of("/?#"));
  if (host.find('@') != std::string::npos) return "";
  return host;
}

std::string base_problem(const std::string& base) {
  if (base.rfind("https://", 0) != 0) return "it must begin with https://";
  if (base.find_first_of("?# \t\r\n\\") != std::string::npos) return "it must be a plain address";
  std::string rest = base.substr(8);
  std::string host = rest.substr(0, rest.find('/'));
  if (host.empty()) return "it names no host";
  if (host.find('@') != std::string::npos) return "it must not hold a user name";
  // Request paths begin with "/" and are appended as they are, so a trailing one here would double
  // it.
  if (base.back() == '/') return "it must not end with /";
  return "";
}

// Reads the environment on the first call and afterwards returns the stored values. The result is
// a copy, so callers use it without holding the lock.
Endpoints endpoints() {
  std::lock_guard<std::mutex> g(g_m);
  auto& s = slot();
  if (!s) {
    Endpoints e;
    e.api = base_from("KELVRA_GITHUB_API", e.api);
    e.web = base_from("KELVRA_GITHUB_WEB", e.web);
    e.client_id = KELVRA_GITHUB_CLIENT_ID;
    if (std::string id = env("KELVRA_GITHUB_CLIENT_ID"); !id.empty()) e.client_id = id;
    if (std::string ca = env("KELVRA_GITHUB_CA"); !ca.empty()) {
      e.extra_ca_pem = read_file(ca);
      if (e.extra_ca_pem.empty()) std::cerr << "[kelvra] KELVRA_GITHUB_CA could not be read\n";
    }
    s = std::move(e);
  }
  return *s;
}

// An existing Gh picks up a new api address on its next request, because send() asks for it each
// time, but keeps the extra certificates it copied when it was constructed.
void set_endpoints_for_testing(Endpoints e) {
  std::lock_guard<std::mutex> g(g_m);
  slot() = std::move(e);
}

void sleep_for(std::chrono::milliseconds d) {
  // The function is copied under the lock and called after it is released. Otherwise one wait
  // would hold up every other user of the mutex, and a sleeper that replaced itself would
  // deadlock.
  Sleeper s;
  {
    std::lock_guard<std::mutex> g(g_m);
    s = sleeper();
  }
  if (s) s(d);
  else std::this_thread::sleep_for(d);
}

void set_sleeper_for_testing(Sleeper s) {
  std::lock_guard<std::mutex> g(g_m);
  sleeper() = std::move(s);
}

[[noreturn]] void unreadable(std::string_view text) {
  // The first character that isn't white space decides the message: "<" means HTML, such as an
  // error page from a proxy. Empty text gets the general message.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && text[first] == '<')
    throw UserError("GitHub answered with a web page instead of data — it may be busy or down. Try again in a moment.");
  throw UserError("GitHub's answer couldn't be read, so nothing was changed. Try again in a moment.");
}

Json parse(const std::string& text) {
  try {
    // Whatever the parser throws is turned into a UserError, so callers have one type to catch.
    // unreadable() never returns, which is why the catch needs no return value.
    return kelvra::parse_answer(text);
  } catch (const std::exception&) {
    unreadable(text);
  }
}

std::string short_text(const std::string& text) {
  std::string s = text;
  for (char& c : s)
    if (c == '\n') c = ' ';
  if (s.size() <= 160) return s;
  // Backs up while the byte at the cut is a UTF-8 continuation byte (10xxxxxx). If a three-byte
  // character occupies bytes 158 to 160, the cut moves from 160 to 158 and the whole character is
  // dropped.
  size_t cut = 160;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut) + "…";
}

// Git hashes a short header before the content: "blob ", the size in bytes and a NUL, so "abc" is
// hashed as "blob 3", NUL, "abc". push_onto() compares the result with the ids GitHub lists, so it
// must match Git's exactly.
std::string git_blob_id(std::string_view content) {
  std::string header = "blob " + std::to_string(content.size());
  header.push_back('\0');
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
  EVP_DigestUpdate(ctx.get(), header.data(), header.size());
  EVP_DigestUpdate(ctx.get(), content.data(), content.size());
  EVP_DigestFinal_ex(ctx.get(), md, &n);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(40);
  // SHA-1 gives 20 bytes, and each becomes two digits, high half first: 0xA7 becomes "a7".
  for (unsigned int i = 0; i < n; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

std::string base64(std::string_view bytes) { return kelvra::base64(bytes); }

std::string unbase64(std::string_view text) { return kelvra::unbase64(text, true); }

std::string blob_body(std::string_view content) {
  static constexpr std::string_view head = "{\"content\":\"";
  static constexpr std::string_view tail = "\",\"encoding\":\"base64\"}";
  std::string out;
  // Base64 turns every started group of 3 bytes into 4 characters, so 4 bytes need 4 * ((4 + 2) /
  // 3) = 8. Reserving the exact size avoids regrowing the buffer for large tables. Its alphabet
  // holds no quote or backslash, so the text needs no JSON escaping.
  out.reserve(head.size() + 4 * ((content.size() + 2) / 3) + tail.size());
  out.append(head);
  kelvra::base64_append(out, content);
  out.append(tail);
  return out;
}

std::string as_text(std::string bytes) {
  // Most replies are ASCII (JSON, Base64): they need no copy.
  for (unsigned char c : bytes)
    if (c >= 0x80) return kelvra::lossy_utf8(bytes);
  return bytes;
}

std::string path_segs(std::string_view path) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // start is 0 only for the first segment, so the separator goes before each later one. Empty
    // segments are kept: "a//b" keeps both slashes.
    if (start) out += '/';
    out += http::segment(path.substr(start, end - start));
    if (end == path.size()) break;
    start = end + 1;
  }
  return out;
}

// The one list of fields and their JSON keys for this type, which the writer macro below relies
// on. The keys are what the receiver of the JSON sees, so renaming one changes the output.
template <class V>
void fields(V& v, Invitation& i) {
  v.req("id", i.id);
  v.req("owner", i.owner);
  v.req("repo", i.repo);
  v.req("from", i.from);
  v.req("sent", i.sent);
  v.req("look_only", i.look_only);
}
KELVRA_JSON_WRITER(Invitation)

template <class V>
void fields(V& v, FoundBackup& f) {
  v.req("owner", f.owner);
  v.req("repo", f.repo);
  v.req("branch", f.branch);
  v.req("pushed_at", f.pushed_at);
  v.req("workspace", f.workspace);
  v.req("business", f.business);
  v.req("tables", f.tables);
  v.req("shared", f.shared);
}
KELVRA_JSON_WRITER(FoundBackup)

}  // namespace gh

namespace {

// A missing key, a value of another type and a non-object all give "". Callers that need the value
// have to test for empty themselves.
std::string text_at(const Json& j, const char* key) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

// Only a real JSON true counts, so a missing permission reads as not granted.
bool flag_at(const Json& j, const char* key) {
  if (!j.is_object()) return false;
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

const Json& child(const Json& j, const char* key) {
  static const Json none;
  if (!j.is_object()) return none;
  auto it = j.find(key);
  return it == j.end() ? none : *it;
}

std::string status_text(uint16_t s) { return std::to_string(s); }

}  // namespace

// Nothing is sent here, and owner and repository may still be blank; target() checks them when an
// operation needs them.
Gh::Gh(PlaceConfig config) : config_(std::move(config)) {
  options_.user_agent = "Kelvra";
  options_.timeout_ms = 30000;
  options_.max_body = gh::kMaxReply;
  options_.extra_ca_pem = gh::endpoints().extra_ca_pem;
}

// The single way out for requests. r.url arrives as a path and gets the base in front; the token
// and GitHub's headers are added here. Any HTTP status is returned to the caller to judge, and
// only transport failures throw.
gh::Reply Gh::send(http::Request r) const {
  r.url = gh::endpoints().api + r.url;
  r.bearer = config_.token;
  r.headers.push_back({"Accept", "application/vnd.github+json"});
  r.headers.push_back({"X-GitHub-Api-Version", "2022-11-28"});
  http::Response resp;
  try {
    resp = http::Client(options_).send(r);
  } catch (const http::Error& e) {
    // An oversized reply gets its own sentence, because trying again would not help as it might
    // after a lost connection.
    if (e.cause == http::Error::Cause::TooBig)
      throw UserError(std::string("GitHub answered with more than Kelvra takes (") + e.what() + ").");
    throw UserError(e.what());
  }
  gh::Reply out;
  out.status = static_cast<uint16_t>(resp.status);
  // GitHub uses 403 both for missing rights and for rate limits. No requests left, or a
  // retry-after header, marks the second kind; a remaining count of "12" without that header is a
  // plain refusal.
  if (out.status == 403) {
    auto left = resp.header("x-ratelimit-remaining");
    out.rate_limited = (left && kelvra::trim_ws(*left) == "0") || resp.header("retry-after").has_value();
  }
  out.text = gh::as_text(std::move(resp.body));
  return out;
}

gh::Reply Gh::get(const std::string& path) const { return send(http::Request::get(path)); }

gh::Reply Gh::body(const std::string& method, const std::string& path, const Json& value) const {
  return send(http::Request::raw(method, path, "application/json", kelvra::dump(value)));
}

gh::Reply Gh::raw(const std::string& method, const std::string& path, std::string bytes) const {
  return send(http::Request::raw(method, path, "application/json", std::move(bytes)));
}

// Blank is judged on trimmed text, but the values are returned as stored.
std::pair<std::string, std::string> Gh::target() const {
  if (kelvra::trim_ws(config_.owner).empty())
    throw UserError("Not connected to GitHub yet — check your token and try again.");
  if (kelvra::trim_ws(config_.repo).empty()) throw UserError("No repository set for this workspace.");
  return {config_.owner, config_.repo};
}

std::string Gh::repo_path() const {
  auto [o, r] = target();
  return "/repos/" + http::segment(o) + "/" + http::segment(r);
}

// Asks GitHub only while the owner is empty, then keeps the answer in config_, which is what lets
// target() succeed afterwards.
std::string Gh::resolve_owner() {
  if (!config_.owner.empty()) return config_.owner;
  gh::Reply r = get("/user");
  if (r.status != 200) throw UserError("Could not read your account (" + status_text(r.status) + "). Check the token.");
  config_.owner = text_at(gh::parse(r.text), "login");
  return config_.owner;
}

// Unlike resolve_owner(), this always asks for the token's own account and leaves config_ alone;
// the configured owner may be somebody else or an organisation.
std::string Gh::login() {
  gh::Reply r = get("/user");
  if (r.status != 200) throw UserError("Could not read your account (" + status_text(r.status) + ").");
  return text_at(gh::parse(r.text), "login");
}

std::string Gh::test() {
  std::string owner = resolve_owner();
  gh::Reply r = get("/repos/" + http::segment(owner) + "/" + http::segment(config_.repo));
  if (r.status == 200) {
    Json j = gh::parse(r.text);
    std::string vis = flag_at(j, "private") ? "private ✓" : "⚠ PUBLIC";
    return "Connected as " + owner + " · repo " + owner + "/" + config_.repo + " (" + vis + ")";
  }
  // A missing repository is a good result here, since push() creates it.
  if (r.status == 404)
    return "Connected as " + owner + " · repo " + owner + "/" + config_.repo +
           " will be created (private) on first push.";
  throw UserError("GitHub returned " + status_text(r.status) + " for " + owner + "/" + config_.repo);
}

std::optional<gh::GhUser> Gh::user(const std::string& name) const {
  std::string n = kelvra::trim_ws(name);
  // Leading "@" signs are dropped: "@@ann" becomes "ann", and "@" alone becomes empty and ends
  // without a request.
  size_t at = n.find_first_not_of('@');
  n = at == std::string::npos ? "" : n.substr(at);
  if (n.empty()) return std::nullopt;
  // Only letters, digits and hyphens pass, so the name can go into the path below without
  // encoding.
  for (unsigned char c : n)
    if (!std::isalnum(c) && c != '-') return std::nullopt;
  gh::Reply r = get("/users/" + n);
  if (r.status == 404) return std::nullopt;
  if (r.status != 200) throw UserError("Couldn't look that name up on GitHub (" + status_text(r.status) + ").");
  Json j = gh::parse(r.text);
  return gh::GhUser{text_at(j, "login"), text_at(j, "name"), text_at(j, "created_at"), text_at(j, "type")};
}

gh::RepoAccess Gh::repo_access() const {
  auto [o, rp] = target();
  gh::Reply r = get(repo_path());
  if (r.status != 200) throw UserError("Couldn't read " + o + "/" + rp + " on GitHub (" + status_text(r.status) + ").");
  Json j = gh::parse(r.text);
  // perms refers into j, so j has to stay alive until the result is built. Without a permissions
  // object both rights come out false.
  const Json& perms = child(j, "permissions");
  return gh::RepoAccess{
      text_at(child(j, "owner"), "type") == "Organization", flag_at(perms, "push"), flag_at(perms, "admin")};
}

std::optional<std::string> Gh::read_manifest(const std::string& ref) { return read_path_at("kelvra/kelvra.json", ref); }

// The arguments swap places here: this method takes ref first, read_path_at() takes it last. Both
// are strings, so the compiler would not notice a mix-up.
std::optional<std::string> Gh::read_table(const std::string& ref, const std::string& file) {
  return read_path_at("kelvra/tables/" + file, ref);
}

std::shared_ptr<sync::SyncBackend> github_client(const PlaceConfig& config) { return std::make_shared<Gh>(config); }

}  // namespace db
