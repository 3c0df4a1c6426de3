// Sealing and opening transfer messages, and the client side of one exchange with a paired device.
#include "lan/transfer/wire.hpp"

#include <openssl/evp.h>

#include <memory>

#include "lan/clock.hpp"
#include "lan/discovery.hpp"
#include "lan/pairing/identity.hpp"
#include "lan/pairing/labels.hpp"
#include "lan/pairing/me.hpp"
#include "platform/http/client.hpp"
#include "util/base64.hpp"
#include "util/error.hpp"
#include "util/json_answer.hpp"

namespace lan_send {

using kelvra::UserError;

namespace {

// Length of the Poly1305 tag, which seal puts after the ciphertext and open takes off the end.
constexpr size_t kTag = 16;
constexpr long kTimeoutMs = 120000;

using Ctx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The cipher's working copy of the key lives in the context, which OpenSSL clears when it is freed.
Ctx start(bool enc, const lan_pair::Bytes32& key, const Nonce& nonce) {
  Ctx c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // The order matters: the context needs its cipher before a nonce length can be set, and the
  // length before the key and nonce are loaded.
  if (!c || EVP_CipherInit_ex(c.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr, enc ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_AEAD_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_CipherInit_ex(c.get(), nullptr, nullptr, key.data(), nonce.data(), enc ? 1 : 0) != 1)
    throw UserError("ChaCha20-Poly1305 is unavailable.");
  return c;
}

const unsigned char* u(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

// Returns ciphertext followed by tag; 100 bytes of plaintext give 116. A nonce must not be used
// twice with the same key, so callers need a fresh one for each message.
std::string seal(const lan_pair::Bytes32& key, const Nonce& nonce, std::string_view aad, std::string_view plain) {
  Ctx c = start(true, key, nonce);
  std::string out(plain.size() + kTag, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int n = 0;
  // OpenSSL takes int lengths: pieces are at most a few MiB, so one call each.
  EVP_CipherUpdate(c.get(), nullptr, &n, u(aad), static_cast<int>(aad.size()));
  EVP_CipherUpdate(c.get(), o, &n, u(plain), static_cast<int>(plain.size()));
  int m = 0;
  // Adds no bytes for this cipher, but the tag can't be read until it has run.
  EVP_CipherFinal_ex(c.get(), o + n, &m);
  EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_AEAD_GET_TAG, kTag, o + plain.size());
  return out;
}

// Gives nothing when the input is too short or the key, nonce, aad or any byte doesn't match.
// Exactly 16 bytes with a valid tag open to an empty string, which isn't a failure.
std::optional<std::string> open(
    const lan_pair::Bytes32& key, const Nonce& nonce, std::string_view sealed, std::string_view aad) {
  // Without this the subtraction below would wrap around to a huge length.
  if (sealed.size() < kTag) return std::nullopt;
  Ctx c = start(false, key, nonce);
  size_t len = sealed.size() - kTag;
  std::string out(len, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int n = 0;
  if (EVP_CipherUpdate(c.get(), nullptr, &n, u(aad), static_cast<int>(aad.size())) != 1) return std::nullopt;
  if (EVP_CipherUpdate(c.get(), o, &n, u(sealed), static_cast<int>(len)) != 1) return std::nullopt;
  std::string tag(sealed.substr(len));
  if (EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_AEAD_SET_TAG, kTag, tag.data()) != 1) return std::nullopt;
  int m = 0;
  // This is where the tag is compared. Until it succeeds, out holds unverified text and must not
  // leave the function.
  if (EVP_CipherFinal_ex(c.get(), o + n, &m) != 1) return std::nullopt;
  return out;
}

// Binds a request to its direction: with the two ids swapped or replaced, the tag no longer
// matches.
std::string request_aad(const std::string& sender, const std::string& receiver) {
  std::string a(lan_pair::labels::kXRequest);
  a += sender;
  a += lan_pair::labels::kXSep;
  a += receiver;
  return a;
}

// Ties an answer to the one request it belongs to, so an answer to another request doesn't open.
std::string answer_aad(const Nonce& request_nonce) {
  std::string a(lan_pair::labels::kXAnswer);
  a.append(reinterpret_cast<const char*>(request_nonce.data()), request_nonce.size());
  return a;
}

// The leading letter tells call how to read the opened text: "J" for JSON, "B" for raw bytes.
std::string json(const Json& value) { return "J" + value.dump(); }

int64_t now() { return lan::now(); }

Reply call(const std::string& peer, Json request) {
  auto key = lan_pair::key_for(peer);
  if (!key) throw UserError("That device isn't paired with this one.");
  // Clears the key on every way out, including the throws below. It refers to *key, so it must be
  // declared after key to be destroyed first.
  struct Wipe {
    lan_pair::Bytes32& k;
    ~Wipe() { lan_pair::wipe(k.data(), k.size()); }
  } wipe_key{*key};
  auto own = lan_pair::my_id();
  if (!own) throw UserError("Turn on \u201cLet this computer be found\u201d first.");
  std::optional<lan::Device> dev;
  for (const auto& d : lan::devices())
    if (d.id == peer) {
      // A copy, so it stays valid after the loop; who below refers into it.
      dev = d;
      break;
    }
  if (!dev) throw UserError("That device isn't on this network right now.");
  const std::string& who = dev->name;
  // Set before the request is sealed, so the time is covered by the tag.
  request["t"] = now();
  Nonce nonce = lan_pair::random_array<12>();
  std::string sealed = seal(*key, nonce, request_aad(*own, peer), request.dump());
  // An IPv6 address needs brackets to keep its colons apart from the port's: "fe80::1" becomes
  // "[fe80::1]".
  std::string host = dev->host.find(':') != std::string::npos ? "[" + dev->host + "]" : dev->host;
  std::string url = "http://" + host + ":" + std::to_string(dev->port) + "/x";
  Json env = Json::object();
  // The sender and nonce travel outside the sealed text because they are needed to open it. The
  // sender is in the aad too, so a changed "from" doesn't match.
  env["from"] = *own;
  env["n"] = kelvra::base64(lan_pair::view(nonce));
  env["c"] = kelvra::base64(sealed);
  http::Options o;
  o.timeout_ms = kTimeoutMs;
  o.no_proxy = true;
  o.accept_encoding = false;
  // A full piece adds 12 bytes of nonce, one letter and 16 of tag, 29 in all, which fits in the
  // spare 1024.
  o.max_body = kPieceBytes + 1024;
  http::Response res;
  try {
    res = http::Client(o).send(http::Request::post_json(url, env));
  } catch (const http::Error& e) {
    if (e.cause == http::Error::Cause::Connect || e.cause == http::Error::Cause::PeerRefused ||
        e.cause == http::Error::Cause::Timeout)
      throw UserError("Couldn't reach " + who + ": " + e.what());
    throw UserError(who + " stopped answering: " + e.what());
  }
  // An error body is read as plain JSON, not as a sealed answer. One that doesn't parse or has no
  // "error" string falls back to the status number.
  if (res.status != 200) {
    std::optional<Json> j;
    try {
      j = kelvra::parse_answer(res.body);
    } catch (const std::exception&) {
    }
    if (j && j->is_object()) {
      auto e = j->find("error");
      if (e != j->end() && e->is_string()) throw UserError(e->get<std::string>());
    }
    throw UserError(who + " refused (" + std::to_string(res.status) + ").");
  }
  // Guards the 12-byte copy below. A body of 12 to 27 bytes passes here, but open turns it down as
  // shorter than a tag.
  if (res.body.size() < 12) throw UserError(who + " answered with nothing.");
  Nonce an;
  std::copy(res.body.begin(), res.body.begin() + 12, an.begin());
  auto plain = open(*key, an, std::string_view(res.body).substr(12), answer_aad(nonce));
  if (!plain) throw UserError(who + "'s answer didn't open with the pairing key.");
  if (plain->empty() || ((*plain)[0] != 'B' && (*plain)[0] != 'J'))
    throw UserError("That answer wasn't one Kelvra gives.");
  // File bytes are returned as they are, without parsing.
  if ((*plain)[0] == 'B') return plain->substr(1);
  Json v;
  try {
    // Bounded: a million nested arrays would cost far more than their text.
    v = kelvra::parse_answer(plain->substr(1));
  } catch (const std::exception&) {
    throw UserError(who + " answered with something this computer can't read.");
  }
  if (v.is_object()) {
    auto ok = v.find("ok");
    // Only a boolean false counts as a refusal; an answer without "ok", or one that isn't an
    // object, is returned as it is.
    if (ok != v.end() && ok->is_boolean() && !ok->get<bool>()) {
      auto e = v.find("error");
      if (e != v.end() && e->is_string()) throw UserError(e->get<std::string>());
      throw UserError("That device refused.");
    }
  }
  return v;
}

// For requests answered with JSON; a "B" reply becomes an error here.
Json call_json(const std::string& peer, Json request) {
  Reply r = call(peer, std::move(request));
  if (auto* j = std::get_if<Json>(&r)) return std::move(*j);
  throw UserError("Expected an answer, got a file.");
}

}  // namespace lan_send
