// Pairing in progress on either side, its messages and computations, the asked side's answers and finishing a pairing.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lan/pairing/crypto.hpp"
#include "util/guarded.hpp"
#include "util/json.hpp"

namespace lan_pair {

using kelvra::Json;

enum class Phase { Waiting, Paired, Declined, Expired };
const char* phase_text(Phase p);

enum class Role { Asking, Asked };
enum class Answer { None, Yes, No };

struct Held {
  Bytes32 secret{};
  Bytes16 nonce{};
};

struct Pending {
  std::string id;
  std::string peer;
  std::string peer_name;
  std::string host;
  std::string code;
  Bytes32 asker_pk{};
  Bytes32 asked_pk{};
  Bytes32 key{};
  uint64_t started = 0;
  Role role = Role::Asked;
  bool peer_yes = false;
  std::optional<Held> held;
  bool is_auto = false;
  Answer mine = Answer::None;
  Phase phase = Phase::Waiting;
};

struct PairView {
  std::string id;
  std::string role;
  std::string peer_name;
  std::string code;
  std::string phase;
  bool answered = false;
};
void to_json(kelvra::Json& j, const PairView& v);
PairView view(const Pending& p);

using PendingMap = std::map<std::string, Pending>;
kelvra::Guarded<PendingMap>& PENDING();
void forget_pending();

// Timing of a pairing in progress.
inline constexpr int64_t kWaitSeconds = 120;
inline constexpr int64_t kKeepSeconds = 360;
// Automatic pairings waiting on the asked side at once.
inline constexpr size_t kMaxAutoWaiting = 16;

Bytes32 commitment(const Bytes32& asked_pk, const Bytes32& asker_pk, const Bytes16& asked_nonce);
std::string digits(
    const Bytes32& asker_pk, const Bytes32& asked_pk, const Bytes16& asking_nonce, const Bytes16& asked_nonce);
// None when X25519 refuses the other device's key.
std::optional<Bytes32> shared_key(
    const Bytes32& own_secret, const Bytes32& other_pk, const Bytes32& asker_pk, const Bytes32& asked_pk);
Bytes32 proof(const Bytes32& key, std::string_view role_word);
bool proof_ok(const Bytes32& key, std::string_view role_word, const Bytes32& received);

void tidy(PendingMap& map);
std::pair<uint16_t, Json> refuse(uint16_t status, const std::string& text);
std::pair<uint16_t, Json> answer(const std::string& method, const std::string& target, const std::string& body);
// Stores the key and the record and sets the phase to paired; the failure text otherwise.
std::optional<std::string> finish(Pending& p);
std::vector<PairView> incoming();
// Throws kelvra::UserError with the failure text.
PairView decide(const std::string& id, bool yes);

// The first n characters (not bytes) of a text.
std::string first_chars(const std::string& s, size_t n);

}  // namespace lan_pair
