// Linking the calling window's workspace to a relay server: with a one-time code, or as a new space with an owner key.
#include <cstdio>

#include "dispatch/command.hpp"
#include "places/place_commands.hpp"
#include "places/places.hpp"
#include "places/places_here.hpp"
#include "places/tokens.hpp"
#include "relay/relay_client.hpp"
#include "store/app_state.hpp"
#include "store/identity.hpp"
#include "util/unicode.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

std::string server_label(const std::string& address) {
  std::string s = address;
  while (s.rfind("https://", 0) == 0) s.erase(0, 8);
  while (s.rfind("http://", 0) == 0) s.erase(0, 7);
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// Counts only ASCII letters and digits, so dashes and spaces in a typed code don't matter:
// "7KQ4-M2XP" gives 8.
size_t code_letters(const std::string& code) {
  size_t n = 0;
  for (unsigned char ch : code)
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) ++n;
  return n;
}

// Returns the id under which the key was stored. The store lock ends with this function, so the
// linking that follows runs without it.
std::string save_key(kelvra::AppState& state, const std::string& name, const std::string& key) {
  auto folder = state.data_dir();
  auto s = state.store.lock();
  return add_token(*s, folder, name, key, "relay");
}

// A link that fails takes its new key with it: a key no place uses is only a
// puzzle in the list.
Json linked(
    kelvra::AppState& state, const std::string& address, const std::string& token_id, const relay::SpaceGrant& g) {
  // Connecting and testing stand or fall together: an error from either leads to the key being
  // removed.
  try {
    sync_place_connect(state, "relay", address, std::nullopt, token_id);
    sync_place_test(state, "relay");
  } catch (...) {
    // The removal has a try of its own, so when it fails that is only logged and the caller still
    // gets the error that stopped the link.
    try {
      auto folder = state.data_dir();
      auto s = state.store.lock();
      remove_token(*s, folder, token_id);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "[kelvra] unused key not removed: %s\n", e.what());
    }
    throw;
  }
  return Json{{"places", sync_places(state)}, {"name", g.name}, {"role", g.role}};
}

// Redeeming spends the code, so the address and the code's shape are checked before it, and the
// key is stored right after it, ahead of anything that may refuse the link.
const dispatch::Register r_sync_server_link{{.name = "sync_server_link",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("url"), dispatch::arg<std::string>("code"),
        dispatch::opt<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      std::string address = place_address("relay", c.args.get<std::string>("url"), "").url;
      const auto& code = c.args.get<std::string>("code");
      if (code_letters(code) != 8) throw UserError("A link code is eight letters and numbers, like 7KQ4-M2XP.");
      std::string name = kelvra::trim_ws(c.args.get_or<std::string>("name", ""));
      // A name of nothing but spaces counts as none, since it was trimmed first.
      if (name.empty()) name = computer_name();
      relay::SpaceGrant g = Relay::redeem(address, code, name);
      // Which space the code stands for is known only from the grant, so this check can't come
      // before redeeming.
      auto used = workspace_using_space(c.state, address, g.space);
      // The code is spent: the key it bought is kept even when this workspace can't use it.
      std::string id = save_key(c.state, server_label(address) + " (" + g.name + ")", g.key);
      if (used)
        throw UserError("That code is for the space “" + *used +
                        "” on this computer already backs up to. Each workspace needs a space of its own, or they'd "
                        "overwrite each other — ask for a code made from this workspace instead.");
      return linked(c.state, address, id, g);
    }}};

// Uses a stored server key to ask for a new space named after this window's workspace. The key
// that comes back with the grant is saved and linked; the one used for asking isn't tied to the
// place.
const dispatch::Register r_sync_server_add_workspace{{.name = "sync_server_add_workspace",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("url"), dispatch::arg<std::string>("tokenId")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      std::string address = place_address("relay", c.args.get<std::string>("url"), "").url;
      const auto& token_id = c.args.get<std::string>("tokenId");
      std::string ws_name;
      std::optional<kelvra::TokenRef> owner;
      {
        // Name and key are copied out under the lock, and the block ends before the server is
        // asked, so a slow server doesn't hold up the store.
        auto s = c.state.store.lock();
        std::string here = c.state.here_ws_given(s->current);
        for (const auto& w : s->workspaces)
          if (w.id == here) {
            ws_name = w.name;
            break;
          }
        // Only the key named, and only a server key: no other key goes to this server.
        for (const auto& t : s->tokens)
          if (t.id == token_id && token_kind(t) == "relay") owner = t;
      }
      // An unknown id and a key of another kind both end here, before any request is made.
      if (!owner) throw UserError("The key for that server isn't on this computer any more.");
      PlaceConfig cfg;
      cfg.kind = "relay";
      cfg.url = address;
      cfg.branch = "main";
      cfg.token = owner->secret;
      // This client serves for the one request only; linked() goes on with the new key's id.
      Relay r(std::move(cfg));
      relay::SpaceGrant g = r.add_space(ws_name);
      std::string id = save_key(c.state, server_label(address) + " (" + ws_name + ")", g.key);
      return linked(c.state, address, id, g);
    }}};

}  // namespace

}  // namespace db
