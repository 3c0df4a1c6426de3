// The lock settings' stored text read without a JSON tree, for the plain texts this program writes.
#pragma once
#include <optional>
#include <string_view>

#include "fields/locks.hpp"

namespace db {

// The locks of a text made only of the five known keys, objects, arrays and strings without escapes,
// no key repeated; null for anything else (the general reader then answers, or refuses, as ever).
// Books keep a million row keys here: the general reader's tree costs far more than the reading.
std::optional<Locks> read_plain_locks_text(std::string_view text);

}  // namespace db
