// lan_share, lan_quiet, lan_devices and lan_auto: announcing this computer, browsing for the account's others, the LAN view.
#include "lan/discovery.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "account/session.hpp"
#include "dispatch/command.hpp"
#include "lan/clock.hpp"
#include "lan/pairing/auto.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/pairing/listener.hpp"
#include "lan/pairing/protocol.hpp"
#include "lan/transfer/hooks.hpp"
#include "platform/mdns/mdns.hpp"
#include "store/app_state.hpp"
#include "util/json_record.hpp"
#include "util/utf8.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace lan {

namespace {

using kelvra::Guarded;

// Announces this computer over mDNS, gathers the other computers that carry the same account
// fingerprint, and answers the LAN commands. share() leads to start(), which brings up the pairing
// listener, registers the service and leaves a detached thread feeding events to on_event(). That
// fills two maps keyed by full service name, one of devices and one of the times they were last
// heard, and devices() joins them when state_view() builds its JSON. The thread and the commands
// share this state, so each piece sits behind its own lock. stop() undoes start() and also runs at
// the head of it.
struct Watch {
  std::string instance;
  std::string name;
  std::shared_ptr<mdns::Daemon> daemon;
};

// Allocated once and never deleted, like the three below, so the detached browse thread can still
// reach the maps while the process is exiting.
Guarded<std::optional<Watch>>& WATCH() {
  static auto* w = new Guarded<std::optional<Watch>>();
  return *w;
}
Guarded<std::map<std::string, Device>>& SEEN() {
  static auto* s = new Guarded<std::map<std::string, Device>>();
  return *s;
}
Guarded<std::map<std::string, int64_t>>& WHEN() {
  static auto* w = new Guarded<std::map<std::string, int64_t>>();
  return *w;
}
// No value until the first start(); after that an empty string when the listener came up, or its
// failure text.
Guarded<std::optional<std::string>>& TROUBLE() {
  static auto* t = new Guarded<std::optional<std::string>>();
  return *t;
}

std::optional<std::string> env_name(const char* var) {
  const char* v = std::getenv(var);
  if (!v || !kelvra::valid_utf8(v)) return std::nullopt;
  std::string t = kelvra::trimmed(v);
  if (t.empty()) return std::nullopt;
  return t;
}

std::string txt_or(const mdns::Event& e, const char* key) {
  auto it = e.txt.find(key);
  return it == e.txt.end() ? "" : it->second;
}

// Prefers IPv4, then IPv6 outside the link-local fe80 range, since a link-local address needs an
// interface scope to be reachable. Failing both, it takes the first address, or the host name when
// the event carries no address.
std::string pick_host(const mdns::Event& e) {
  for (const auto& a : e.addresses)
    if (a.find(':') == std::string::npos) return a;
  for (const auto& a : e.addresses)
    if (!a.starts_with("fe80")) return a;
  if (!e.addresses.empty()) return e.addresses.front();
  return e.host;
}

}  // namespace

template <class V>
void fields(V& v, Device& d) {
  v.out("name", d.name);
  v.out("host", d.host);
  v.out("port", d.port);
  v.out("mine", d.mine);
  v.out("quiet_for", d.quiet_for);
  v.out("version", d.version);
  v.out("id", d.id);
  v.out("auto", d.is_auto);
}
KELVRA_JSON_WRITER(Device)

std::string default_name() {
  if (auto n = env_name("COMPUTERNAME")) return *n;
  if (auto n = env_name("HOSTNAME")) return *n;
  return "This computer";
}

std::string safe(const std::string& name) {
  std::string s;
  // Walks code points, not bytes, so an accented letter becomes one dash: "Büro 2" gives "B-ro-2".
  // A name with nothing to keep ends up as "kelvra".
  for (char32_t c : kelvra::code_points(name)) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    s += keep ? static_cast<char>(c) : '-';
  }
  size_t b = s.find_first_not_of('-');
  if (b == std::string::npos) return "kelvra";
  s = s.substr(b, s.find_last_not_of('-') - b + 1);
  if (s.size() > 40) s.resize(40);
  return s.empty() ? "kelvra" : s;
}

std::string instance_name(const std::string& display, const std::string& fingerprint, const std::string& id) {
  // At most 40 + 1 + 8 + 1 + 6 = 56 characters, under the 63 bytes DNS allows a label. The id part
  // tells apart two computers of one account that share a display name.
  std::string s = safe(display) + "-" + fingerprint.substr(0, 8) + "-" + (id.size() >= 6 ? id.substr(0, 6) : "");
  if (s.size() > 56) s.resize(56);
  return s;
}

void stamp(const std::string& full_name) {
  try {
    (*WHEN().lock())[full_name] = lan::now();
  } catch (const kelvra::UserError&) {
  }
}

void on_event(const mdns::Event& e, const std::string& fingerprint, const std::string& own_instance) {
  if (e.kind == mdns::Event::Kind::Removed) {
    try {
      SEEN().lock()->erase(e.full_name);
    } catch (const kelvra::UserError&) {
    }
    return;
  }
  if (e.kind != mdns::Event::Kind::Resolved) return;
  // Our own announcement can be heard too. The full name is the instance followed by the service
  // type, hence a prefix test.
  if (e.full_name.starts_with(own_instance)) return;
  if (txt_or(e, "fp") != fingerprint) return;
  Device d;
  std::string announced = txt_or(e, "name");
  d.name = announced.empty() ? e.host : announced;
  d.host = pick_host(e);
  d.port = e.port;
  d.version = txt_or(e, "ver");
  d.id = txt_or(e, "id");
  d.is_auto = txt_or(e, "auto") == "1";
  lan_pair::consider(d.id, d.is_auto, d.host, d.port);
  try {
    (*SEEN().lock())[e.full_name] = d;
  } catch (const kelvra::UserError&) {
  }
  stamp(e.full_name);
}

std::optional<std::string> start(const std::string& name, const std::string& fingerprint, const std::string& version,
    const std::string& id, const std::filesystem::path& folder) {
  // Starting again while already sharing replaces the old listener, announcement and device list.
  stop();
  uint16_t port = kListenPort;
  auto served = lan_pair::serve(kListenPort, id, name, fingerprint, folder);
  try {
    // A listener that fails doesn't end the start: its text is kept for the LAN view, and the
    // announcement goes out with kListenPort.
    auto t = TROUBLE().lock();
    if (auto* p = std::get_if<uint16_t>(&served)) {
      port = *p;
      *t = "";
    } else {
      *t = std::get<std::string>(served);
    }
  } catch (const kelvra::UserError&) {
  }
  std::shared_ptr<mdns::Daemon> daemon;
  try {
    daemon = mdns::Daemon::create();
  } catch (const mdns::Error& e) {
    return "Couldn't start looking: " + std::string(e.what());
  }
  std::string instance = instance_name(name, fingerprint, id);
  mdns::Service s;
  s.type = kServiceType;
  s.instance = instance;
  s.host = safe(default_name()) + ".local.";
  s.port = port;
  // These keys are the ones on_event() reads on the other computers, so both ends have to change
  // together.
  s.txt = {{"name", name}, {"fp", fingerprint}, {"ver", version}, {"id", id},
      {"auto", lan_pair::auto_on(folder) ? "1" : "0"}};
  try {
    mdns::Daemon::check(s);
  } catch (const mdns::Error& e) {
    return "Couldn't describe this computer: " + std::string(e.what());
  }
  try {
    daemon->register_service(s);
  } catch (const mdns::Error& e) {
    return "Couldn't announce this computer: " + std::string(e.what());
  }
  std::shared_ptr<mdns::Browse> browse;
  try {
    browse = daemon->browse(kServiceType);
  } catch (const mdns::Error& e) {
    return "Couldn't listen: " + std::string(e.what());
  }
  // The thread owns copies, including a share of the browse handle, because start() returns while
  // it is still running. It goes on until next() yields nothing.
  std::thread([browse, fingerprint, instance] {
    while (auto e = browse->next()) on_event(*e, fingerprint, instance);
  }).detach();
  // Set last, so me() reports sharing only once the service is registered and the browse is open.
  auto w = WATCH().lock();
  *w = Watch{instance, name, daemon};
  return std::nullopt;
}

void stop() {
  lan_pair::stop();
  try {
    auto w = WATCH().lock();
    if (*w) {
      auto& d = (*w)->daemon;
      // The name is withdrawn while the daemon is still running, so this has to come before
      // shutdown().
      d->unregister((*w)->instance + "." + kServiceType);
      d->shutdown();
      w->reset();
    }
  } catch (const kelvra::UserError&) {
  }
  try {
    SEEN().lock()->clear();
  } catch (const kelvra::UserError&) {
  }
}

std::pair<bool, std::string> me() {
  try {
    auto w = WATCH().lock();
    if (*w) return {true, (*w)->name};
  } catch (const kelvra::UserError&) {
  }
  return {false, default_name()};
}

std::vector<Device> devices() {
  // A copy, so the WHEN and SEEN locks are never held together here. A device that on_event() adds
  // between the two reads has no time yet, counts as heard at 0, and with a present-day clock is
  // left out until the next call.
  std::map<std::string, int64_t> when;
  try {
    when = *WHEN().lock();
  } catch (const kelvra::UserError&) {
  }
  std::vector<Device> out;
  try {
    auto seen = SEEN().lock();
    int64_t t = lan::now();
    for (const auto& [full, d] : *seen) {
      auto it = when.find(full);
      // At t = 1000 a device stamped 820 has been quiet for 180 seconds and stays; one stamped 819
      // gives 181 and is skipped.
      int64_t quiet = t - (it == when.end() ? 0 : it->second);
      if (quiet > kHeardSeconds) continue;
      Device c = d;
      // A clock set back after the stamp would make this negative.
      c.quiet_for = std::max<int64_t>(quiet, 0);
      out.push_back(std::move(c));
    }
  } catch (const kelvra::UserError&) {
    return {};
  }
  std::stable_sort(out.begin(), out.end(), [](const Device& a, const Device& b) {
    if (a.quiet_for != b.quiet_for) return a.quiet_for < b.quiet_for;
    return a.name < b.name;
  });
  return out;
}

std::string pair_trouble() {
  try {
    auto t = TROUBLE().lock();
    return t->value_or("");
  } catch (const kelvra::UserError&) {
    return "";
  }
}

namespace {

Json share(dispatch::Call& c, const std::string& given) {
  lan_send::keep_app(&c.state, c.app);
  // The store lock lasts only for this statement, so it isn't held through the network work in
  // start().
  std::string email = c.state.store.lock()->auth.email;
  if (kelvra::trimmed(email).empty())
    throw kelvra::UserError("Sign in first — devices find each other by the account they share.");
  std::string name = kelvra::trimmed(given).empty() ? default_name() : given;
  name = kelvra::trimmed(name);
  auto folder = c.state.data_dir();
  std::string id = lan_pair::self_id(folder);
  if (auto why = start(name, fingerprint(email), KELVRA_VERSION, id, folder)) throw kelvra::UserError(*why);
  return nullptr;
}

Json raw_list(const std::vector<std::string>& texts) {
  Json arr = Json::array();
  for (const auto& t : texts) {
    // Each text is parsed by itself, so one that isn't JSON is left out and the rest still reach
    // the view.
    try {
      arr.push_back(Json::parse(t));
    } catch (const std::exception&) {
    }
  }
  return arr;
}

Json state_view(dispatch::Call& c) {
  auto [sharing, name] = me();
  auto folder = c.state.data_dir();
  bool on = lan_pair::auto_on(folder);
  // "auto" is the setting alone; "auto_ready" also needs sharing and an account secret, so the
  // first can be true while the second is false.
  bool ready = sharing && lan_pair::auto_ready();
  Json busy = Json::array();
  if (sharing)
    for (const auto& id : lan_pair::auto_busy()) busy.push_back(id);
  Json jobs = raw_list(lan_send::jobs());
  Json offers = sharing ? raw_list(lan_send::pending_offers()) : Json::array();
  Json devs = Json::array();
  for (const auto& d : devices()) devs.push_back(Json(d));
  Json paired = Json::array();
  for (const auto& p : lan_pair::paired()) paired.push_back(Json(p));
  Json incoming = Json::array();
  if (sharing)
    for (const auto& v : lan_pair::incoming()) incoming.push_back(Json(v));
  return Json{{"sharing", sharing}, {"name", name}, {"devices", devs}, {"paired", paired}, {"incoming", incoming},
      {"pair_trouble", sharing ? pair_trouble() : ""}, {"auto", on}, {"auto_ready", ready}, {"auto_busy", busy},
      {"jobs", jobs}, {"offers", offers}};
}

constexpr unsigned kInject = dispatch::kWindow | dispatch::kState | dispatch::kApp;

const dispatch::Register r_share{{.name = "lan_share",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("name")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return share(c, c.args.get<std::string>("name")); }}};

const dispatch::Register r_quiet{
    {.name = "lan_quiet", .kind = dispatch::Kind::Sync, .params = {}, .body = [](dispatch::Call&) -> Json {
       stop();
       return nullptr;
     }}};

const dispatch::Register r_devices{{.name = "lan_devices",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return state_view(c); }}};

const dispatch::Register r_auto{{.name = "lan_auto",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<bool>("on")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      if (auto why = lan_pair::set_auto(c.state.data_dir(), c.args.get<bool>("on"))) throw kelvra::UserError(*why);
      // The announced auto flag was fixed when start() ran, so while sharing the service has to be
      // announced again for others to hear the change.
      if (me().first) return share(c, "");
      return nullptr;
    }}};

// Sign-in hands the account's LAN secret here; sign-out stops discovery and drops it.
const bool linked = [] {
  // Runs during static initialization; the bool exists only to make the lambda run.
  auth::set_lan_link({[] { stop(); }, lan_pair::keep_account_secret, lan_pair::drop_account_secret});
  return true;
}();

}  // namespace

}  // namespace lan
