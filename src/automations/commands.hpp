// The bodies of the automation commands, for the commands and their tests.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automations/records.hpp"

namespace db {

class DbInner;

struct AutoStatus {
  int64_t seq = 0;
  uint64_t waiting = 0;
  bool any = false;
  uint64_t stuck = 0;
};
void to_json(kelvra::Json& j, const AutoStatus& s);

// The first refusal sentence, or nothing when the automation may be stored and run.
std::optional<std::string> automation_refused(DbInner& db, const Automation& a);
// Throws kelvra::UserError with the refusal; answers the whole list as stored.
std::vector<Automation> automation_save(DbInner& db, Automation a);
// Throws kelvra::UserError: "That automation is gone.", a refusal, or
// "That row doesn't meet its conditions, so nothing was done.".
std::vector<std::string> automation_try(DbInner& db, const std::string& id, int64_t rid);
AutoStatus automation_status(DbInner& db);
// The date check: runs the date automations due up to today; throws
// kelvra::UserError("Not a date.") or duck::Error when a day's query can't be prepared.
uint64_t automations_check_dates(DbInner& db, const std::string& today);

}  // namespace db
