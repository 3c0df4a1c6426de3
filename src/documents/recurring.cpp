// Recurring documents: repeat rules over date texts, the due list, and raising drafts with the schedule moved on.
#include "documents/recurring.hpp"

#include <cstdio>

#include "db/db_inner.hpp"
#include "db/needs_columns.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "editing/rows_txn.hpp"
#include "store/workspace_call.hpp"
#include "util/days_between.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

// Works out which schedule rows have reached their date and turns given dates into drafts.
// recurring_due only reads: it steps each row's next date forward with next_occurrence and lists
// the dates up to today. recurring_raise takes dates with one new key each, makes a copy of the
// template document per date through copy_document, then updates the schedule row, all within one
// RowsTxn. Dates travel as YYYY-MM-DD text and are compared as text. The two commands at the end
// pass their arguments to these functions and return the results as JSON.
template <class V>
void fields(V& v, RecurringSpec& s) {
  v.req("table", s.table);
  v.req("key", s.key);
  v.req("template", s.template_);
  v.req("source_table", s.source_table);
  v.req("source_key", s.source_key);
  v.req("every", s.every);
  v.req("next_on", s.next_on);
  v.req("until", s.until);
  v.req("active", s.active);
  v.req("raised", s.raised);
  v.req("last_raised", s.last_raised);
  v.req("doc_date", s.doc_date);
  v.dflt("doc_due", s.doc_due);
  v.dflt("due_days", s.due_days);
}
KELVRA_JSON_READER(RecurringSpec)

template <class V>
void fields(V& v, DueDocument& d) {
  v.req("key", d.key);
  v.req("template", d.template_);
  v.req("dates", d.dates);
  v.req("description", d.description);
}
KELVRA_JSON_WRITER(DueDocument)

namespace {

// Bounds the dates listed for one schedule row in one check: a weekly schedule left alone for a
// year stops at the 24th date.
constexpr size_t kMaxDates = 24;

bool blank(const std::string& s) { return kelvra::trim_white(s).empty(); }

// A decimal whole number with an optional sign; `minus` tells whether it had "-".
std::optional<int64_t> whole(std::string_view s, bool* minus = nullptr) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // At most 18 digits, leading zeros included, keeps v below 10^18 and so inside int64_t. An empty
  // text or a lone sign gives nothing.
  if (i == s.size() || s.size() - i > 18) return std::nullopt;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  // Written only when the text reads as a number. It tells "-0" from "0", which the returned value
  // can't.
  if (minus) *minus = neg;
  return neg ? -v : v;
}

struct Ymd {
  int64_t y, m, d;
  bool day_minus = false;
};

// Characters 1–4, 6–7 and 9–10 as year, month and day.
std::optional<Ymd> read_date(std::string_view t) {
  // Separators are not looked at, so 2024/01/31 reads like 2024-01-31, and anything after the
  // tenth character is ignored.
  if (t.size() < 10) return std::nullopt;
  Ymd out{};
  auto y = whole(t.substr(0, 4)), m = whole(t.substr(5, 2)), d = whole(t.substr(8, 2), &out.day_minus);
  if (!y || !m || !d) return std::nullopt;
  out.y = *y, out.m = *m, out.d = *d;
  return out;
}

// Century years need to divide by 400: 2000 is a leap year, 1900 is not.
bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t month_length(int64_t y, int64_t m) {
  static const int64_t len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1 to 12 takes February's length too, which keeps the index below inside the
  // table.
  if (m < 1 || m > 12 || m == 2) return leap(y) ? 29 : 28;
  return len[m - 1];
}

// The zero padding makes text order equal calendar order for years 0 to 9999, which the
// comparisons in recurring_due rely on. The buffer holds any three int64_t values.
std::string date_text(int64_t y, int64_t m, int64_t d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
      static_cast<long long>(d));
  return buf;
}

// Repeat rules: a step in days, or in months.
struct Step {
  // Each rule below sets exactly one of the two; next_occurrence tests days first and takes
  // anything else as months.
  int64_t days = 0, months = 0;
};

// Matches without regard to outer white space or ASCII case. An unknown rule gives nothing, which
// next_occurrence passes on as no next date.
std::optional<Step> rule_step(const std::string& rule) {
  std::string r = kelvra::trimmed(rule);
  for (auto& c : r)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (r == "weekly") return Step{7, 0};
  if (r == "2 weeks" || r == "biweekly" || r == "bi-weekly" || r == "fortnightly" || r == "every 2 weeks" ||
      r == "every two weeks")
    return Step{14, 0};
  if (r == "monthly") return Step{0, 1};
  if (r == "quarterly") return Step{0, 3};
  if (r == "yearly" || r == "annually") return Step{0, 12};
  return std::nullopt;
}

// The number in characters 9 and 10, else 0.
int64_t aim_of(const std::string& date) {
  return date.size() >= 10 ? whole(std::string_view(date).substr(8, 2)).value_or(0) : 0;
}

}  // namespace

std::optional<std::string> add_days(int64_t year, int64_t month, int64_t day, int64_t n) {
  // Far past any calendar the dates can be written in: no date rather than an overflow.
  constexpr int64_t kSpan = 4'000'000;  // days, more than 10,000 years
  if (year < -10000 || year > 10000 || month < -kSpan || month > kSpan || day < -kSpan || day > kSpan || n < -kSpan ||
      n > kSpan)
    return std::nullopt;
  // Going through a day number settles month ends and leap days: 2024-02-20 plus 14 days comes out
  // as 2024-03-05.
  int64_t y, m, d;
  civil_from_days(days_from_civil(year, month, day) + n, y, m, d);
  if (y > 9999) return std::nullopt;
  return date_text(y, m, d);
}

std::optional<std::string> next_occurrence(const std::string& date, const std::string& rule, int64_t aim_day) {
  const auto ymd = read_date(kelvra::trim_white(date));
  if (!ymd || ymd->y == 0 || ymd->m == 0 || ymd->d == 0) return std::nullopt;
  const auto step = rule_step(rule);
  if (!step) return std::nullopt;
  if (step->days) return add_days(ymd->y, ymd->m, ymd->d, step->days);
  // Counts months from zero so that a step carries into the year. 2024-11-30 quarterly gives 2024
  // * 12 + 10 + 3 = 24301, which is year 2025, month 2, and the day is then cut to 28.
  const int64_t months = ymd->y * 12 + ymd->m - 1 + step->months;
  const int64_t y = months / 12, m = months % 12 + 1;
  if (y > 9999) return std::nullopt;
  // The aimed day replaces the date's own before it is cut to the month's length; an aim of 0
  // keeps the date's own day.
  int64_t d = aim_day > 0 ? aim_day : ymd->d;
  d = std::min(d, month_length(y, m));
  return date_text(y, m, d);
}

std::vector<DueDocument> recurring_due(DbInner& db, const RecurringSpec& spec, const std::string& today) {
  if (auto err = needs_columns(db, spec.table, {spec.key, spec.template_, spec.every, spec.next_on}))
    throw UserError(*err);
  const std::string tbl = db.physical(spec.table);
  auto text = [](const std::string& col) { return "COALESCE(CAST(" + qident(col) + " AS VARCHAR), '')"; };
  // Without an end column an empty text is selected instead, so the result keeps its five columns
  // and the empty end below means no limit.
  const std::string until = blank(spec.until) ? "''" : text(spec.until);
  // Only a cell reading "no", in any letter case, takes a row out. NULL reads as an empty text and
  // stays in.
  const std::string filter = blank(spec.active) ? "" : " WHERE LOWER(" + text(spec.active) + ") <> 'no'";
  auto r = db.c().query("SELECT CAST(" + qident(spec.key) + " AS VARCHAR), " + text(spec.template_) + ", " +
                        text(spec.every) + ", " + text(spec.next_on) + ", " + until + " FROM " + qident(tbl) + filter +
                        " ORDER BY 4, 1");
  std::vector<DueDocument> out;
  for (size_t i = 0; i < r.rows(); ++i) {
    // A row without a key could not be found again by the UPDATE in recurring_raise, which matches
    // on the key.
    if (r.is_null(i, 0)) continue;
    const std::string tmpl = r.text(i, 1), rule = r.text(i, 2), next = r.text(i, 3);
    const std::string end = kelvra::trimmed(r.text(i, 4));
    if (blank(tmpl) || kelvra::trim_white(next).size() < 10) continue;
    // Taken once from the schedule's date and kept for every step, so 2024-01-31 monthly lists
    // 2024-02-29 and then 2024-03-31 rather than 2024-03-29.
    const int64_t aim = aim_of(next);
    std::vector<std::string> dates;
    std::string date = next;
    for (;;) {
      // Both limits are inclusive. Weekly from 2024-03-01 with today 2024-03-16 lists the 1st, 8th
      // and 15th, and stops at the 22nd.
      if (date > today || (!end.empty() && date > end)) break;
      dates.push_back(date);
      if (dates.size() == kMaxDates) break;
      auto after = next_occurrence(date, rule, aim);
      // An unknown rule ends the list after its first date, and requiring a later date keeps the
      // loop moving forward.
      if (!after || *after <= date) break;
      date = *after;
    }
    if (dates.empty()) continue;
    std::string description = tmpl + " \u00b7 " + std::to_string(dates.size()) + " due";
    if (dates.size() == kMaxDates)
      description += " (showing the first " + std::to_string(kMaxDates) + " \u2014 run this again for the rest)";
    out.push_back({r.text(i, 0), tmpl, std::move(dates), std::move(description)});
  }
  return out;
}

// Needs at least as many new_keys as dates, and at least one date: the loop indexes both by i, and
// dates.back() is read after it. The recurring_raise command checks this before calling.
std::vector<Copied> recurring_raise(DbInner& db, const RecurringSpec& spec, const CopySpec& copy,
    const std::string& key, const std::string& template_key, const std::vector<std::string>& new_keys,
    const std::vector<std::string>& dates) {
  RowsTxn txn(db, "documents.commit");
  std::vector<Copied> copies;
  for (size_t i = 0; i < dates.size(); ++i) {
    // Each draft starts from a fresh copy of the spec, so the dates put in for one draft don't
    // reach the next.
    CopySpec c = copy;
    auto put = [&c](const std::string& column, const std::string& value) {
      // Drops any value the spec already sets for this column, so the draft's own date wins and
      // the column is set once.
      std::erase_if(c.set, [&](const ColumnValue& p) { return p.column == column; });
      c.set.push_back({column, value});
    };
    if (!blank(spec.doc_date)) put(spec.doc_date, dates[i]);
    if (!blank(spec.doc_due) && spec.due_days > 0)
      if (auto ymd = read_date(dates[i]); ymd && ymd->y > 0 && ymd->m > 0 && ymd->d != 0 && !ymd->day_minus)
        if (auto due = add_days(ymd->y, ymd->m, ymd->d, spec.due_days)) put(spec.doc_due, *due);
    copies.push_back(copy_document(db, txn, c, template_key, new_keys[i]));
    txn.step("documents.raised");
  }
  const std::string& last = dates.back();
  const std::string rule = db.cell_text(spec.table, spec.key, key, spec.every);
  const std::string next = next_occurrence(last, rule, aim_of(last)).value_or(last);
  std::string raised_text;
  try {
    raised_text = blank(spec.raised) ? "" : db.cell_text(spec.table, spec.key, key, spec.raised);
  } catch (const std::exception&) {
  }
  // A count that is missing or isn't a whole number starts from 0: with two copies, "4" becomes
  // "6" and an empty cell becomes "2".
  const int64_t count = whole(kelvra::trim_white(raised_text)).value_or(0);

  std::vector<std::pair<std::string, std::string>> sets{{spec.next_on, next}};
  if (!blank(spec.raised)) sets.emplace_back(spec.raised, std::to_string(count + int64_t(copies.size())));
  if (!blank(spec.last_raised)) sets.emplace_back(spec.last_raised, copies.back().key);
  const Dataset* table = nullptr;
  for (const auto& d : db.datasets)
    if (d.info.name == spec.table) {
      table = &d;
      break;
    }
  if (!table) throw UserError("\u201c" + spec.table + "\u201d isn't open in this workspace.");
  std::string assign;
  std::vector<duck::Bind> values;
  for (const auto& [col, value] : sets) {
    bool has = false;
    // Columns the schedule table doesn't have are left out of the UPDATE instead of making it
    // fail.
    for (const auto& c : table->info.columns) has = has || (!blank(col) && c.name == col);
    if (!has) continue;
    assign += (assign.empty() ? "" : ", ") + qident(col) + " = ?";
    values.emplace_back(value);
  }
  if (!assign.empty()) {
    // Bound last because the key's placeholder follows those of the SET list.
    values.emplace_back(key);
    db.c().query(
        "UPDATE " + qident(table->tbl) + " SET " + assign + " WHERE CAST(" + qident(spec.key) + " AS VARCHAR) = ?",
        values);
    txn.touch(spec.table);
  }
  std::string made;
  for (const auto& c : copies) made += (made.empty() ? "" : ", ") + c.key;
  txn.audit(copy.target, "Raised recurring documents",
      key + " (" + template_key + ") \u2192 " + std::to_string(copies.size()) + " draft(s): " + made);
  txn.commit();
  return copies;
}

namespace {

const dispatch::Register r_recurring_check{{.name = "recurring_check",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<RecurringSpec>("spec"), dispatch::arg<std::string>("today")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        return Json(recurring_due(db, c.args.get<RecurringSpec>("spec"), c.args.get<std::string>("today")));
      });
    }}};

const dispatch::Register r_recurring_raise{{.name = "recurring_raise",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<RecurringSpec>("spec"), dispatch::arg<CopySpec>("copy"), dispatch::arg<std::string>("key"),
        dispatch::arg<std::string>("template"), dispatch::arg<std::vector<std::string>>("newKeys"),
        dispatch::arg<std::vector<std::string>>("dates")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      const auto& keys = a.get<std::vector<std::string>>("newKeys");
      const auto& dates = a.get<std::vector<std::string>>("dates");
      if (keys.size() != dates.size()) throw UserError("Every document that's due needs an identifier.");
      // With nothing to raise, the command answers with an empty list before a transaction is
      // opened.
      if (dates.empty()) return Json::array();
      return with_here(c, [&](DbInner& db) {
        return Json(recurring_raise(db, a.get<RecurringSpec>("spec"), a.get<CopySpec>("copy"),
            a.get<std::string>("key"), a.get<std::string>("template"), keys, dates));
      });
    }}};

}  // namespace

}  // namespace db
