// Day arithmetic by the era-based days-from-civil computation, and the local day.
#include "automations/days.hpp"

#include "automations/records.hpp"
#include "db/db_inner.hpp"
#include "db/folders.hpp"
#include "util/iso_utc.hpp"

namespace automations {

namespace {

int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division truncates toward zero, so an inexact quotient of mixed signs moves down by one:
  // -1 / 400 gives -1, not 0, which keeps the year of the era within 0 to 399 for years before 0.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::optional<int64_t> piece_number(std::string_view p) {
  if (!p.empty() && p[0] == '+') p.remove_prefix(1);
  if (p.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');  // at most ten digits: no overflow
  }
  return v;
}

}  // namespace

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // January and February count as months 10 and 11 of the year before, so a leap day ends the
  // counted year and shifts no later month.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = floor_div(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = m > 2 ? m - 3 : m + 9;
  const int64_t doy = (153 * mp + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the era is 4 and the day of the era 135080, so 584388 + 135080 - 719468 gives
  // 0.
  return era * 146097 + doe - 719468;
}

std::optional<int64_t> parse_day(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  // A UTF-8 continuation byte here means the ten-byte cut would split a character, so the text is
  // refused.
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80) return std::nullopt;
  std::string_view head = text.substr(0, 10);
  std::optional<int64_t> parts[3];
  size_t n = 0, from = 0;
  while (n < 3) {
    size_t dash = head.find('-', from);
    std::string_view piece = head.substr(from, dash == std::string_view::npos ? std::string_view::npos : dash - from);
    parts[n++] = piece_number(piece);
    if (!parts[n - 1]) return std::nullopt;
    if (dash == std::string_view::npos) break;
    from = dash + 1;
  }
  if (n < 3) return std::nullopt;
  // Day 31 passes in every month, so 2023-02-31 reads as 2023-03-03.
  if (*parts[1] < 1 || *parts[1] > 12 || *parts[2] < 1 || *parts[2] > 31) return std::nullopt;
  return days_from_civil(*parts[0], *parts[1], *parts[2]);
}

std::string day_string(int64_t day) {
  int64_t secs = 0;
  // A day whose seconds overflow is spelled from its civil date instead, without zero padding.
  if (!__builtin_mul_overflow(day, int64_t{86400}, &secs)) return db::iso_utc(secs).substr(0, 10);
  const db::Civil c = db::civil_from_days(day);
  return std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
}

bool day_in_range(int64_t day) {
  static const int64_t first = days_from_civil(0, 1, 1);
  static const int64_t last = days_from_civil(9999, 12, 31);
  return day >= first && day <= last;
}

std::string local_day_at(int64_t utc_secs, int64_t offset_min) {
  int64_t shift = 0, at = 0;
  // An overflow can leave a wrapped value in at, so it is set back to the unshifted time.
  // Otherwise 23:30 UTC with an offset of 120 becomes 01:30 and yields the next day's date.
  if (__builtin_mul_overflow(offset_min, int64_t{60}, &shift) || __builtin_add_overflow(utc_secs, shift, &at))
    at = utc_secs;
  return db::iso_utc(at).substr(0, 10);
}

}  // namespace automations

namespace db {

std::string local_today(DbInner& db) {
  int64_t offset = 0;
  auto got = db.get_kv_checked(kOffsetKey);
  if (got.present()) offset = whole_number(got.text).value_or(0);
  return automations::local_day_at(static_cast<int64_t>(unix_now()), offset);
}

}  // namespace db
