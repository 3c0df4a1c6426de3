// Field lists of the automation records and the readers and writers of their settings keys.
#include "automations/records.hpp"

#include <openssl/rand.h>

#include <charconv>
#include <cstdio>
#include <random>

#include "db/db_inner.hpp"
#include "queries/page_types.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

// Turns the automation records into JSON and back, and keeps their lists as JSON text under
// settings keys. One `fields` template per record names its keys for both directions: `req` keys
// must be present, `dflt` keys may be absent. The three list readers go through read_list and the
// three writers through save_list, so they treat unreadable text alike. A reader gives an empty
// list for it, and a writer first puts it aside. The sequence number is stored apart as plain
// decimal text.
template <class V>
void fields(V& v, AutoWhen& w) {
  v.req("kind", w.kind);
  v.dflt("column", w.column);
  v.dflt("to", w.to);
  v.dflt("days", w.days);
}
KELVRA_JSON_RECORD(AutoWhen)

template <class V>
void fields(V& v, AutoMap& m) {
  v.req("column", m.column);
  v.req("value", m.value);
}
KELVRA_JSON_RECORD(AutoMap)

template <class V>
void fields(V& v, AutoAction& a) {
  // Just the kind is required, because which other keys matter depends on it; a "set" action, for
  // one, works with column, value and only_blank.
  v.req("kind", a.kind);
  v.dflt("column", a.column);
  v.dflt("value", a.value);
  v.dflt("only_blank", a.only_blank);
  v.dflt("table", a.table);
  v.dflt("map", a.map);
  v.dflt("to", a.to);
  v.dflt("subject", a.subject);
  v.dflt("body", a.body);
}
KELVRA_JSON_RECORD(AutoAction)

template <class V>
void fields(V& v, Automation& a) {
  v.req("id", a.id);
  v.req("name", a.name);
  v.req("table", a.table);
  v.dflt("on", a.on);
  v.req("when", a.when);
  v.dflt("only_if", a.only_if);
  v.req("then", a.then);
  v.dflt("runs", a.runs);
  v.dflt("last_run", a.last_run);
  v.dflt("fails", a.fails);
  v.dflt("last_trouble", a.last_trouble);
  v.dflt("done_through", a.done_through);
  v.dflt("fired_day", a.fired_day);
  v.dflt("fired", a.fired);
}
KELVRA_JSON_RECORD(Automation)

template <class V>
void fields(V& v, AutoLog& l) {
  v.req("at", l.at);
  v.req("automation", l.automation);
  v.req("table", l.table);
  v.req("row", l.row);
  v.req("text", l.text);
  v.req("ok", l.ok);
}
KELVRA_JSON_RECORD(AutoLog)

template <class V>
void fields(V& v, Waiting& w) {
  v.req("id", w.id);
  v.req("kind", w.kind);
  v.req("at", w.at);
  v.req("automation", w.automation);
  v.req("table", w.table);
  v.req("row", w.row);
  v.req("text", w.text);
  v.dflt("to", w.to);
  v.dflt("subject", w.subject);
}
KELVRA_JSON_RECORD(Waiting)

std::optional<int64_t> whole_number(std::string_view s) {
  // from_chars takes a minus but no plus: a plus is dropped, a minus kept.
  std::string_view digits = s;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // This check is what refuses "+-5": once the plus is dropped, from_chars would read the rest as
  // -5.
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  if (s[0] == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Digits beyond the 64-bit range, such as 9223372036854775808, end here as no number; they are
  // not cut to the nearest limit.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

namespace {

// The stored list under key, or nothing when it is missing, failed or does not read.
template <class T>
std::optional<std::vector<T>> read_list(DbInner& db, const char* key, bool& unreadable) {
  // Set only when text was there but didn't parse; a missing key and a failed fetch both return
  // nothing with this still false.
  unreadable = false;
  auto got = db.get_kv_checked(key);
  if (!got.present()) return std::nullopt;
  try {
    return kelvra::read_as<std::vector<T>>(kelvra::parse_strict(got.text));
  } catch (const std::exception&) {
    unreadable = true;
    return std::nullopt;
  }
}

// Drops the reason for an empty result, so a caller can't tell unreadable text from no text. That
// is why save_list looks at the stored text again before replacing it.
template <class T>
std::vector<T> list_or_empty(DbInner& db, const char* key) {
  bool unreadable = false;
  auto list = read_list<T>(db, key, unreadable);
  return list ? std::move(*list) : std::vector<T>{};
}

template <class T>
void save_list(DbInner& db, const char* key, const std::vector<T>& list) {
  try {
    auto got = db.get_kv_checked(key);
    if (got.present()) {
      bool reads = true;
      try {
        (void)kelvra::read_as<std::vector<T>>(kelvra::parse_strict(got.text));
      } catch (const std::exception&) {
        reads = false;
      }
      const std::string aside = std::string(key) + ".unreadable";
      // Asks for Absent rather than for not present, since a failed read isn't present either and
      // copying then could overwrite an earlier copy.
      if (!reads && db.get_kv_checked(aside).state == KvRead::State::Absent) db.try_set_kv(aside, got.text);
    }
    Json j = list;
    // Has to follow the copy above, because it replaces the whole stored text, not single entries.
    db.try_set_kv(key, kelvra::dump(j));
  } catch (const std::exception&) {
  }
}

}  // namespace

// Each call parses the stored text into a new list, so changes to it last only once the whole list
// is passed to the matching save function.
std::vector<Automation> automations(DbInner& db) { return list_or_empty<Automation>(db, kAutomationsKey); }
std::vector<Waiting> waiting(DbInner& db) { return list_or_empty<Waiting>(db, kWaitingKey); }
std::vector<AutoLog> automation_log(DbInner& db) { return list_or_empty<AutoLog>(db, kLogKey); }

void save_automations(DbInner& db, const std::vector<Automation>& list) { save_list(db, kAutomationsKey, list); }
void save_waiting(DbInner& db, const std::vector<Waiting>& list) { save_list(db, kWaitingKey, list); }
void save_automation_log(DbInner& db, const std::vector<AutoLog>& list) { save_list(db, kLogKey, list); }

int64_t automation_seq(DbInner& db) {
  auto got = db.get_kv_checked(kSeqKey);
  if (!got.present()) return 0;
  return whole_number(got.text).value_or(0);
}

// Writes the form whole_number accepts, so any value, negative ones included, reads back the same.
void save_automation_seq(DbInner& db, int64_t seq) { db.try_set_kv(kSeqKey, std::to_string(seq)); }

std::string random_id(char prefix) {
  uint64_t n = 0;
  // RAND_bytes returns 1 on success. Otherwise two 32-bit draws are joined, the first as the upper
  // half, to fill all 64 bits.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&n), sizeof n) != 1) {
    std::random_device rd;
    n = (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }
  // The prefix, at most 16 hex digits and the closing zero byte need 18 bytes. Prefix 'a' with the
  // number 255 gives "aff".
  char buf[24];
  std::snprintf(buf, sizeof buf, "%c%llx", prefix, static_cast<unsigned long long>(n));
  return buf;
}

}  // namespace db
