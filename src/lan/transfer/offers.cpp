// Offers: filed when a paired device offers workspaces, aged after an hour, accepted or declined here.
#include "lan/transfer/offers.hpp"

#include <algorithm>

#include "dispatch/command.hpp"
#include "lan/pairing/crypto.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/pairing/protocol.hpp"
#include "lan/transfer/bring.hpp"
#include "lan/transfer/hooks.hpp"
#include "lan/transfer/wire.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"
#include "util/guarded.hpp"
#include "util/json_record.hpp"

namespace lan_send {

using kelvra::Json;
using kelvra::UserError;

namespace {

constexpr size_t kMaxItems = 200;
constexpr size_t kNameChars = 80;
constexpr int64_t kOfferSeconds = 3600;
using kelvra::kPoisoned;

// Allocated once and never deleted, so a thread still running at exit can lock it after other
// statics are destroyed.
kelvra::Guarded<std::vector<Offer>>& OFFERS() {
  static auto* g = new kelvra::Guarded<std::vector<Offer>>;
  return *g;
}

}  // namespace

// Each item as a pair [id, name].
template <class V>
void fields(V& v, Offer& o) {
  v.out("id", o.id);
  v.out("from", o.from);
  v.out("peer_name", o.peer_name);
  v.out("items", o.items);
  v.out("at", o.at);
}
KELVRA_JSON_WRITER(Offer)

void file_offer(const std::string& sender, const Json& ws) {
  Offer o;
  if (ws.is_array())
    for (const Json& e : ws) {
      // The limit counts usable entries only: malformed ones are skipped below without taking a
      // place, so 5 bad entries followed by 200 good ones still give 200 items.
      if (o.items.size() >= kMaxItems) break;
      if (!e.is_object()) continue;
      auto id = e.find("id");
      auto name = e.find("name");
      if (id == e.end() || name == e.end() || !id->is_string() || !name->is_string()) continue;
      o.items.emplace_back(id->get<std::string>(), lan_pair::first_chars(name->get<std::string>(), kNameChars));
    }
  // Thrown before the shared list is touched, so an offer with nothing usable, or one whose ws
  // isn't an array, leaves the sender's earlier offer waiting.
  if (o.items.empty()) throw UserError("Nothing to send.");
  o.id = lan_pair::hex(lan_pair::random_array<8>());
  o.from = sender;
  o.peer_name = lan_pair::peer_name(sender);
  o.at = now();
  std::optional<kelvra::Guarded<std::vector<Offer>>::Lock> l;
  try {
    l.emplace(OFFERS().lock());
  } catch (const UserError&) {
    throw UserError(kPoisoned);
  }
  // A new offer replaces the same sender's earlier one, so at most one waits per device and the id
  // of the replaced one can no longer be answered.
  std::erase_if(**l, [&](const Offer& x) { return x.from == sender; });
  (*l)->push_back(std::move(o));
}

std::vector<Offer> offers_now() {
  try {
    auto l = OFFERS().lock();
    int64_t t = now();
    // Ageing happens on this call, not by a timer. With t at 10000, an offer filed at 6400 goes
    // and one filed at 6401 stays.
    std::erase_if(*l, [&](const Offer& o) { return o.at <= t - kOfferSeconds; });
    // Returns a copy made under the lock, so callers can walk it while other offers are filed or
    // answered.
    return *l;
  } catch (const UserError&) {
    return {};
  }
}

std::vector<std::string> pending_offers() {
  std::vector<std::string> out;
  // Each offer becomes a JSON text of its own, in filing order.
  for (const auto& o : offers_now()) out.push_back(Json(o).dump());
  return out;
}

Json list(const std::string& peer) {
  Json a = call_json(peer, Json{{"op", "list"}});
  // An answer without a workspaces entry gives null rather than an error, which callers must tell
  // apart from an empty array; the empty array passes the check below.
  if (!a.is_object() || !a.contains("workspaces")) return nullptr;
  // The page shows each entry as a workspace: anything else is refused here.
  const Json& w = a["workspaces"];
  if (!w.is_array() || !std::all_of(w.begin(), w.end(), [](const Json& e) { return e.is_object(); }))
    throw UserError(lan_pair::peer_name(peer) + " answered with something that isn't a list of workspaces.");
  return w;
}

void offer(const std::string& peer, const std::vector<std::string>& ws) {
  App a = app();
  if (!a.state) throw UserError("Not ready yet.");
  Json items = Json::array();
  {
    std::optional<kelvra::Guarded<kelvra::AppStore>::Lock> l;
    try {
      l.emplace(a.state->store.lock());
    } catch (const UserError&) {
      throw UserError(kPoisoned);
    }
    // Ids not in the store are dropped silently, and the names sent are the store's own, in the
    // store's order. The inner block ends the store's lock before the call to the other device, so
    // a slow peer doesn't hold up the store.
    for (const auto& w : (*l)->workspaces)
      if (std::find(ws.begin(), ws.end(), w.id) != ws.end()) items.push_back(Json{{"id", w.id}, {"name", w.name}});
  }
  if (items.empty()) throw UserError("Choose at least one workspace to send.");
  call_json(peer, Json{{"op", "offer"}, {"ws", items}});
}

void answer_offer(const std::string& id, bool yes) {
  Offer taken;
  {
    // Only taking the lock sits inside the try; the optional keeps it held afterwards, so the
    // error thrown below keeps its own sentence.
    std::optional<kelvra::Guarded<std::vector<Offer>>::Lock> l;
    try {
      l.emplace(OFFERS().lock());
    } catch (const UserError&) {
      throw UserError(kPoisoned);
    }
    auto it = std::find_if((*l)->begin(), (*l)->end(), [&](const Offer& o) { return o.id == id; });
    if (it == (*l)->end()) throw UserError("That offer has gone.");
    // The offer leaves the list under the lock and before bring starts, so of two answers to one
    // id the second finds it gone. It isn't put back if bring throws.
    taken = std::move(*it);
    (*l)->erase(it);
  }
  // Declining only drops the offer here; nothing is sent to the device that made it.
  if (yes) bring(taken.from, taken.items);
}

void forget_offers_for_testing() {
  try {
    OFFERS().lock()->clear();
  } catch (const UserError&) {
  }
}

namespace {

const dispatch::Register r_list{{.name = "lan_x_list",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<std::string>("peer")},
    .body = [](dispatch::Call& c) -> Json { return list(c.args.get<std::string>("peer")); }}};

const dispatch::Register r_offer{{.name = "lan_x_offer",
    .kind = dispatch::Kind::Blocking,
    .params = {dispatch::arg<std::string>("peer"), dispatch::arg<std::vector<std::string>>("ws")},
    .body = [](dispatch::Call& c) -> Json {
      offer(c.args.get<std::string>("peer"), c.args.get<std::vector<std::string>>("ws"));
      return nullptr;
    }}};

const dispatch::Register r_answer{{.name = "lan_x_answer",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<bool>("yes")},
    .body = [](dispatch::Call& c) -> Json {
      answer_offer(c.args.get<std::string>("id"), c.args.get<bool>("yes"));
      return nullptr;
    }}};

}  // namespace

}  // namespace lan_send
