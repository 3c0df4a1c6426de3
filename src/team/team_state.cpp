// Reading and writing the stored team state.
#include "team/team_state.hpp"

#include <chrono>

#include "db/db_inner.hpp"
#include "util/json_record.hpp"

namespace db {

// One list of fields describes the stored JSON in both directions. The quoted names are the stored
// format, so renaming one cuts it off from state already saved.
template <class V>
void fields(V& v, PendingClash& c) {
  v.req("table", c.table);
  v.opt("key", c.key);
  v.opt("nth", c.nth);
  v.opt("column", c.column);
  v.opt("base", c.base);
  v.opt("mine", c.mine);
  v.opt("theirs", c.theirs);
  v.req("who", c.who);
  v.req("at", c.at);
}
KELVRA_JSON_RECORD(PendingClash)

template <class V>
void fields(V& v, TeamState& s) {
  v.opt("on", s.on);
  v.opt("me", s.me);
  v.opt("every", s.every);
  v.opt("auto_send", s.auto_send);
  v.opt("last_checked", s.last_checked);
  v.opt("waiting", s.waiting);
  v.opt("clashes", s.clashes);
  v.opt("names", s.names);
  v.opt("held", s.held);
}
KELVRA_JSON_RECORD(TeamState)

int64_t team::now_secs() {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  // A clock set before 1970 gives a negative count, which becomes 0.
  return s.count() < 0 ? 0 : s.count();
}

TeamState team_state(DbInner& db) {
  auto text = db.get_kv("team");
  if (!text) return {};
  try {
    // Filled as a local, so a throw halfway drops the partly read state. The default returned
    // instead has `on` false, so unreadable state reads as team mode off.
    TeamState s;
    read_value(kelvra::Json::parse(*text), s);
    return s;
  } catch (const std::exception&) {
    return {};
  }
}

void save_team_state(DbInner& db, const TeamState& s) {
  try {
    db.try_set_kv("team", kelvra::Json(s).dump());
  } catch (const std::exception&) {
  }
}

}  // namespace db
