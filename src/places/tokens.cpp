// Saved access tokens: adding, resolving, the five token commands.
#include "places/tokens.hpp"

#include "dispatch/command.hpp"
#include "places/place_config.hpp"
#include "platform/secrets/secret_store.hpp"
#include "store/app_state.hpp"
#include "store/token_secrets.hpp"
#include "util/error.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::AppStore;
using kelvra::Json;
using kelvra::TokenRef;

// Keeps the list of saved access tokens and works out which one a place may use. The commands at
// the end run through with_tokens, which locks the store, applies the change and answers with the
// list from token_infos. The secret goes to the key ring while the entry, its id and the default
// are kept in the AppStore, which is saved to app.json. Kinds come from token_kind, so an entry
// without a usable kind is sorted by the beginning of its secret. resolve_token_for and
// token_for_place expect the caller to hold the store lock, whereas workspace_token takes it
// itself.
bool relay_secret(const std::string& secret) {
  std::string t = kelvra::trim_ws(secret);
  return t.size() >= 4 && t.compare(0, 4, kRelayKeyPrefix) == 0;
}

// A stored kind other than the two exact words, an empty one included, is ignored and the secret
// decides instead.
std::string token_kind(const TokenRef& t) {
  if (t.kind == "github" || t.kind == "relay") return t.kind;
  return relay_secret(t.secret) ? "relay" : "github";
}

// Counts characters, not bytes, so a multi-byte character is never cut. "abcde" gives "bcde",
// while "abc" gives three bullets, so a short secret is not shown whole. An empty secret still
// gives one bullet.
std::string last4(const std::string& secret) {
  size_t n = kelvra::utf8_length(secret);
  if (n >= 5) return std::string(kelvra::utf8_tail(secret, 4));
  std::string out;
  for (size_t i = 0; i < std::max<size_t>(n, 1); ++i) out += "\u2022";
  return out;
}

std::string add_token(AppStore& store, const std::filesystem::path& folder, const std::string& name,
    const std::string& secret, const std::string& kind) {
  // A key is sent as a header: a line break in it would add headers of its own.
  for (unsigned char ch : secret)
    if (ch < 0x20 || ch == 0x7f) throw kelvra::UserError("A key can't hold line breaks or other control characters.");
  // The id is formed from seq + 1, but seq moves on only after the key ring has accepted the
  // secret. With seq at 4, a refused "tok5" leaves 4 in place and the next attempt uses "tok5"
  // again.
  std::string id = "tok" + std::to_string(store.seq + 1);
  try {
    kelvra::keep_token_secret(kelvra::secrets(), folder, id, secret);
  } catch (const std::exception& e) {
    throw kelvra::UserError(std::string("The key ring refused to hold the token: ") + e.what() +
                            ". Kelvra keeps tokens only there; add the token again once it is running.");
  }
  store.seq += 1;
  store.tokens.push_back(TokenRef{id, name, kind, std::nullopt, secret});
  // The first GitHub token becomes the default; a relay token never does here.
  if (kind == "github" && !store.default_token_id) store.default_token_id = id;
  store.save(folder / "app.json");
  return id;
}

// Rebuilds the list without the id and moves the default to the first remaining token when the
// default was removed. An unknown id changes nothing, though the store is still saved.
void remove_token(AppStore& store, const std::filesystem::path& folder, const std::string& id) {
  std::vector<TokenRef> kept;
  for (auto& t : store.tokens) {
    if (t.id == id) kelvra::drop_token_secret(kelvra::secrets(), folder, t.id);
    else kept.push_back(std::move(t));
  }
  store.tokens = std::move(kept);
  if (store.default_token_id && *store.default_token_id == id) {
    if (store.tokens.empty()) store.default_token_id.reset();
    else store.default_token_id = store.tokens.front().id;
  }
  store.save(folder / "app.json");
}

std::optional<TokenRef> resolve_token_for(
    const AppStore& store, const std::optional<std::string>& id, const std::string& kind) {
  // A named token of the wrong kind, or one deleted since, does not end the search: it falls
  // through to the default and then to the single token of that kind.
  if (id)
    for (const auto& t : store.tokens)
      if (t.id == *id && token_kind(t) == kind) return t;
  if (kind == "github" && store.default_token_id)
    for (const auto& t : store.tokens)
      if (t.id == *store.default_token_id && token_kind(t) == "github") return t;
  const TokenRef* only = nullptr;
  int count = 0;
  for (const auto& t : store.tokens)
    if (token_kind(t) == kind) {
      ++count;
      only = &t;
    }
  // Two or more candidates give nothing rather than a guess. With one relay and two GitHub tokens,
  // "relay" resolves here and "github" does not.
  if (count == 1) return *only;
  return std::nullopt;
}

// GitHub places may fall back to another token. A relay place without a token id, or naming a
// token that is gone, gets none.
std::optional<TokenRef> token_for_place(const AppStore& store, const PlaceConfig& c) {
  if (!c.is_relay()) return resolve_token_for(store, c.token_id, "github");
  if (!c.token_id) return std::nullopt;
  for (const auto& t : store.tokens)
    if (t.id == *c.token_id && token_kind(t) == "relay") return t;
  return std::nullopt;
}

// The secret is copied out while the lock is held. A UserError on the way counts as having no
// token.
std::string workspace_token(kelvra::AppState& state, const PlaceConfig& c) {
  try {
    auto s = state.store.lock();
    auto t = token_for_place(*s, c);
    return t ? t->secret : std::string();
  } catch (const kelvra::UserError&) {
    return "";
  }
}

Json token_infos(const AppStore& store) {
  Json out = Json::array();
  for (const auto& t : store.tokens)
    out.push_back(Json{{"id", t.id}, {"name", t.name}, {"last4", last4(t.secret)},
        {"is_default", store.default_token_id && *store.default_token_id == t.id}, {"kind", token_kind(t)}});
  return out;
}

namespace {

// Each token command holds the store lock for its whole run, save included.
template <class F>
Json with_tokens(dispatch::Call& c, F&& change) {
  // The answer is built under the same lock as the change, so the list returned is the one this
  // command left behind.
  auto folder = c.state.data_dir();
  auto s = c.state.store.lock();
  change(*s, folder);
  return token_infos(*s);
}

const dispatch::Register r_token_list{{.name = "token_list",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return with_tokens(c, [](AppStore&, const std::filesystem::path&) {}); }}};

const dispatch::Register r_token_add{{.name = "token_add",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("name"), dispatch::arg<std::string>("secret"),
        dispatch::opt<std::string>("kind")},
    .inject = dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      // Trimming comes before add_token's control character check, so a line break pasted at the
      // end is accepted and one in the middle is refused.
      std::string secret = kelvra::trim_ws(c.args.get<std::string>("secret"));
      if (secret.empty()) throw kelvra::UserError("Paste a token to add.");
      std::string kind = kelvra::trim_ws(c.args.get_or<std::string>("kind", ""));
      // A missing or unknown kind is settled now, so what is stored is one of the two known words.
      if (kind != "github" && kind != "relay") kind = relay_secret(secret) ? "relay" : "github";
      std::string name = kelvra::trim_ws(c.args.get<std::string>("name"));
      if (name.empty()) name = "Token";
      return with_tokens(
          c, [&](AppStore& s, const std::filesystem::path& folder) { add_token(s, folder, name, secret, kind); });
    }}};

const dispatch::Register r_token_delete{{.name = "token_delete",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      return with_tokens(c, [&](AppStore& s, const std::filesystem::path& folder) { remove_token(s, folder, id); });
    }}};

const dispatch::Register r_token_rename{{.name = "token_rename",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::string>("name")},
    .inject = dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      std::string name = kelvra::trim_ws(c.args.get<std::string>("name"));
      return with_tokens(c, [&](AppStore& s, const std::filesystem::path& folder) {
        for (auto& t : s.tokens)
          if (t.id == id) {
            // A blank name keeps the old one; the command still saves and returns the list.
            if (!name.empty()) t.name = name;
            break;
          }
        s.save(folder / "app.json");
      });
    }}};

const dispatch::Register r_token_set_default{{.name = "token_set_default",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      return with_tokens(c, [&](AppStore& s, const std::filesystem::path& folder) {
        // The default changes only to an id found in the list. Its kind is not checked here;
        // resolve_token_for checks that when the default is used.
        for (const auto& t : s.tokens)
          if (t.id == id) {
            s.default_token_id = id;
            break;
          }
        s.save(folder / "app.json");
      });
    }}};

}  // namespace

}  // namespace db
