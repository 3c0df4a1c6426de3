// Signing in to GitHub with a browser code: starting, polling, and keeping the granted token; the two commands.
#include "dispatch/command.hpp"
#include "github/gh.hpp"
#include "places/tokens.hpp"
#include "store/app_state.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace gh {

namespace {

// Runs GitHub's device sign-in in two steps. device_start asks for a code and returns what the
// user and the caller need; the caller then passes the device code back to gh_device_poll, which
// makes one request per call and never waits or loops itself. Once a token is granted, it is
// stored under a name that includes the account's login when that can be read, and the current
// workspace's GitHub settings are pointed at it unless they use a relay.
constexpr const char* kGrantType = "urn:ietf:params:oauth:grant-type:device_code";

// Checks the type before reading, so a missing, negative, fractional or non-numeric entry gives
// nothing and the caller can use its default.
std::optional<uint64_t> non_negative(const Json& j, const char* key) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return std::nullopt;
}

std::string text_at(const Json& j, const char* key) {
  if (!j.is_object()) return "";
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

bool is_text(const Json& j, const char* key) { return j.is_object() && j.contains(key) && j[key].is_string(); }

// One form POST to the web host, its reply read as JSON whatever the status.
Json post_form(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
  Endpoints e = endpoints();
  http::Options o;
  o.user_agent = "Kelvra";
  o.timeout_ms = 30000;
  o.extra_ca_pem = e.extra_ca_pem;
  http::Request r = http::Request::post_form(e.web + path, fields);
  r.with_header("Accept", "application/json");
  http::Response resp;
  try {
    // Transport failures become UserError, the one type device_poll catches to report a failed
    // poll.
    resp = http::Client(o).send(r);
  } catch (const http::Error& err) {
    throw UserError(err.what());
  }
  // The false argument makes the parser return a discarded value instead of throwing, so a reply
  // that isn't JSON gets the message below, with its status.
  Json j = Json::parse(resp.body, nullptr, false);
  if (j.is_discarded()) throw UserError("GitHub's answer wasn't JSON (" + std::to_string(resp.status) + ").");
  return j;
}

}  // namespace

struct DevicePoll {
  enum Kind { Token, Pending, Denied, Expired, Failed } kind = Pending;
  std::string text;  // the token, or the failure
};

// Fails early without a client id, before any request is made. The reply's device_code must be
// handed back unchanged when polling.
Json device_start() {
  Endpoints e = endpoints();
  if (e.client_id.empty()) throw UserError("GitHub sign-in isn't set up in this build. Use a token instead.");
  Json j = post_form("/login/device/code", {{"client_id", e.client_id}, {"scope", "repo"}});
  if (is_text(j, "error"))
    throw UserError("GitHub sign-in couldn't start (" + j["error"].get<std::string>() + "). Check your connection.");
  // The browser is sent only to GitHub's own sign-in page.
  std::string fallback = e.web + "/login/device";
  std::string uri = text_at(j, "verification_uri");
  // The address from the reply is used only if its host equals that of the configured web host and
  // it holds no whitespace, quotes, angle brackets or backslashes. Anything else, including a
  // missing address, is replaced by the fallback.
  if (uri.empty() || https_host(uri).empty() || https_host(uri) != https_host(e.web) ||
      uri.find_first_of(" \t\r\n\"<>\\") != std::string::npos)
    uri = fallback;
  // A reply without usable times gets 5 as the interval and 900 as the expiry.
  return Json{{"user_code", text_at(j, "user_code")}, {"verification_uri", uri},
      {"device_code", text_at(j, "device_code")}, {"interval", non_negative(j, "interval").value_or(5)},
      {"expires_in", non_negative(j, "expires_in").value_or(900)}};
}

// Makes one request and sorts the answer into a kind. A request that fails comes back as Failed
// with its message, not as an exception.
DevicePoll device_poll(const std::string& device_code) {
  Endpoints e = endpoints();
  Json j;
  try {
    j = post_form("/login/oauth/access_token",
        {{"client_id", e.client_id}, {"device_code", device_code}, {"grant_type", kGrantType}});
  } catch (const UserError& err) {
    return {DevicePoll::Failed, err.what()};
  }
  if (is_text(j, "access_token")) return {DevicePoll::Token, j["access_token"].get<std::string>()};
  // A reply with neither a token nor an error text counts as still pending, so polling can go on.
  if (!is_text(j, "error")) return {DevicePoll::Pending, ""};
  std::string code = j["error"].get<std::string>();
  if (code == "authorization_pending" || code == "slow_down") return {DevicePoll::Pending, ""};
  if (code == "access_denied") return {DevicePoll::Denied, ""};
  if (code == "expired_token") return {DevicePoll::Expired, ""};
  return {DevicePoll::Failed, code};
}

}  // namespace gh

// Pending, denied and expired are ordinary replies with a status; only a failure throws. The steps
// after the switch run for a granted token alone.
Json gh_device_poll(kelvra::AppState& state, const std::string& device_code) {
  gh::DevicePoll p = gh::device_poll(device_code);
  switch (p.kind) {
    case gh::DevicePoll::Pending: return Json{{"status", "pending"}};
    case gh::DevicePoll::Denied: return Json{{"status", "denied"}};
    case gh::DevicePoll::Expired: return Json{{"status", "expired"}};
    case gh::DevicePoll::Failed: throw UserError(p.text);
    case gh::DevicePoll::Token: break;
  }
  // The token goes from the grant straight into the key ring: never into a reply or a message.
  std::string login;
  {
    PlaceConfig probe;
    probe.token = p.text;
    try {
      // The login serves only the stored name and the reply. If looking it up fails with a
      // UserError, the token is still kept, under the plain name "GitHub".
      login = sync::backend(probe)->login();
    } catch (const UserError&) {
      login.clear();
    }
  }
  std::string name = login.empty() ? "GitHub" : "GitHub (@" + login + ")";
  std::string id;
  {
    auto folder = state.data_dir();
    // The store's lock ends with this block, before the workspace's lock is taken, so the two
    // aren't held together here.
    auto s = state.store.lock();
    id = add_token(*s, folder, name, p.text, "github");
  }
  {
    auto l = state.db_here()->lock();
    PlaceConfig c = gh_load_config(*l);
    // A relay configuration is left as it is; the token is stored all the same and its id
    // returned.
    if (!c.is_relay()) {
      c.token_id = id;
      gh_save_config(*l, c);
    }
  }
  return Json{{"status", "authorized"}, {"login", login}, {"token_id", id}};
}

namespace {

// Nothing is injected, since starting needs only the endpoints; polling below asks for the state
// because it stores the token.
const dispatch::Register r_gh_device_start{{.name = "gh_device_start",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kNone,
    .label = false,
    .body = [](dispatch::Call&) -> Json { return gh::device_start(); }}};

const dispatch::Register r_gh_device_poll{{.name = "gh_device_poll",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("deviceCode")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return gh_device_poll(c.state, c.args.get<std::string>("deviceCode")); }}};

}  // namespace

}  // namespace db
