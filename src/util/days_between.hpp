// Whole days between two date texts, for ageing and bank matching, and the civil day count under them.
#pragma once
#include <cstdint>
#include <string_view>

namespace db {

// Days from the first date to the second (positive when the second is later).
// Each text, trimmed, reads as a date when it has at least ten bytes and bytes
// 1–4, 6–7 and 9–10 are whole numbers (a leading sign allowed); month and day
// are not range-checked (proleptic Gregorian). Unreadable: 0.
int64_t days_between(std::string_view from, std::string_view to);

// Days since 1970-01-01 of a proleptic Gregorian date (month and day outside
// their ranges carry over), and the date of such a day number.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d);
void civil_from_days(int64_t z, int64_t& y, int64_t& m, int64_t& d);

}  // namespace db
