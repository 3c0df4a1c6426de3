// The running timer under the __kv key "timer", and its three commands.
#include "settings/timer.hpp"

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"

namespace db {

using kelvra::Json;

// Keeps at most one timer as a JSON record in the key-value store and offers it to the page as
// three commands that register themselves at static initialisation. Starting and getting both read
// through timer(), which turns a missing, unreadable or blank-keyed record into "none"; starting
// and clearing write through save_timer. Nothing is cached between calls, so the stored record is
// the only state.
template <class V>
void fields(V& v, Timer& t) {
  v.req("table", t.table);
  v.req("key", t.key);
  v.req("started_at", t.started_at);
  v.dflt("label", t.label);
}
KELVRA_JSON_RECORD(Timer)

std::optional<Timer> timer(DbInner& db) {
  auto text = db.get_kv("timer");
  if (!text) return std::nullopt;
  try {
    auto t = kelvra::read_as<Timer>(kelvra::parse_strict(*text));
    if (kelvra::trim_ws(t.key).empty()) return std::nullopt;
    return t;
  } catch (const std::exception&) {
    // The "{}" that save_timer writes for no timer ends up here: it parses, but the required table
    // is absent, so it reads as no timer, just as broken JSON does.
    return std::nullopt;
  }
}

void save_timer(DbInner& db, const std::optional<Timer>& t) {
  if (t) db.save_json_kv("timer", Json(*t));
  else (void)db.try_set_kv("timer", "{}");
}

namespace {

Json or_null(const std::optional<Timer>& t) { return t ? Json(*t) : Json(nullptr); }

const dispatch::Register r_start{{.name = "timer_start",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<Timer>("timer")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& given = c.args.get<Timer>("timer");
      return with_here(c, [&](DbInner& db) -> Json {
        auto running = timer(db);
        if (!running) {
          save_timer(db, given);
          return nullptr;
        }
        // The same row keeps its own start; another row's start is handed back.
        if (running->key == given.key && running->table == given.table) return nullptr;
        // Starting key "7" while key "3" of the same table runs stores nothing and answers with
        // the record of "3". A null answer means that the given row is now the running one, or
        // already was.
        return Json(*running);
      });
    }}};

const dispatch::Register r_get{{.name = "timer_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return with_here(c, [](DbInner& db) { return or_null(timer(db)); }); }}};

const dispatch::Register r_clear{{.name = "timer_clear",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [](DbInner& db) -> Json {
        save_timer(db, std::nullopt);
        return nullptr;
      });
    }}};

}  // namespace

}  // namespace db
