// The other device of a pairing, played by the test: the asking side's messages built from the same computations.
#pragma once
#include <string>

#include "lan/pairing/crypto.hpp"
#include "lan/pairing/labels.hpp"
#include "lan/pairing/protocol.hpp"

namespace lan_test {

using kelvra::Json;

// Plays one pairing in order: hello, then send_nonce, then status. hello keeps the pairing id, the
// asked side's public key and its commitment; send_nonce checks that commitment and derives the
// key and the code; status proves knowledge of the key. Calling them out of order sends empty or
// zero values.
struct Asker {
  std::string device = std::string(32, 'f');
  std::string fp;
  lan_pair::KeyPair kp = lan_pair::make_key_pair();
  lan_pair::Bytes16 nonce = lan_pair::random_array<16>();
  std::string id;
  lan_pair::Bytes32 asked_pk{};
  lan_pair::Bytes32 commit{};
  lan_pair::Bytes32 key{};
  std::string code;

  Json hello_body(bool is_auto = false) const {
    return Json{{"device", device}, {"name", "Laptop"}, {"fp", fp}, {"pk", lan_pair::hex(kp.pub)}, {"auto", is_auto}};
  }
  // Sends hello and nonce through the asked side; the status of the last step.
  std::pair<uint16_t, Json> ask(const std::string& path, const Json& body) const {
    // Calls the asked side directly, so no socket or listener is needed.
    return lan_pair::answer("POST", path, kelvra::dump(body));
  }
  uint16_t hello(bool is_auto = false) {
    auto [status, out] = ask("/pair/hello", hello_body(is_auto));
    // A refused hello leaves id, asked_pk and commit as they were.
    if (status == 200) {
      id = out["id"];
      asked_pk = *lan_pair::unhex(out["pk"].get<std::string>());
      commit = *lan_pair::unhex(out["commit"].get<std::string>());
    }
    return status;
  }
  uint16_t send_nonce() {
    auto [status, out] = ask("/pair/nonce", Json{{"id", id}, {"nonce", lan_pair::hex(nonce)}});
    if (status != 200) return status;
    auto theirs = *lan_pair::unhex16(out["nonce"].get<std::string>());
    // 0 is no HTTP status, so a nonce that doesn't match the earlier commitment fails any test
    // expecting 200, and no key or code is derived.
    if (!lan_pair::equal_ct(lan_pair::commitment(asked_pk, kp.pub, theirs), commit)) return 0;
    key = *lan_pair::shared_key(kp.secret, asked_pk, kp.pub, asked_pk);
    code = lan_pair::digits(kp.pub, asked_pk, nonce, theirs);
    return status;
  }
  std::pair<uint16_t, Json> status(bool yes, bool good_proof = true) const {
    Json b{{"id", id}, {"yes", yes}};
    if (yes) {
      auto pr = lan_pair::proof(key, lan_pair::labels::kAsker);
      // Flips a single bit, giving a proof of the right length that is still wrong.
      if (!good_proof) pr[0] ^= 1;
      b["proof"] = lan_pair::hex(pr);
    }
    return ask("/pair/status", b);
  }
};

}  // namespace lan_test
