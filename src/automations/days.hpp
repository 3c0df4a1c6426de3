// Day numbers and date texts of the automations, and the user's local day.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace db {
class DbInner;
// Today's local date text: UTC moved by the stored offset (an offset that does
// not read, or does not fit once turned to seconds, counts as 0).
std::string local_today(DbInner& db);
}  // namespace db

namespace automations {

// Day 0 is 1970-01-01; a day past the month's end runs on into the next month.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day);
// The first ten bytes as year-month-day; nothing for anything else.
std::optional<int64_t> parse_day(std::string_view text);
// "YYYY-MM-DD".
std::string day_string(int64_t day);
// Whether the day's date lies in the years 0 to 9999, where date texts have ten characters.
bool day_in_range(int64_t day);
// The local date for a UTC time and an offset in minutes; an offset that
// does not fit counts as 0.
std::string local_day_at(int64_t utc_secs, int64_t offset_min);

}  // namespace automations
