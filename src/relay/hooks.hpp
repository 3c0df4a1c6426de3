// What the audit log's actor needs of the workspace's sync places.
#pragma once
#include <optional>
#include <string>

namespace db {

class DbInner;

// The trimmed owner of the place, or else of its mirror, that is not a relay
// place and has a non-blank owner; nothing when neither has one.
std::optional<std::string> place_owner_actor(DbInner& db);

}  // namespace db
