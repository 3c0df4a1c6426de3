// The time-clock client's requests: its HTTP client, the answer and unreachable
// records, the key in the key ring bound to its address, connect, get and the
// JSON requests.
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "settings/timeclock/hourloom.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"
#include "util/json_answer.hpp"
#include "util/json_text.hpp"
#include "util/utf8.hpp"
#include "util/white_space.hpp"

namespace hourloom {

namespace {

constexpr const char* kNoKey =
    "Hourloom isn't connected in this workspace. Paste a key under Payroll › Connect Hourloom.";
constexpr const char* kTooBig = "Hourloom sent more than Kelvra reads at once. Kelvra will try again at the next look.";

long env_ms(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return 0;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  return end && *end == '\0' && n > 0 ? n : 0;
}

bool has_control(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// The charset parameter of a content type, lower-cased; empty when none.
std::string charset_of(const http::Response& r) {
  auto ct = r.header("content-type");
  if (!ct) return "";
  std::string low = *ct;
  for (char& c : low) c = kelvra::ascii_lower(c);
  size_t at = low.find("charset=");
  if (at == std::string::npos) return "";
  std::string cs = low.substr(at + 8);
  cs = cs.substr(0, cs.find_first_of("; \t"));
  if (cs.size() >= 2 && cs.front() == '"') cs = cs.substr(1, cs.find('"', 1) - 1);
  return cs;
}

// No charset, or UTF-8.
bool utf8_declared(const http::Response& r) {
  std::string cs = charset_of(r);
  return cs.empty() || cs == "utf-8" || cs == "utf8";
}

// The body in the charset the answer declares, undecodable bytes replaced.
std::string body_text(http::Response& r) {
  std::string cs = charset_of(r);
  if (utf8_declared(r)) return kelvra::valid_utf8(r.body) ? std::move(r.body) : kelvra::lossy_utf8(r.body);
  gsize written = 0;
  gchar* out = g_convert_with_fallback(r.body.data(), static_cast<gssize>(r.body.size()), "UTF-8", cs.c_str(),
      "\xEF\xBF\xBD", nullptr, &written, nullptr);
  if (!out) return kelvra::lossy_utf8(r.body);
  std::string s(out, written);
  g_free(out);
  return kelvra::lossy_utf8(s);
}

std::string text_member(const kelvra::Json& body, const char* name) {
  if (!body.is_object()) return "";
  auto e = body.find("error");
  if (e == body.end() || !e->is_object()) return "";
  auto m = e->find(name);
  if (m == e->end() || !m->is_string()) return "";
  return m->get<std::string>();
}

std::string default_message(long status) {
  if (status == 401)
    return "Hourloom didn't recognise the key. Make a new one in Hourloom under Settings › Connect Kelvra, and paste "
           "it here.";
  if (status == 403) return "The key can't read this. Make a new one in Hourloom under Settings › Connect Kelvra.";
  if (status == 429) return "Hourloom asked Kelvra to slow down. It'll try again shortly.";
  if (status >= 500 && status <= 599) return "Hourloom's server had a problem. Kelvra will try again at the next look.";
  return "Hourloom refused that.";
}

Key bound_key(kelvra::AppState& state, const std::string& base) {
  auto k = key(state);
  if (!k) fail(401, "no_key", kNoKey);
  // The key goes only to the address it was checked against.
  std::string b = base_of(base);
  if (b != k->base)
    fail(0, "bad_address", "This key was made for " + k->base + ". Connect again to use another address.");
  return {b, k->key};
}

// Sends one request; transport failures become records. The body is read
// into one buffer of the announced size rather than grown chunk by chunk.
// With `escaped`, a 2xx answer in UTF-8 is instead written as it arrives, escaped as inside a JSON
// string after an opening quote, and its body is left empty: the answer's text is then ready when
// the transfer ends, and the body can be had back from it.
http::Response send(http::Request req, const std::string& base, size_t max_body, std::string* escaped = nullptr) {
  std::string body;
  bool sized = false, too_big = false, escaping = false;
  size_t got = 0;
  if (escaped) escaped->clear();
  req.on_data = [&](std::string_view chunk, const http::Response& head) {
    if (!sized) {
      sized = true;
      escaping = escaped && head.status >= 200 && head.status <= 299 && utf8_declared(head);
      if (escaping) *escaped = "\"";
      if (auto len = head.header("content-length")) {
        const size_t n = std::min<size_t>(std::strtoull(len->c_str(), nullptr, 10), max_body);
        if (escaping) escaped->reserve(n + n / 4 + 16);
        else body.reserve(n);
      }
    }
    got += chunk.size();
    if (got > max_body) {
      too_big = true;
      return false;
    }
    if (escaping) kelvra::append_json_chars(*escaped, chunk);
    else body.append(chunk);
    return true;
  };
  try {
    http::Response r = client(max_body).send(req);
    r.body = std::move(body);
    // An empty 2xx answer calls no one: it is escaped too.
    if (escaped && !sized && r.status >= 200 && r.status <= 299 && utf8_declared(r)) *escaped = "\"";
    return r;
  } catch (const http::Error& e) {
    if (too_big) reach(http::Error("", http::Error::Cause::TooBig), base);
    reach(e, base);
  }
}

}  // namespace

http::Client client(size_t max_body) {
  http::Options o;
  o.user_agent = "Kelvra/1.12.0";
  o.connect_timeout_ms = 8000;
  o.timeout_ms = 60000;
  if (long ms = env_ms("KELVRA_HOURLOOM_TIMEOUT_MS")) {
    o.connect_timeout_ms = std::min(o.connect_timeout_ms, ms);
    o.timeout_ms = std::min(o.timeout_ms, ms);
  }
  if (const char* ca = std::getenv("KELVRA_HOURLOOM_CA"); ca && *ca) o.extra_ca_file = ca;
  o.follow_redirects = false;
  // Answers come as sent: the cap then counts what arrives, and no answer waits
  // on the server compressing it.
  o.accept_encoding = false;
  o.max_body = max_body;
  return http::Client(std::move(o));
}

std::string answer(http::Response r) {
  std::optional<uint64_t> wait;
  if (auto v = r.header("retry-after")) wait = retry_after(*v);
  std::string text = body_text(r);
  if (r.status >= 200 && r.status <= 299) return text;
  kelvra::Json body;
  try {
    body = kelvra::parse_answer(text);
  } catch (const std::exception&) {
    body = nullptr;
  }
  std::string code = text_member(body, "code");
  std::string message = text_member(body, "message");
  if (code.empty()) code = "http_" + std::to_string(r.status);
  if (message.empty()) message = default_message(r.status);
  throw Refused(err(static_cast<uint16_t>(std::clamp<long>(r.status, 0, 65535)), code, message, wait));
}

void reach(const http::Error& e, const std::string& base) {
  if (e.cause == http::Error::Cause::TooBig) fail(0, "too_big", kTooBig);
  std::string_view host = base;
  while (host.substr(0, 8) == "https://") host.remove_prefix(8);
  while (host.substr(0, 7) == "http://") host.remove_prefix(7);
  if (e.cause == http::Error::Cause::Connect || e.cause == http::Error::Cause::Timeout)
    fail(0, "unreachable", "Couldn't reach " + std::string(host) + ". Kelvra will try again at the next look.");
  fail(0, "unreachable", "Couldn't reach " + std::string(host) + ". (" + e.what() + ")");
}

std::string get_with(const std::string& base, const std::string& path, const std::string& key) {
  std::string b = base_of(base);
  std::string p = path_of(path);
  return answer(send(http::Request::get(b + p).with_bearer(key), b, kMaxAnswer));
}

std::string entry_user(kelvra::AppState& state) {
  std::string ws;
  try {
    auto s = state.store.lock();
    ws = state.here_ws_given(s->current);
  } catch (const kelvra::UserError&) {
  }
  return "hourloom:" + kelvra::path_text(state.data_dir()) + "#" + ws;
}

std::optional<Key> key(kelvra::AppState& state) {
  std::optional<std::string> secret;
  try {
    secret = kelvra::secrets().get(kelvra::kSecretService, entry_user(state));
  } catch (const kelvra::SecretError&) {
    return std::nullopt;
  }
  if (!secret) return std::nullopt;
  kelvra::Json j = kelvra::Json::parse(*secret, nullptr, false);
  if (!j.is_object() || !j.contains("base") || !j.contains("key") || !j["base"].is_string() || !j["key"].is_string())
    return std::nullopt;
  Key k{j["base"].get<std::string>(), j["key"].get<std::string>()};
  if (kelvra::trim_white(k.key).empty() || has_control(k.key)) return std::nullopt;
  return k;
}

bool has_key(kelvra::AppState& state) { return key(state).has_value(); }

void forget(kelvra::AppState& state) {
  try {
    kelvra::secrets().remove(kelvra::kSecretService, entry_user(state));
  } catch (const std::exception&) {
  }
}

std::string connect(kelvra::AppState& state, const std::string& key_text, const std::string& base) {
  std::string k(kelvra::trim_white(key_text));
  if (k.empty()) fail(0, "no_key", "Paste the key Hourloom showed you.");
  // A line break in the key would become a header line of its own.
  if (has_control(k)) fail(0, "no_key", "Paste the key Hourloom showed you, on one line.");
  std::string b = base_of(base);
  std::string who = get_with(b, "/v1/whoami", k);
  kelvra::Json secret = kelvra::Json::object();
  secret["base"] = b;
  secret["key"] = k;
  try {
    kelvra::secrets().set(kelvra::kSecretService, entry_user(state), kelvra::dump(secret));
  } catch (const kelvra::SecretError& e) {
    fail(0, "no_keyring", std::string("Couldn't keep the key securely: ") + e.what());
  }
  return who;
}

std::string get(kelvra::AppState& state, const std::string& base, const std::string& path) {
  Key k = bound_key(state, base);
  std::string p = path_of(path);
  return answer(send(http::Request::get(k.base + p).with_bearer(k.key), k.base, kMaxAnswer));
}

std::string get_json_text(kelvra::AppState& state, const std::string& base, const std::string& path) {
  Key k = bound_key(state, base);
  std::string p = path_of(path);
  std::string escaped;
  http::Response r = send(http::Request::get(k.base + p).with_bearer(k.key), k.base, kMaxAnswer, &escaped);
  if (escaped.empty()) return kelvra::json_text(answer(std::move(r)));
  // The pieces' text stands when the whole body is UTF-8 as it came. Escaping changes only ASCII
  // bytes, so the escaped text is UTF-8 exactly when the body is; otherwise the body is had back
  // from it and read as get() reads it.
  if (kelvra::valid_utf8(escaped)) {
    escaped += '"';
    return escaped;
  }
  r.body = kelvra::unescape_json_chars(std::string_view(escaped).substr(1));
  return kelvra::json_text(answer(std::move(r)));
}

std::string send_json(kelvra::AppState& state, const std::string& method, const std::string& base,
    const std::string& path, const std::string& body) {
  Key k = bound_key(state, base);
  std::string p = path_of(path);
  if (!kelvra::Json::accept(body)) fail(0, "bad_body", "That isn't something Kelvra sends to Hourloom.");
  auto req = http::Request::raw(method, k.base + p, "application/json", body).with_bearer(k.key);
  return answer(send(req, k.base, kMaxAnswer));
}

}  // namespace hourloom
