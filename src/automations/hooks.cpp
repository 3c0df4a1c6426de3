// No automations can be switched on yet: nothing is watched and nothing fires.
#include "automations/hooks.hpp"

#include "db/db_inner.hpp"

namespace db {

std::optional<EditBefore> auto_begin(DbInner&, const std::string&, const std::vector<std::pair<int64_t, size_t>>&) {
  return std::nullopt;
}

void auto_end(DbInner&, const std::optional<EditBefore>&) {}

}  // namespace db
