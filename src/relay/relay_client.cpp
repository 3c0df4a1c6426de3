// The relay client's core: its HTTP client, the capabilities probe, requests and the reading of replies.
#include "relay/relay_client.hpp"

#include <openssl/evp.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "places/places.hpp"
#include "util/json_answer.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace relay {

// Gives 64 lowercase hex digits for the 32 bytes of the digest, high half first: byte 0xAF becomes
// "af".
std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// Works byte by byte and escapes all but ASCII letters, digits and - . _ ~. A slash is escaped
// too, so the ref "a/b" becomes "a%2Fb" and stays one path segment or query value.
std::string enc(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: a negative char would index outside the hex table.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace relay

namespace {

std::string strip_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Checked before a value is read as uint64_t, where a negative one would wrap to a huge number. A
// float such as 2.0 doesn't pass.
bool non_negative_integer(const Json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}

std::string shown_name(const std::string& trimmed) {
  std::string s = trimmed;
  while (s.rfind("https://", 0) == 0) s.erase(0, 8);
  while (s.rfind("http://", 0) == 0) s.erase(0, 7);
  return strip_trailing_slashes(s);
}

// The host part of a base address, after its scheme.
std::string host_part(const std::string& base) {
  std::string s = base;
  auto p = s.find("://");
  if (p != std::string::npos) s.erase(0, p + 3);
  return s.substr(0, s.find('/'));
}

// A server's own sentence as it may be shown: valid UTF-8, no control or
// direction-changing characters, at most 300 characters.
std::string server_sentence(const std::string& raw) {
  // Invalid bytes are replaced first, so the loop can take each character's length from its first
  // byte.
  const std::string text = kelvra::lossy_utf8(raw);
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The mask keeps the first byte's payload bits, and each following byte adds six. E2 80 AE has
    // length 3 and mask 0x0F: 2, then 0x80, then 0x202E, a direction override that is dropped
    // below.
    uint32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
    for (size_t k = 1; k < len && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    const bool bidi = cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
                      (cp >= 0x2066 && cp <= 0x2069);
    if (!control && !bidi) {
      // Tested just before a character is added, so a text of exactly 300 gets no ellipsis.
      if (chars == 300) return out + "\u2026";
      out.append(text, i, len);
      ++chars;
    } else if (cp == '\n' || cp == '\t') {
      // Line breaks and tabs become spaces, or the words around them would run together.
      out += ' ';
    }
    i += len;
  }
  return out;
}

}  // namespace

namespace {

// Shared by all clients in the process and atomic because requests may run on several threads at
// once.
std::atomic<long> g_reply_wait_ms{30000};

}  // namespace

void Relay::set_reply_wait_for_testing(std::chrono::milliseconds wait) {
  // Zero or less brings back the 30 seconds. The value lasts for later clients too, so a test has
  // to reset it.
  g_reply_wait_ms = wait.count() > 0 ? long(wait.count()) : 30000;
}

// The file is read once per client; one that can't be opened leaves the extra certificate empty.
Relay::Relay(PlaceConfig config) : config_(std::move(config)) {
  // Tests trust their loopback stand-in's certificate through this file.
  if (const char* ca = std::getenv("KELVRA_RELAY_CA"); ca && *ca) {
    std::ifstream in(ca, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    extra_ca_ = ss.str();
  }
}

std::string Relay::base() const { return strip_trailing_slashes(config_.url); }

http::Options Relay::options(size_t max_body) const {
  http::Options o;
  o.user_agent = "Kelvra";
  o.connect_timeout_ms = 5000;
  o.timeout_ms = 0;
  o.reply_wait_ms = g_reply_wait_ms;
  // A snapshot of hundreds of MB takes longer than any fixed limit: only a
  // stalled answer stops.
  o.stall_ms = g_reply_wait_ms;
  o.accept_encoding = false;  // pieces are gzip already; bodies arrive as sent
  o.max_body = max_body;
  o.extra_ca_pem = extra_ca_;
  // Over plain http the peer's address must pass local_peer. A refusal comes back as PeerRefused,
  // for which unreachable() has its own sentence.
  if (base().rfind("http://", 0) == 0) o.allow_peer = [](const std::string& ip) { return local_peer(ip); };
  return o;
}

// Requests arrive with only a path in url, and the base goes in front here. Transport failures
// become a UserError; the status isn't looked at, that is finish()'s part.
http::Response Relay::send(http::Request r, size_t max_body) {
  std::string b = base();
  if (host_part(b).find('@') != std::string::npos)
    throw UserError("Couldn't reach " + shown_name(kelvra::trim_ws(config_.url)) +
                    ". Check the address, and that the server is running. (the address holds a user name)");
  r.url = b + r.url;
  try {
    return http::Client(options(max_body)).send(r);
  } catch (const http::Error& e) {
    throw UserError(unreachable(config_.url, e));
  }
}

// Turns a transport failure into one sentence for the user. A timeout counts as a broken-off
// transfer only if the server had been reached; otherwise it reads like a failed connection.
std::string Relay::unreachable(const std::string& address, const http::Error& failure) {
  std::string t = kelvra::trim_ws(address);
  if (t.empty()) return "No server address set. Add one under Connect.";
  std::string name = shown_name(t);
  switch (failure.cause) {
    case http::Error::Cause::Timeout:
      if (failure.reached)
        return name +
               " stopped sending before the transfer was done. Try again; if it keeps happening, check the server.";
      [[fallthrough]];
    case http::Error::Cause::Connect:
      return "Couldn't reach " + name + ". Is the server on, and is this computer on the same network?";
    case http::Error::Cause::PeerRefused:
      return "Couldn't reach " + name +
             ". Check the address, and that the server is running. (plain http only on your own network)";
    case http::Error::Cause::TooBig:
      return name + " answered with more than Kelvra takes from a sync server (" + failure.what() + ").";
    case http::Error::Cause::Other: break;
  }
  return "Couldn't reach " + name + ". Check the address, and that the server is running. (" + failure.what() + ")";
}

// The body is parsed before the status is looked at, since error replies carry their own sentence.
// A 2xx body that isn't JSON comes back as null, which is why callers test for an array or object
// first.
Json Relay::finish(const http::Response& r) {
  Json v = nullptr;
  try {
    v = kelvra::parse_answer(r.body);
  } catch (const kelvra::JsonError& e) {
    // An answer built to fill the memory is said so, not read as no answer.
    throw UserError("Your sync server's answer couldn't be read (" + std::string(e.what()) + ").");
  } catch (const std::exception&) {
  }
  if (r.status >= 200 && r.status <= 299) return v;
  // The server's wording goes before the fixed texts: a 401 with {"error": "Key expired"} shows
  // "Key expired".
  if (v.is_object() && v.contains("error") && v["error"].is_string())
    throw UserError(server_sentence(v["error"].get<std::string>()));
  if (r.status == 401) throw UserError("That access key isn't valid for this server.");
  if (r.status == 404)
    throw UserError("Your server didn't recognise that request — it may be running an older version.");
  throw UserError("Your sync server returned an error (" + std::to_string(r.status) + ").");
}

// Asked once per client; threads arriving meanwhile wait for the same answer. A failed probe is
// kept as well, so the defaults then hold for this client's lifetime.
relay::Capabilities Relay::capabilities() {
  std::call_once(caps_once_, [this] {
    Json v = nullptr;
    try {
      // Goes without the key and past finish(), so an error status doesn't throw; the body is read
      // whatever the status is.
      auto r = send(http::Request::get("/health"), 1 << 20);
      v = Json::parse(r.body, nullptr, false);
      if (v.is_discarded()) v = nullptr;
    } catch (const UserError&) {
    }
    relay::Capabilities c;
    if (v.is_object()) {
      // Each field is judged alone: a piece size outside the limits keeps its default while a good
      // api number still counts.
      if (auto it = v.find("api"); it != v.end() && non_negative_integer(*it)) c.api = it->get<uint64_t>();
      if (auto it = v.find("piece"); it != v.end() && non_negative_integer(*it) &&
                                     it->get<uint64_t>() >= relay::kMinPiece && it->get<uint64_t>() <= relay::kMaxPiece)
        c.piece = it->get<uint64_t>();
    }
    caps_ = c;
  });
  return caps_;
}

// Answers are limited to 64 MiB here and in post(); a larger one fails as too big.
Json Relay::get(const std::string& path) {
  auto r = http::Request::get(path);
  r.with_bearer(config_.token);
  return finish(send(std::move(r), 64u << 20));
}

Json Relay::post(const std::string& path, const Json& body) {
  auto r = http::Request::post_json(path, body);
  r.with_bearer(config_.token);
  return finish(send(std::move(r), 64u << 20));
}

}  // namespace db
