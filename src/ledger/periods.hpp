// The closing date of the books with the history of its changes, and the date test every entry write runs.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace db {

class DbInner;

struct PeriodChange {
  std::string closed_through;  // the date in force just before this change
  std::string when, who, reason;
};

struct PeriodLock {
  std::string closed_through;
  std::vector<PeriodChange> history;
};
void to_json(kelvra::Json& j, const PeriodChange& c);
void read_value(const kelvra::Json& j, PeriodChange& c);
void to_json(kelvra::Json& j, const PeriodLock& p);
void read_value(const kelvra::Json& j, PeriodLock& p);

// The stored record; missing or unreadable reads as nothing closed.
PeriodLock period(DbInner& db);
// Nothing when an entry of that date may be written, else the sentence.
std::optional<std::string> check_period(DbInner& db, const std::string& date);
// The same, thrown as kelvra::UserError.
void require_open_period(DbInner& db, const std::string& date);
// Whether the date lies in a period that was closed once and reopened since.
bool in_reopened_period(const PeriodLock& p, const std::string& date);

PeriodLock period_close(DbInner& db, const std::string& date, const std::string& reason);

}  // namespace db
