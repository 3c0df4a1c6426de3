// UTC time stamps such as 2024-03-05T14:07:09Z, and the civil calendar under them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace db {

struct Civil {
  int64_t year = 1970;
  int64_t month = 1;
  int64_t day = 1;
};

// The proleptic Gregorian date of a day number (0 = 1970-01-01).
Civil civil_from_days(int64_t days);
// "YYYY-MM-DDTHH:MM:SSZ" for seconds since 1970 (negative before).
std::string iso_utc(int64_t secs);
// Seconds since 1970 of "YYYY-MM-DDTHH:MM:SS", with optional fractions, and
// "Z" or an offset "+HH:MM" / "-HH:MM" (a space may stand for the "T"). Nothing
// for any other text or a field out of its range.
std::optional<int64_t> iso_utc_secs(std::string_view text);

}  // namespace db
