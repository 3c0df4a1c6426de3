// Starting a pairing by code (lan_pair_begin), following it (lan_pair_poll), and the HTTP client side of every pairing request.
#include "lan/pairing/asking.hpp"

#include "dispatch/command.hpp"
#include "lan/pairing/labels.hpp"
#include "lan/pairing/me.hpp"
#include "platform/http/client.hpp"

namespace lan_pair {

namespace {

using kelvra::UserError;

// Runs the asking side of a pairing over HTTP. exchange() sends a hello and then a nonce, checks
// the answers against the other device's commitment and returns a Pending with the shared key and
// the code; begin() files it in PENDING, while automatic pairing uses the same exchange without
// filing it there. poll() moves a filed pairing along: it reads the entry under the lock, lets go
// for the request, and looks the entry up again before changing it. post() returns failures as
// text, which begin() and poll() turn into exceptions.
std::string text_or_empty(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// Wipes the private key on each way out of exchange(), early returns included. It holds a
// reference, so it has to be declared after the key pair it guards.
struct Wiped {
  KeyPair& kp;
  ~Wiped() { wipe(kp.secret.data(), kp.secret.size()); }
};

std::optional<std::string> status_request(const std::string& host, const Json& body, Json& out) {
  auto r = post(host, "/pair/status", body);
  if (auto* why = std::get_if<std::string>(&r)) return *why;
  out = std::get<Json>(r);
  return std::nullopt;
}

}  // namespace

std::variant<Json, std::string> post(const std::string& base, const std::string& path, const Json& body) {
  http::Options o;
  o.timeout_ms = kRequestTimeoutMs;
  o.no_proxy = true;
  o.accept_encoding = false;
  o.max_body = 1u << 20;
  http::Response res;
  try {
    res = http::Client(o).send(http::Request::post_json(base + path, body));
  } catch (const http::Error& e) {
    return "Couldn't reach that device: " + std::string(e.what());
  }
  auto j = res.json();
  if (!j || !j->is_object()) return std::string("That device answered with something that isn't Kelvra.");
  auto ok = j->find("ok");
  // Only a JSON true counts; 1 or "true" falls through to the error branch. The HTTP status isn't
  // consulted.
  if (ok != j->end() && ok->is_boolean() && ok->get<bool>()) return *j;
  auto err = j->find("error");
  if (err != j->end() && err->is_string()) return err->get<std::string>();
  return std::string("That device refused.");
}

std::variant<Pending, std::string> exchange(const std::string& host, uint16_t port, bool is_auto) {
  auto me = me_copy();
  if (!me) return std::string("Turn on “Let this computer be found” first.");
  // An IPv6 host contains colons, so it goes in brackets to keep them apart from the port.
  std::string base =
      (host.find(':') != std::string::npos ? "http://[" + host + "]:" : "http://" + host + ":") + std::to_string(port);
  KeyPair kp = make_key_pair();
  Wiped guard{kp};
  auto hello = post(base, "/pair/hello",
      Json{{"device", me->id}, {"name", me->name}, {"fp", me->fingerprint}, {"pk", hex(kp.pub)}, {"auto", is_auto}});
  if (auto* why = std::get_if<std::string>(&hello)) return *why;
  const Json& h = std::get<Json>(hello);
  Pending p;
  p.id = text_or_empty(h, "id");
  p.peer = text_or_empty(h, "device");
  p.peer_name = first_chars(text_or_empty(h, "name"), 60);
  auto asked_pk = unhex(text_or_empty(h, "pk"));
  if (!asked_pk || !x25519_accepts(*asked_pk)) return std::string("That device sent no key.");
  auto commit = unhex(text_or_empty(h, "commit"));
  if (!commit) return std::string("That device sent no commitment.");
  // Our nonce is drawn and sent only after the commitment is in hand. The other device is thus
  // bound to its own nonce before it sees ours and can't choose one to steer the code.
  Bytes16 my_nonce = random_array<16>();
  auto nonce = post(base, "/pair/nonce", Json{{"id", p.id}, {"nonce", hex(my_nonce)}});
  if (auto* why = std::get_if<std::string>(&nonce)) return *why;
  auto theirs = unhex16(text_or_empty(std::get<Json>(nonce), "nonce"));
  if (!theirs) return std::string("That device sent no nonce.");
  if (!equal_ct(commitment(*asked_pk, kp.pub, *theirs), *commit))
    return std::string("That device's answer didn't match what it promised. Nothing was paired.");
  auto key = shared_key(kp.secret, *asked_pk, kp.pub, *asked_pk);
  if (!key) return std::string("That device sent no key.");
  // The full base URL, not the bare host, because post() appends the path to it.
  p.host = base;
  p.code = digits(kp.pub, *asked_pk, my_nonce, *theirs);
  p.asker_pk = kp.pub;
  p.asked_pk = *asked_pk;
  p.key = *key;
  p.started = static_cast<uint64_t>(now());
  p.role = Role::Asking;
  p.is_auto = is_auto;
  return p;
}

PairView begin(const std::string& host, uint16_t port) {
  auto r = exchange(host, port, false);
  if (auto* why = std::get_if<std::string>(&r)) throw UserError(*why);
  Pending& p = std::get<Pending>(r);
  // Taken before p is moved into the map.
  PairView v = view(p);
  auto map = PENDING().lock();
  (*map)[p.id] = std::move(p);
  return v;
}

PairView poll(const std::string& id) {
  Role role;
  Phase phase;
  Answer mine;
  std::string host;
  Bytes32 key;
  {
    auto map = PENDING().lock();
    tidy(*map);
    auto it = map->find(id);
    if (it == map->end()) throw UserError("That pairing has ended.");
    role = it->second.role;
    phase = it->second.phase;
    mine = it->second.mine;
    host = it->second.host;
    key = it->second.key;
  }
  // The entry may have been removed while the lock was free, so a second lookup is needed. The
  // returned guard keeps the lock while the caller edits the entry.
  auto again = [&]() {
    auto map = PENDING().lock();
    auto it = map->find(id);
    if (it == map->end()) throw UserError("That pairing has ended.");
    return map;
  };
  // A yes given here is sent with each poll until the pairing settles. A failed request leaves the
  // phase at Waiting, so the next poll tries again.
  if (role == Role::Asking && phase == Phase::Waiting && mine == Answer::Yes) {
    Json ans;
    if (auto why =
            status_request(host, Json{{"id", id}, {"yes", true}, {"proof", hex(proof(key, labels::kAsker))}}, ans))
      throw UserError(*why);
    auto map = again();
    Pending& p = map->at(id);
    std::string phase_now = text_or_empty(ans, "phase");
    if (phase_now == "declined") {
      p.phase = Phase::Declined;
    } else if (phase_now == "expired") {
      p.phase = Phase::Expired;
    } else if (phase_now == "paired") {
      auto got = unhex(text_or_empty(ans, "proof"));
      // The two sides prove the key under different labels, so our own proof sent back wouldn't
      // pass.
      if (!got || !proof_ok(p.key, labels::kAsked, *got)) {
        p.phase = Phase::Declined;
        throw UserError("The other device's answer didn't prove itself. Nothing was paired.");
      }
      p.peer_yes = true;
      if (auto why = finish(p)) throw UserError(*why);
    }
    return view(p);
  }
  if (role == Role::Asking && phase == Phase::Declined && mine == Answer::No) {
    Json ignored;
    status_request(host, Json{{"id", id}, {"yes", false}}, ignored);
    auto map = again();
    Pending& p = map->at(id);
    // Clears the answer so later polls don't repeat the refusal; it is sent once, whether or not
    // the request got through.
    p.mine = Answer::None;
    return view(p);
  }
  auto map = again();
  return view(map->at(id));
}

namespace {

// Blocking because exchange() makes two requests, each with a 6000 ms limit.
const dispatch::Register r_begin{{.name = "lan_pair_begin",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<std::string>("host"), dispatch::arg<uint16_t>("port")},
    .body = [](dispatch::Call& c) -> Json {
      return Json(begin(c.args.get<std::string>("host"), c.args.get<uint16_t>("port")));
    }}};

const dispatch::Register r_poll{{.name = "lan_pair_poll",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<std::string>("id")},
    .body = [](dispatch::Call& c) -> Json { return Json(poll(c.args.get<std::string>("id"))); }}};

}  // namespace

}  // namespace lan_pair
