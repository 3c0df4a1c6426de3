// The automation records, their JSON form, and their storage under the workspace's settings.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/filters.hpp"
#include "util/json.hpp"

namespace db {

class DbInner;

struct AutoWhen {
  std::string kind;
  std::string column;
  std::string to;
  int64_t days = 0;
};

struct AutoMap {
  std::string column;
  std::string value;
};

struct AutoAction {
  std::string kind;
  std::string column;
  std::string value;
  bool only_blank = false;
  std::string table;
  std::vector<AutoMap> map;
  std::string to;
  std::string subject;
  std::string body;
};

struct Automation {
  std::string id;
  std::string name;
  std::string table;
  bool on = true;
  AutoWhen when;
  std::vector<Cond> only_if;
  std::vector<AutoAction> then;
  int64_t runs = 0;
  std::string last_run;
  int64_t fails = 0;
  std::string last_trouble;
  std::string done_through;
  std::string fired_day;
  std::vector<int64_t> fired;
};

struct AutoLog {
  std::string at;
  std::string automation;
  std::string table;
  std::string row;
  std::string text;
  bool ok = false;
};

struct Waiting {
  std::string id;
  std::string kind;
  std::string at;
  std::string automation;
  std::string table;
  std::string row;
  std::string text;
  std::string to;
  std::string subject;
};

void to_json(kelvra::Json& j, const AutoWhen& r);
void to_json(kelvra::Json& j, const AutoMap& r);
void to_json(kelvra::Json& j, const AutoAction& r);
void to_json(kelvra::Json& j, const Automation& r);
void to_json(kelvra::Json& j, const AutoLog& r);
void to_json(kelvra::Json& j, const Waiting& r);
// Strict: a missing required key, a repeated key or a wrong type (null too) throws kelvra::JsonError.
void read_value(const kelvra::Json& j, AutoWhen& r);
void read_value(const kelvra::Json& j, AutoMap& r);
void read_value(const kelvra::Json& j, AutoAction& r);
void read_value(const kelvra::Json& j, Automation& r);
void read_value(const kelvra::Json& j, AutoLog& r);
void read_value(const kelvra::Json& j, Waiting& r);

// Settings keys of the automations.
inline constexpr const char* kAutomationsKey = "automations";
inline constexpr const char* kWaitingKey = "automation_waiting";
inline constexpr const char* kLogKey = "automation_log";
inline constexpr const char* kSeqKey = "automation_seq";
inline constexpr const char* kOffsetKey = "local_offset_min";
inline constexpr size_t kLogCap = 500;

// A signed 64-bit decimal: optional sign, digits only, no spaces, within range.
std::optional<int64_t> whole_number(std::string_view s);

// Readers never fail: missing, failed or unreadable reads as empty.
std::vector<Automation> automations(DbInner& db);
std::vector<Waiting> waiting(DbInner& db);
std::vector<AutoLog> automation_log(DbInner& db);
// Writers report nothing. Stored text that does not read is first copied to
// "{key}.unreadable" (never over an earlier copy), so a save loses nothing.
void save_automations(DbInner& db, const std::vector<Automation>& list);
void save_waiting(DbInner& db, const std::vector<Waiting>& list);
void save_automation_log(DbInner& db, const std::vector<AutoLog>& list);
// The stored automation_seq, or 0 when missing or not a whole number.
int64_t automation_seq(DbInner& db);
void save_automation_seq(DbInner& db, int64_t seq);

// "{prefix}" + lower-case hex of a fresh random 64-bit number, no leading zeros.
std::string random_id(char prefix);

}  // namespace db
