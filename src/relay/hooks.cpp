// No sync place can be configured yet, so no owner names the actor.
#include "relay/hooks.hpp"

#include "db/db_inner.hpp"

namespace db {

std::optional<std::string> place_owner_actor(DbInner&) { return std::nullopt; }

}  // namespace db
