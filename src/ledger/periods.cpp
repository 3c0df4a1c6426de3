// Closing and reopening the books, kept as one setting with its full history.
#include "ledger/periods.hpp"

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

// Keeps the date the books are closed through and refuses entry dates on or before it. The date
// and its history are stored together in one setting, which period reads and period_close writes
// back whole with one more history item. check_period words the refusal and require_open_period
// throws it, which is what stops an entry from being written. Dates are compared as text, which is
// why check_period tests their form first.
template <class V>
void fields(V& v, PeriodChange& c) {
  v.req("closed_through", c.closed_through);
  v.req("when", c.when);
  v.req("who", c.who);
  v.req("reason", c.reason);
}
KELVRA_JSON_RECORD(PeriodChange)

template <class V>
void fields(V& v, PeriodLock& p) {
  v.dflt("closed_through", p.closed_through);
  v.dflt("history", p.history);
}
KELVRA_JSON_RECORD(PeriodLock)

PeriodLock period(DbInner& db) {
  try {
    auto got = db.get_kv_checked("period_lock");
    if (!got.present()) return {};
    return kelvra::read_as<PeriodLock>(kelvra::parse_strict(got.text));
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

// A date the text comparison orders as a date: it begins YYYY-MM-DD.
bool begins_iso(const std::string& d) {
  // Only the first ten characters are tested, and only for their form, so a time after the date is
  // let through.
  if (d.size() < 10) return false;
  for (size_t i = 0; i < 10; ++i) {
    if (i == 4 || i == 7) {
      if (d[i] != '-') return false;
    } else if (d[i] < '0' || d[i] > '9') {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> check_period(DbInner& db, const std::string& date) {
  const std::string closed = kelvra::trimmed(period(db).closed_through);
  // With nothing closed there is no date to compare with, so a blank or differently written date
  // passes here.
  if (closed.empty()) return std::nullopt;
  const std::string d = kelvra::trimmed(date);
  if (d.empty()) return "This has no date on it, and the books are closed up to " + closed + ". Give it a date.";
  // Text order only matches date order for ISO dates: "2024-3-15" would sort after "2024-03-31".
  if (!begins_iso(d))
    return "\u201c" + d + "\u201d can't be compared with the closing date \u2014 write it as YYYY-MM-DD.";
  // The closing date itself is closed: with the books closed up to 2024-03-31, that day is refused
  // and 2024-04-01 passes.
  if (d <= closed)
    return "The books are closed up to " + closed + ", and this is dated " + d + ". Date it after " + closed +
           ", or move the closing date if the period really does need reopening \u2014 that goes on the record.";
  return std::nullopt;
}

void require_open_period(DbInner& db, const std::string& date) {
  if (auto e = check_period(db, date)) throw kelvra::UserError(*e);
}

// Looks at the history alone and doesn't ask whether the date is open now, so run
// require_open_period first. After closing through 2024-01-31 and then 2024-02-29, the history
// holds 2024-01-31, and 2024-01-15 answers true although it is still closed.
bool in_reopened_period(const PeriodLock& p, const std::string& date) {
  const std::string d = kelvra::trimmed(date);
  if (d.empty()) return false;
  for (const auto& h : p.history)
    if (!h.closed_through.empty() && d <= h.closed_through) return true;
  return false;
}

PeriodLock period_close(DbInner& db, const std::string& date, const std::string& reason_in) {
  const std::string fresh = kelvra::trimmed(date);
  const std::string reason = kelvra::trimmed(reason_in);
  PeriodLock p = period(db);
  // An empty new date opens everything, so it counts as going back whenever something was closed.
  // From 2024-03-31, a move to 2024-02-29 needs a reason and one to 2024-04-30 doesn't.
  const bool back = !p.closed_through.empty() && (fresh.empty() || fresh < p.closed_through);
  if (back && reason.empty())
    throw kelvra::UserError(
        "Reopening the books before " + p.closed_through + " needs a reason \u2014 it goes on the record.");
  // Has to come before closed_through is overwritten, because the history records the date being
  // replaced.
  p.history.push_back({p.closed_through, DbInner::now_ts(), db.actor(), reason});
  p.closed_through = fresh;
  // A failed write is the answer: the books must not look closed when they are not.
  db.set_kv("period_lock", kelvra::dump(Json(p)));
  std::string detail;
  if (fresh.empty()) detail = "nothing is closed now \u00b7 " + reason;
  else if (reason.empty()) detail = "up to " + fresh;
  else detail = "up to " + fresh + " \u00b7 " + reason;
  // Comes after the setting is stored, so a write that throws leaves no audit line for a change
  // that didn't happen.
  db.audit_full("", "(ledger)", back ? "Reopened a closed period" : "Closed the books", detail, std::nullopt,
      std::nullopt, std::nullopt);
  return p;
}

namespace {

const dispatch::Register r_period_get{{.name = "period_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return with_here(c, [](DbInner& db) { return Json(period(db)); }); }}};

const dispatch::Register r_period_close{{.name = "period_close",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("date"), dispatch::arg<std::string>("reason")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        return Json(period_close(db, c.args.get<std::string>("date"), c.args.get<std::string>("reason")));
      });
    }}};

}  // namespace

}  // namespace db
