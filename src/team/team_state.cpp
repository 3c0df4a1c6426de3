// Reading the team-mode flag from the stored team state.
#include "team/team_state.hpp"

#include "db/db_inner.hpp"

namespace db {

bool team_on(DbInner& db) {
  auto text = db.get_kv("team");
  if (!text) return false;
  try {
    kelvra::Json j = kelvra::parse_strict(*text);
    if (!j.is_object()) return false;
    auto it = j.find("on");
    return it != j.end() && it->is_boolean() && it->get<bool>();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace db
