// The pairing computations, the asked side's answers to "/pair/…", deciding, and storing a finished pairing.
#include "lan/pairing/protocol.hpp"

#include "dispatch/command.hpp"
#include "lan/pairing/auto.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/pairing/labels.hpp"
#include "lan/pairing/me.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"

namespace lan_pair {

namespace {

using Reply = std::pair<uint16_t, Json>;

constexpr const char* kOnlyPairing = "Only pairing is spoken here.";
constexpr const char* kNoSuch = "No such pairing.";

// Text made only of whitespace gives "", which also keeps the substr below from starting at npos.
std::string trim_ascii(const std::string& s) {
  const char* ws = " \t\n\r\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// A request's text value, trimmed; missing or not text reads as empty.
std::string text_at(const Json& body, const char* key) {
  if (!body.is_object()) return "";
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return "";
  return trim_ascii(it->get<std::string>());
}

// Only a JSON true counts; 1, "true" or a missing key read as false.
bool true_at(const Json& body, const char* key) {
  if (!body.is_object()) return false;
  auto it = body.find(key);
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

// Parts are joined without separators or lengths. The inputs stay unambiguous because the labels,
// keys and nonces passed in have fixed sizes.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (auto p : parts) s += p;
  return s;
}

// First step of the asked side: checks the asker, makes a key pair and nonce, and answers with the
// public key and a commitment to the nonce. The lock arrives held and must be held again when the
// entry is stored.
Reply hello(const Json& body, const Me& me, std::optional<kelvra::Guarded<PendingMap>::Lock>& lock) {
  if (text_at(body, "fp") != me.fingerprint) return refuse(403, "That device is signed in to a different account.");
  auto asker_pk = unhex(text_at(body, "pk"));
  if (!asker_pk || !x25519_accepts(*asker_pk)) return refuse(400, "No key.");
  std::string device = text_at(body, "device");
  // Only the length is checked. The id later names the key ring entry, and key_for accepts nothing
  // but 32 characters.
  if (device.size() != 32) return refuse(400, "No device id.");
  bool is_auto = true_at(body, "auto");
  if (is_auto) {
    // The map is unlocked while auto_refusal runs, so other requests may change it meanwhile; the
    // map checks below therefore come after locking again.
    lock.reset();
    if (auto no = auto_refusal(device)) return refuse(403, *no);
    try {
      lock.emplace(PENDING().lock());
    } catch (const kelvra::UserError&) {
      return refuse(500, "Busy.");
    }
    PendingMap& map = **lock;
    // A newer hello of one device takes the place of its older one.
    std::erase_if(map, [&](const auto& e) {
      const Pending& p = e.second;
      return p.role == Role::Asked && p.is_auto && p.phase == Phase::Waiting && p.peer == device;
    });
    size_t waiting = 0;
    for (const auto& [id, p] : map)
      if (p.role == Role::Asked && p.is_auto && p.phase == Phase::Waiting) ++waiting;
    // Automatic pairings may wait side by side up to this limit, whereas one waiting manual
    // pairing is enough to refuse another.
    if (waiting >= kMaxAutoWaiting) return refuse(409, "Already pairing with another device — try again in a moment.");
  } else {
    for (const auto& [id, p] : **lock)
      if (p.role == Role::Asked && p.phase == Phase::Waiting && !p.is_auto)
        return refuse(409, "Already pairing with another device — try again in a moment.");
  }
  KeyPair kp = make_key_pair();
  // The secret and nonce stay in `held` until the nonce step. Each local copy is wiped once it has
  // been passed on.
  Held held{kp.secret, random_array<16>()};
  wipe(kp.secret.data(), kp.secret.size());
  Pending p;
  p.id = hex(random_array<16>());
  p.peer = device;
  p.peer_name = first_chars(text_at(body, "name"), 60);
  p.asker_pk = *asker_pk;
  p.asked_pk = kp.pub;
  p.started = static_cast<uint64_t>(now());
  p.role = Role::Asked;
  p.is_auto = is_auto;
  // Sending the commitment now fixes this side's nonce before the asker shows its own, so neither
  // side can pick a nonce to steer the digits.
  Bytes32 commit = commitment(p.asked_pk, p.asker_pk, held.nonce);
  p.held = held;
  wipe(&held, sizeof held);
  Json out{{"ok", true}, {"id", p.id}, {"device", me.id}, {"name", me.name}, {"pk", hex(p.asked_pk)},
      {"commit", hex(commit)}};
  (**lock)[p.id] = std::move(p);
  return {200, out};
}

// Second step: takes the asker's nonce, reveals the committed one, and derives the key and digits.
Reply nonce(const Json& body, PendingMap& map) {
  auto it = map.find(text_at(body, "id"));
  if (it == map.end()) return refuse(404, kNoSuch);
  Pending& p = it->second;
  if (p.role != Role::Asked || p.phase != Phase::Waiting) return refuse(409, "That pairing is over.");
  auto theirs = unhex16(text_at(body, "nonce"));
  if (!theirs) return refuse(400, "No nonce.");
  // The secret and nonce serve one exchange only. A malformed nonce is refused above without using
  // them up, so the asker can send it again; a second valid one ends here.
  if (!p.held) return refuse(409, "Already answered.");
  Held held = *p.held;
  wipe(&*p.held, sizeof(Held));
  p.held.reset();
  // The asker's key appears twice: once as the other party's key, once in the asker-then-asked
  // order that both sides must share.
  auto key = shared_key(held.secret, p.asker_pk, p.asker_pk, p.asked_pk);
  Bytes16 mine = held.nonce;
  wipe(&held, sizeof held);
  if (!key) return refuse(400, "No key.");
  p.key = *key;
  p.code = digits(p.asker_pk, p.asked_pk, *theirs, mine);
  return {200, Json{{"ok", true}, {"nonce", hex(mine)}}};
}

// The asker polls this, optionally with its user's answer. Without a boolean "yes" it only reports
// the phase, though it may still finish the pairing.
Reply status(const Json& body, PendingMap& map) {
  auto it = map.find(text_at(body, "id"));
  if (it == map.end()) return refuse(404, kNoSuch);
  Pending& p = it->second;
  // An empty code means the nonce step hasn't succeeded, so there is no key yet to check a proof
  // with.
  if (p.role != Role::Asked || p.code.empty()) return refuse(409, "That pairing hasn't got as far as its digits.");
  auto yes = body.is_object() ? body.find("yes") : body.end();
  if (body.is_object() && yes != body.end() && yes->is_boolean()) {
    if (yes->get<bool>()) {
      // A yes counts only with a proof made from the shared key; a no needs none and declines a
      // pairing still waiting.
      auto got = unhex(text_at(body, "proof"));
      if (!got || !proof_ok(p.key, labels::kAsker, *got))
        return refuse(403, "That answer didn't prove it came from the paired device.");
      p.peer_yes = true;
    } else if (p.phase == Phase::Waiting) {
      p.phase = Phase::Declined;
    }
  }
  // Both users must have agreed, in either order. decide only records the local yes, so the
  // pairing is completed by the asker's next poll. If finish fails the phase stays Waiting and a
  // later poll tries again.
  if (p.phase == Phase::Waiting && p.peer_yes && p.mine == Answer::Yes) {
    if (auto why = finish(p)) return refuse(500, *why);
  }
  Json out{{"ok", true}, {"phase", phase_text(p.phase)}};
  // The proof goes out only once the pairing is stored, and again on each later poll while the
  // entry is kept.
  if (p.phase == Phase::Paired) out["proof"] = hex(proof(p.key, labels::kAsked));
  return {200, out};
}

// Replaces the users' answers for automatic pairings: each side shows it holds the account secret
// with a MAC over both public keys. This side's MAC is returned only after the asker's checks out
// and the pairing is stored.
Reply auto_answer(const Json& body, PendingMap& map, const Me& me) {
  auto it = map.find(text_at(body, "id"));
  if (it == map.end()) return refuse(404, kNoSuch);
  Pending& p = it->second;
  if (p.role != Role::Asked || !p.is_auto || p.code.empty() || p.phase != Phase::Waiting)
    return refuse(409, "That pairing isn't waiting for this.");
  auto secret = account_secret(me.fingerprint);
  if (!secret) return refuse(403, "This device hasn't checked in online since signing in.");
  auto got = unhex(text_at(body, "mac"));
  if (!got || !auto_mac_ok(*secret, labels::kAsker, p.asker_pk, p.asked_pk, *got)) {
    // A wrong or missing MAC ends the pairing, so each hello allows one attempt.
    p.phase = Phase::Declined;
    return refuse(403, "That device couldn't prove it's on this account.");
  }
  Bytes32 mac = auto_mac(*secret, labels::kAsked, p.asker_pk, p.asked_pk);
  wipe(secret->data(), secret->size());
  if (auto why = finish(p)) return refuse(500, *why);
  return {200, Json{{"ok", true}, {"mac", hex(mac)}}};
}

}  // namespace

const char* phase_text(Phase p) {
  switch (p) {
    case Phase::Waiting: return "waiting";
    case Phase::Paired: return "paired";
    case Phase::Declined: return "declined";
    case Phase::Expired: return "expired";
  }
  return "waiting";
}

template <class V>
void fields(V& v, PairView& p) {
  v.out("id", p.id);
  v.out("role", p.role);
  v.out("peer_name", p.peer_name);
  v.out("code", p.code);
  v.out("phase", p.phase);
  v.out("answered", p.answered);
}
KELVRA_JSON_WRITER(PairView)

PairView view(const Pending& p) {
  // `answered` tells whether this computer's user has decided; the other side's yes isn't shown.
  return PairView{p.id, p.role == Role::Asking ? "asking" : "asked", p.peer_name, p.code, phase_text(p.phase),
      p.mine != Answer::None};
}

// Allocated once and never destroyed, so threads still running at process exit can use it.
kelvra::Guarded<PendingMap>& PENDING() {
  static auto* m = new kelvra::Guarded<PendingMap>();
  return *m;
}

void forget_pending() {
  try {
    auto map = PENDING().lock();
    for (auto& [id, p] : *map)
      if (p.held) wipe(&*p.held, sizeof(Held));
    map->clear();
  } catch (const kelvra::UserError&) {
  }
}

// Counts code points rather than bytes, so a cut never lands inside a UTF-8 sequence: 61 two-byte
// letters cut to 60 leave 120 bytes.
std::string first_chars(const std::string& s, size_t n) {
  std::u32string cps = kelvra::code_points(s);
  if (cps.size() <= n) return s;
  cps.resize(n);
  return kelvra::utf8_of(cps);
}

Bytes32 commitment(const Bytes32& asked_pk, const Bytes32& asker_pk, const Bytes16& asked_nonce) {
  // The asked key comes first here but the asker's first in digits; both devices must keep each
  // order or their values differ.
  return sha256(cat({labels::kCommitment, view(asked_pk), view(asker_pk), view(asked_nonce)}));
}

std::string digits(
    const Bytes32& asker_pk, const Bytes32& asked_pk, const Bytes16& asking_nonce, const Bytes16& asked_nonce) {
  Bytes32 d = sha256(cat({labels::kCode, view(asker_pk), view(asked_pk), view(asking_nonce), view(asked_nonce)}));
  // The first four hash bytes form a big-endian number, whose last four decimal digits are used.
  // For 1230042 the remainder is 42, padded to "0042".
  uint32_t n = (uint32_t(d[0]) << 24) | (uint32_t(d[1]) << 16) | (uint32_t(d[2]) << 8) | uint32_t(d[3]);
  std::string s = std::to_string(n % 10000);
  return std::string(4 - s.size(), '0') + s;
}

std::optional<Bytes32> shared_key(
    const Bytes32& own_secret, const Bytes32& other_pk, const Bytes32& asker_pk, const Bytes32& asked_pk) {
  auto shared = x25519(own_secret, other_pk);
  // No key results when the exchange is rejected; the nonce step then refuses the pairing.
  if (!shared) return std::nullopt;
  Bytes32 key = hkdf_sha256(labels::kKey, view(*shared), cat({view(asker_pk), view(asked_pk)}));
  wipe(shared->data(), shared->size());
  return key;
}

Bytes32 proof(const Bytes32& key, std::string_view role_word) {
  // The role word makes the asker's and asked side's proofs differ under the same key, so one
  // side's proof can't be sent back as the other's.
  return hmac_sha256(view(key), cat({labels::kProof, role_word}));
}

bool proof_ok(const Bytes32& key, std::string_view role_word, const Bytes32& received) {
  return equal_ct(proof(key, role_word), received);
}

// Runs under the map lock at the start of answer, incoming and decide, so those never act on an
// overdue entry. Age counts from the hello, not from the last request.
void tidy(PendingMap& map) {
  int64_t t = now();
  for (auto it = map.begin(); it != map.end();) {
    Pending& p = it->second;
    int64_t age = t - static_cast<int64_t>(p.started);
    if (p.phase == Phase::Waiting && age > kWaitSeconds) {
      p.phase = Phase::Expired;
      // An expired pairing can't go on, so its secret is wiped now, while the entry itself stays
      // until kKeepSeconds so that the other side can still learn the phase.
      if (p.held) wipe(&*p.held, sizeof(Held));
      p.held.reset();
    }
    if (age >= kKeepSeconds) {
      it = map.erase(it);
    } else {
      ++it;
    }
  }
}

std::pair<uint16_t, Json> refuse(uint16_t status, const std::string& text) {
  return {status, Json{{"ok", false}, {"error", text}}};
}

// Handlers run with the map locked, hence one at a time. The target must match exactly: the
// listener passes it with its query, so "/pair/hello?a=1" gets 404.
std::pair<uint16_t, Json> answer(const std::string& method, const std::string& target, const std::string& body) {
  if (method != "POST") return refuse(405, kOnlyPairing);
  Json req;
  try {
    req = Json::parse(body);
  } catch (const std::exception&) {
    req = Json();  // not JSON: every key reads as missing
  }
  auto me = me_copy();
  if (!me) return refuse(503, "Not on the network.");
  // Kept in an optional so that hello can release the lock and take it again.
  std::optional<kelvra::Guarded<PendingMap>::Lock> lock;
  try {
    lock.emplace(PENDING().lock());
  } catch (const kelvra::UserError&) {
    return refuse(500, "Busy.");
  }
  tidy(**lock);
  if (target == "/pair/hello") return hello(req, *me, lock);
  if (target == "/pair/nonce") return nonce(req, **lock);
  if (target == "/pair/status") return status(req, **lock);
  if (target == "/pair/auto") return auto_answer(req, **lock, *me);
  return refuse(404, kOnlyPairing);
}

std::optional<std::string> finish(Pending& p) {
  auto me = me_copy();
  if (!me) return std::string("Not on the network.");
  // The key is stored before the device is listed. If the list can't be written, key_for won't
  // return the new key for an unlisted device.
  if (auto why = store_key(p.peer, p.key)) return "Couldn't keep the pairing key in this computer's keychain: " + *why;
  // Only a pairing the users confirmed clears the forgotten mark; an automatic one leaves it
  // alone.
  if (!p.is_auto) set_forgotten(me->folder, p.peer, false);
  Paired rec{p.peer, p.peer_name, now(), p.is_auto ? "auto" : "you"};
  auto why = change_paired(me->folder, [&](std::vector<Paired>& list) {
    // Pairing again replaces the device's old record instead of adding a second one.
    std::erase_if(list, [&](const Paired& q) { return q.id == p.peer; });
    list.push_back(rec);
  });
  if (why) return "Couldn't remember the pairing: " + *why;
  // Set last, so a failure above leaves the phase as it was.
  p.phase = Phase::Paired;
  return std::nullopt;
}

// Lists what the local user can decide on: manual pairings asked of this computer whose digits
// exist. Finished ones stay listed until tidy drops them, and a lock failure gives whatever was
// gathered.
std::vector<PairView> incoming() {
  std::vector<PairView> out;
  try {
    auto map = PENDING().lock();
    tidy(*map);
    for (const auto& [id, p] : *map)
      if (p.role == Role::Asked && !p.code.empty() && !p.is_auto) out.push_back(view(p));
  } catch (const kelvra::UserError&) {
  }
  return out;
}

PairView decide(const std::string& id, bool yes) {
  auto map = PENDING().lock();
  tidy(*map);
  auto it = map->find(id);
  if (it == map->end()) throw kelvra::UserError("That pairing has ended.");
  Pending& p = it->second;
  // Once the phase has moved on, the answer is ignored and the current state returned. While it is
  // Waiting, a later no still overrides an earlier yes.
  if (p.phase == Phase::Waiting) {
    p.mine = yes ? Answer::Yes : Answer::No;
    if (!yes) p.phase = Phase::Declined;
  }
  return view(p);
}

namespace {

const dispatch::Register r_decide{{.name = "lan_pair_decide",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<bool>("yes")},
    .body = [](dispatch::Call& c) -> Json {
      return Json(decide(c.args.get<std::string>("id"), c.args.get<bool>("yes")));
    }}};

}  // namespace

}  // namespace lan_pair
