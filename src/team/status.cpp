// Team status and settings, and settling one clash.
#include "team/status.hpp"

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "places/place_config.hpp"
#include "places/places.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"

namespace db {

// Turns a workspace's team state into the status the panel shows, and carries out the changes the
// panel can ask for. Each change reads the state, alters its own copy and saves that copy whole.
// The three commands reach the window's workspace through with_here: the status and settings
// commands answer with a status, and settling answers with the clashes that remain.
template <class V>
void fields(V& v, TeamStatus& s) {
  v.req("on", s.on);
  v.req("me", s.me);
  v.req("kind", s.kind);
  v.req("every", s.every);
  v.req("auto_send", s.auto_send);
  v.req("waiting", s.waiting);
  v.req("clashes", s.clashes);
  v.req("last_checked", s.last_checked);
  v.req("fresh", s.fresh);
  v.req("names", s.names);
  v.req("held", s.held);
}
KELVRA_JSON_WRITER(TeamStatus)

TeamStatus team_status(DbInner& db) {
  const TeamState st = team_state(db);
  TeamStatus s;
  s.on = st.on;
  s.me = st.me;
  s.kind = kind_label(gh_load_config(db));
  s.every = st.every;
  s.auto_send = st.auto_send;
  s.waiting = st.waiting;
  s.clashes = st.clashes;
  s.last_checked = st.last_checked;
  // With the team off the lookup is skipped and the list stays empty.
  if (st.on) s.fresh = fresh_tables(db);
  s.names = st.names;
  s.held = st.held;
  return s;
}

TeamState team_settle(DbInner& db, size_t index, bool take_theirs) {
  TeamState st = team_state(db);
  // The settle command relies on this: it passes the list's size when no clash matches, and
  // nothing is changed.
  if (index >= st.clashes.size()) return st;
  // Copied before the erase, which would leave a reference pointing at the next clash or past the
  // end.
  const PendingClash c = st.clashes[index];
  st.clashes.erase(st.clashes.begin() + static_cast<std::ptrdiff_t>(index));
  if (take_theirs) {
    for (const auto& d : db.datasets) {
      // If the table or the column is no longer here under that name, nothing is written but the
      // clash is still dropped.
      if (d.info.kind != "data" || d.info.name != c.table) continue;
      if (d.info.columns.empty()) break;
      size_t target = SIZE_MAX;
      for (size_t i = 0; i < d.info.columns.size(); ++i)
        if (d.info.columns[i].name == c.column) {
          target = i;
          break;
        }
      if (target == SIZE_MAX) break;
      // The first column is the key, and rows come in __ord order so that repeated keys can be
      // counted.
      auto r = db.c().query(
          "SELECT __rid, " + qident(d.info.columns[0].name) + " FROM " + qident(d.tbl) + " ORDER BY __ord");
      uint64_t seen = 0;
      for (size_t i = 0; i < r.rows(); ++i) {
        const std::string key = r.is_null(i, 1) ? std::string() : r.text(i, 1);
        // Only rows with the key are counted, starting from 1. For key "A" and nth 2, the first
        // "A" row makes seen 1 and is passed over; the second makes it 2 and is written. An empty
        // cell counts as the key "".
        if (key != c.key || ++seen != c.nth) continue;
        const std::string id = d.info.id;
        db.update_cell(id, r.i64(i, 0), target, c.theirs);
        break;
      }
      break;
    }
  }
  // The clash has so far left only the local copy, so a throw from the write above keeps it in the
  // stored state.
  save_team_state(db, st);
  return st;
}

namespace {

using kelvra::Json;

const dispatch::Register r_team_status{{.name = "team_status",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return with_here(c, [](DbInner& d) { return Json(team_status(d)); }); }}};

const dispatch::Register r_team_settings{{.name = "team_settings",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::opt<uint32_t>("every"), dispatch::opt<bool>("autoSend")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      with_here(c, [&](DbInner& d) {
        TeamState st = team_state(d);
        // Larger values are cut to 240, so 500 is stored as 240 and 0 stays 0. A setting that
        // isn't sent keeps its value.
        if (auto every = c.args.opt<uint32_t>("every")) st.every = std::min<uint32_t>(*every, 240);
        if (auto a = c.args.opt<bool>("autoSend")) st.auto_send = *a;
        save_team_state(d, st);
        return Json();
      });
      // Read after the save, so the page gets the values as stored, including a cut one.
      return with_here(c, [](DbInner& d) { return Json(team_status(d)); });
    }}};

const dispatch::Register r_team_settle{{.name = "team_settle",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<uint64_t>("index"), dispatch::arg<bool>("takeTheirs"), dispatch::opt<std::string>("table"),
        dispatch::opt<std::string>("key"), dispatch::opt<uint64_t>("nth"), dispatch::opt<std::string>("column")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& d) {
        size_t index = c.args.get<uint64_t>("index");
        // The clash the page showed, wherever a later cycle has moved it.
        const auto table = c.args.opt<std::string>("table");
        const auto key = c.args.opt<std::string>("key");
        const auto nth = c.args.opt<uint64_t>("nth");
        const auto column = c.args.opt<std::string>("column");
        // Any one of these replaces the given index. Those left out match every clash, and the
        // first clash that fits all the others is taken.
        if (table || key || nth || column) {
          const auto list = team_state(d).clashes;
          index = list.size();
          for (size_t i = 0; i < list.size(); ++i)
            if ((!table || list[i].table == *table) && (!key || list[i].key == *key) && (!nth || list[i].nth == *nth) &&
                (!column || list[i].column == *column)) {
              index = i;
              break;
            }
        }
        return Json(team_settle(d, index, c.args.get<bool>("takeTheirs")).clashes);
      });
    }}};

}  // namespace
}  // namespace db
