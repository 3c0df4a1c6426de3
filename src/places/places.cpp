// Reading place addresses, the local-network rule, readiness, choosing and folding back primary and mirror places.
#include "places/places.hpp"

#include <arpa/inet.h>

#include <mutex>

#include "util/error.hpp"
#include "util/unicode.hpp"

namespace db {

namespace {

// Turns typed text into a place address, decides when a server is reached over plain http, and
// derives the mirror and shared places from one stored configuration. For a relay, place_address
// trims the text, has bad_server_address check it and lets looks_local pick a missing scheme; any
// other kind is read as a repository. looks_local judges what was typed and local_peer an IP
// address, both by the literal ranges in private_literal. The one piece of shared state is the
// test override for local_peer, guarded by a mutex. Functions that take a configuration return new
// values and leave their input unchanged.
constexpr std::string_view kGithubWeb = "https://github.com";

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string strip_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

struct HostPort {
  std::string host;
  std::optional<std::string> port;
};

HostPort split_host(std::string_view address) {
  std::string_view hp = address.substr(0, address.find('/'));
  HostPort out;
  size_t last = hp.rfind(':');
  if (last == std::string_view::npos) {
    out.host = std::string(hp);
  } else if (hp.find(':') < last && (last == 0 || hp[last - 1] != ']')) {
    out.host = std::string(hp);  // a bare IPv6 address
  } else {
    out.host = std::string(hp.substr(0, last));
    out.port = std::string(hp.substr(last + 1));
  }
  while (!out.host.empty() && (out.host.front() == '[')) out.host.erase(0, 1);
  while (!out.host.empty() && (out.host.back() == ']')) out.host.pop_back();
  return out;
}

// Loopback, private, shared (100.64/10), link-local and unique-local literals.
bool private_literal(const std::string& host, bool& is_literal) {
  in_addr v4{};
  in6_addr v6{};
  is_literal = false;
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    is_literal = true;
    uint32_t a = ntohl(v4.s_addr);
    auto in = [&](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x7f000000, 8) || in(0x0a000000, 8) || in(0xac100000, 12) || in(0xc0a80000, 16) || in(0x64400000, 10) ||
           in(0xa9fe0000, 16);
  }
  std::string h = host;
  // inet_pton refuses a zone, so "fe80::1%en0" is tested as "fe80::1".
  if (auto pct = h.find('%'); pct != std::string::npos) h.erase(pct);  // a zone id
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) {
    is_literal = true;
    const unsigned char* b = v6.s6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // fe80::/10
    if ((b[0] & 0xfe) == 0xfc) return true;                  // fc00::/7
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, b + 12, text, sizeof text);
      bool lit = false;
      return private_literal(text, lit);
    }
    return false;
  }
  return false;
}

std::mutex& peer_mu() {
  static std::mutex m;
  return m;
}
std::function<bool(const std::string&)>& peer_override() {
  static std::function<bool(const std::string&)> f;
  return f;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> read_repo_text(std::string_view text) {
  std::string t = strip_slashes(kelvra::trim_ws(text));
  if (t.empty()) return std::nullopt;
  if (t == kGithubWeb) return std::nullopt;
  if (t.size() > kGithubWeb.size() && t.compare(0, kGithubWeb.size(), kGithubWeb) == 0 && t[kGithubWeb.size()] == '/')
    t.erase(0, kGithubWeb.size() + 1);
  if (t.empty()) return std::nullopt;
  size_t slash = t.find('/');
  // A bare name such as "notes" is accepted with an empty owner.
  if (slash == std::string::npos) return std::make_pair(std::string(), t);
  std::string owner = t.substr(0, slash);
  std::string repo = t.substr(slash + 1);
  while (ends_with(repo, ".git")) repo.resize(repo.size() - 4);
  return std::make_pair(owner, repo);
}

bool bad_server_address(std::string_view address) {
  std::string_view a = address;
  for (std::string_view scheme : {"https://", "http://"})
    if (a.substr(0, scheme.size()) == scheme) {
      a.remove_prefix(scheme.size());
      break;
    }
  std::string_view hp = a.substr(0, a.find('/'));
  if (hp.find('@') != std::string_view::npos) return true;
  HostPort h = split_host(a);
  if (h.port) {
    // The length and digit checks come before stol so that it can't throw: at most 99999 reaches
    // it. "nas:" is refused here for its empty port, "nas:70000" by the range check below.
    if (h.port->empty() || h.port->size() > 5) return true;
    for (char ch : *h.port)
      if (ch < '0' || ch > '9') return true;
    long n = std::stol(*h.port);
    if (n < 1 || n > 65535) return true;
  }
  return false;
}

bool looks_local(std::string_view address) {
  HostPort h = split_host(address);
  bool literal = false;
  if (private_literal(h.host, literal)) return true;
  if (literal) return false;  // a public address: its key goes over https
  std::string low = lower_ascii(h.host);
  if (low == "localhost") return true;
  for (const char* suffix : {".local", ".lan", ".home", ".internal"})
    if (ends_with(low, suffix)) return true;
  // "nas:8080" counts as local, while "nas" and "nas:443" do not.
  return h.port && *h.port != "443" && low.find('.') == std::string::npos;
}

bool local_peer(const std::string& ip) {
  // The override is copied under the lock and called after it is released, so a slow override
  // holds up nobody and one that sets a new override can't deadlock.
  std::function<bool(const std::string&)> f;
  {
    std::lock_guard<std::mutex> g(peer_mu());
    f = peer_override();
  }
  if (f) return f(ip);
  bool literal = false;
  return private_literal(ip, literal);
}

void set_local_peer_for_testing(std::function<bool(const std::string&)> f) {
  std::lock_guard<std::mutex> g(peer_mu());
  peer_override() = std::move(f);
}

PlaceAddress place_address(const std::string& kind, const std::string& url, const std::string& repo) {
  if (kind == "relay") {
    std::string u = url;
    // Each pass can only shorten the text, so the loop ends. "nas/ /" becomes "nas/ " on the first
    // pass and "nas" on the second; the third changes nothing.
    for (std::string prev; prev != u;) {  // "/ /" is as empty as " "
      prev = u;
      u = strip_slashes(kelvra::trim_ws(u));
    }
    if (u.empty()) throw kelvra::UserError(kAddressExample);
    if (bad_server_address(u)) throw kelvra::UserError(kNotAnAddress);
    if (u.rfind("http://", 0) != 0 && u.rfind("https://", 0) != 0) u = (looks_local(u) ? "http://" : "https://") + u;
    return {u, "", ""};
  }
  auto r = read_repo_text(repo);
  if (!r) throw kelvra::UserError("Name the repository to keep it in.");
  return {"", r->first, r->second};
}

// The address is checked before the token, so a place lacking both reports the address first.
std::optional<std::string> not_connected(const PlaceConfig& c) {
  if (c.is_relay()) {
    if (kelvra::trim_ws(c.url).empty()) return std::string("Enter your server's address first.");
    if (c.token.empty()) return std::string("Paste the access key your server gave you.");
    return std::nullopt;
  }
  if (kelvra::trim_ws(c.repo).empty()) return std::string("Connect first (repo + a token).");
  if (c.token.empty()) return std::string("Pick or add a GitHub token first.");
  return std::nullopt;
}

bool place_set_up(const PlaceConfig& c) { return !kelvra::trim_ws(c.is_relay() ? c.url : c.repo).empty(); }

bool reads_mirror(const PlaceConfig& c, const std::optional<std::string>& kind) {
  if (!kind || !c.mirror) return false;
  if (*kind != kind_label(*c.mirror)) return false;
  // When primary and mirror are of the same kind, the name means the primary.
  return *kind != kind_label(c);
}

PlaceConfig with_place_saved(const PlaceConfig& stored, const PlaceConfig& connected, bool mirror) {
  if (mirror) {
    PlaceConfig out = stored;
    if (out.mirror) {
      // Only the owner and name are taken over. A mirror's working copy from mirror_config carries
      // filled-in branches and the primary's table list, which must not replace the mirror's
      // stored values.
      out.mirror->owner = connected.owner;
      out.mirror->repo = connected.repo;
    }
    return out;
  }
  PlaceConfig out = connected;
  // The stored mirror wins over whatever the connected copy holds, so a client that worked without
  // one does not erase it.
  out.mirror = stored.mirror ? std::make_unique<PlaceConfig>(*stored.mirror) : nullptr;
  return out;
}

std::optional<PlaceConfig> mirror_config(const PlaceConfig& c) {
  if (!c.mirror) return std::nullopt;
  // Starting from a default place keeps the primary's review and merge settings out. The token
  // stays empty here; prepare_places fills it in before a push.
  PlaceConfig m;
  m.kind = c.mirror->kind;
  m.url = c.mirror->url;
  m.owner = c.mirror->owner;
  m.repo = c.mirror->repo;
  m.token_id = c.mirror->token_id;
  m.branch = kelvra::trim_ws(c.mirror->branch).empty() ? "main" : c.mirror->branch;
  m.base = kelvra::trim_ws(c.mirror->base).empty() ? "main" : c.mirror->base;
  m.only_tables = c.only_tables;
  return m;
}

std::optional<PlaceConfig> share_config(const PlaceConfig& c) {
  if (kelvra::trim_ws(c.share_repo).empty()) return std::nullopt;
  PlaceConfig s = c;
  // The other fields, the token among them, stay as in the primary; without this reset the
  // primary's mirror would come along too.
  s.mirror.reset();
  if (!kelvra::trim_ws(c.share_owner).empty()) s.owner = kelvra::trim_ws(c.share_owner);
  s.repo = kelvra::trim_ws(c.share_repo);
  std::string b = kelvra::trim_ws(c.share_branch);
  s.branch = b.empty() ? "main" : b;
  s.base = s.branch;
  s.only_tables = c.share_tables;
  return s;
}

}  // namespace db
