// Automatic pairing: which device starts, one attempt per device a minute, and the MACs over the account's LAN secret.
#include "lan/pairing/auto.hpp"

#include <map>
#include <thread>

#include "lan/pairing/asking.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/pairing/labels.hpp"
#include "lan/pairing/me.hpp"
#include "util/guarded.hpp"

namespace lan_pair {

namespace {

using Times = std::map<std::string, int64_t>;

// Pairs two computers of one account without a code. Discovery calls consider() for a device it
// hears; after its checks a detached thread runs auto_pair(), which reuses exchange(), trades MACs
// keyed with the account secret and hands the result to finish(). AUTO_TRIED holds when each
// device was last attempted and AUTO_BUSY the attempts still running; consider() locks them one
// after the other, never together.
kelvra::Guarded<Times>& AUTO_TRIED() {
  static auto* t = new kelvra::Guarded<Times>();
  return *t;
}
kelvra::Guarded<Times>& AUTO_BUSY() {
  static auto* t = new kelvra::Guarded<Times>();
  return *t;
}

// The role word makes the two directions differ. Both keys are 32 bytes, so the last 64 bytes
// split one way only, and swapping asker and asked changes the message.
std::string mac_message(std::string_view word, const Bytes32& asker_pk, const Bytes32& asked_pk) {
  std::string m(labels::kAutoMac);
  m += word;
  m += view(asker_pk);
  m += view(asked_pk);
  return m;
}

}  // namespace

Bytes32 auto_mac(const Bytes32& secret, std::string_view role_word, const Bytes32& asker_pk, const Bytes32& asked_pk) {
  return hmac_sha256(view(secret), mac_message(role_word, asker_pk, asked_pk));
}

bool auto_mac_ok(const Bytes32& secret, std::string_view role_word, const Bytes32& asker_pk, const Bytes32& asked_pk,
    const Bytes32& received) {
  return equal_ct(auto_mac(secret, role_word, asker_pk, asked_pk), received);
}

std::optional<std::string> auto_refusal(const std::string& device_id) {
  auto me = me_copy();
  // None here doesn't mean permission; callers check me_copy() themselves first, as consider() and
  // auto_pair() do.
  if (!me) return std::nullopt;
  if (!auto_on(me->folder)) return std::string("That device doesn't pair automatically.");
  for (const auto& id : forgotten(me->folder))
    if (id == device_id) return std::string("That device was forgotten here. Pair it by hand.");
  if (!account_secret(me->fingerprint)) return std::string("That device hasn't checked in online since signing in.");
  return std::nullopt;
}

void consider(const std::string& device_id, bool announces_auto, const std::string& host, uint16_t port) {
  if (device_id.size() != 32 || !announces_auto) return;
  auto me = me_copy();
  if (!me) return;
  // Only the device whose id sorts first starts; the other waits for its hello.
  if (!(me->id < device_id)) return;
  for (const auto& p : paired_in(me->folder))
    if (p.id == device_id) return;
  if (auto_refusal(device_id)) return;
  int64_t t = now();
  try {
    auto tried = AUTO_TRIED().lock();
    auto it = tried->find(device_id);
    // Tried at 1000, a device is passed over up to 1059 and may go again at 1060. The time is
    // stored before the outcome is known, so failures wait too.
    if (it != tried->end() && t - it->second < kAutoRetrySeconds) return;
    (*tried)[device_id] = t;
  } catch (const kelvra::UserError&) {
    return;
  }
  try {
    auto busy = AUTO_BUSY().lock();
    if (busy->count(device_id)) return;
    (*busy)[device_id] = t;
  } catch (const kelvra::UserError&) {
    return;
  }
  // The requests would otherwise hold up the browse thread that called in. Exceptions are caught
  // inside because one leaving a thread ends the process, and the busy mark must come off either
  // way.
  std::thread([device_id, host, port] {
    try {
      auto_pair(host, port);
    } catch (const std::exception&) {
      // failures of an automatic attempt are silent
    }
    try {
      AUTO_BUSY().lock()->erase(device_id);
    } catch (const kelvra::UserError&) {
    }
  }).detach();
}

std::optional<std::string> auto_pair(const std::string& host, uint16_t port) {
  auto me = me_copy();
  if (!me) return std::string("Not on the network.");
  auto secret = account_secret(me->fingerprint);
  if (!secret) return std::string("No account secret yet.");
  auto r = exchange(host, port, true);
  if (auto* why = std::get_if<std::string>(&r)) return *why;
  Pending& p = std::get<Pending>(r);
  // Checked again because this id comes from the device's own answer, not from the announcement
  // consider() saw.
  if (auto no = auto_refusal(p.peer)) return no;
  Bytes32 mine = auto_mac(*secret, labels::kAsker, p.asker_pk, p.asked_pk);
  auto ans = post(p.host, "/pair/auto", Json{{"id", p.id}, {"mac", hex(mine)}});
  if (auto* why = std::get_if<std::string>(&ans)) return *why;
  auto it = std::get<Json>(ans).find("mac");
  std::optional<Bytes32> got;
  if (it != std::get<Json>(ans).end() && it->is_string()) got = unhex(it->get<std::string>());
  // Covers the same two keys under the asked side's word, so our own MAC sent back fails.
  bool ok = got && auto_mac_ok(*secret, labels::kAsked, p.asker_pk, p.asked_pk, *got);
  wipe(secret->data(), secret->size());
  if (!ok) return std::string("That device couldn't prove it's on this account. Nothing was paired.");
  return finish(p);
}

bool auto_ready() {
  auto me = me_copy();
  return me && account_secret(me->fingerprint).has_value();
}

std::vector<std::string> auto_busy() {
  std::vector<std::string> out;
  try {
    auto busy = AUTO_BUSY().lock();
    for (const auto& [id, t] : *busy) out.push_back(id);
  } catch (const kelvra::UserError&) {
  }
  return out;
}

}  // namespace lan_pair
