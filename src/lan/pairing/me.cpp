// The process-wide record of this device while findable.
#include "lan/pairing/me.hpp"

#include "lan/clock.hpp"

namespace lan_pair {

kelvra::Guarded<std::optional<Me>>& ME() {
  // Never destroyed: detached request threads may read it while the process exits.
  static auto* me = new kelvra::Guarded<std::optional<Me>>();
  return *me;
}

std::optional<Me> me_copy() {
  try {
    return *ME().lock();
  } catch (const kelvra::UserError&) {
    return std::nullopt;
  }
}

std::optional<std::string> my_id() {
  auto me = me_copy();
  if (!me) return std::nullopt;
  return me->id;
}

int64_t now() { return lan::now(); }

}  // namespace lan_pair
