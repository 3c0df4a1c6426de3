// Team mode cannot be started yet: no marks exist and there is no team login.
#include "team/hooks.hpp"

#include "db/db_inner.hpp"

namespace db {

void forget_marks(DbInner&, const std::string&, const std::vector<std::pair<int64_t, std::string>>&) {}

void forget_mark_rows(DbInner&, const std::string&, const std::vector<int64_t>&) {}

std::optional<std::string> team_me(DbInner&) { return std::nullopt; }

}  // namespace db
