// UTC time stamps by the era-based civil-from-days computation.
#include "util/iso_utc.hpp"

#include <cstdio>

#include "util/days_between.hpp"

namespace db {

namespace {

// Integer division in C++ truncates toward zero, so a negative inexact quotient is lowered by one:
// -1 over 86400 gives -1, not 0.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

Civil civil_from_days(int64_t z) {
  // Days counted from 0000-03-01 so that the leap day ends each 400-year era;
  // the shift is done in unsigned arithmetic, which wraps instead of overflowing.
  z = static_cast<int64_t>(static_cast<uint64_t>(z) + 719468u);
  const int64_t era = floor_div(z, 146097);
  const int64_t doe = z - era * 146097;
  // Removes the leap days before dividing by 365. On the era's last day, 146096, this is (146096 -
  // 100 + 4 - 1) / 365 = 399; without the last term it would reach 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and each run of five from there spans 153 days.
  const int64_t mp = (5 * doy + 2) / 153;
  Civil c;
  c.day = doy - (153 * mp + 2) / 5 + 1;
  c.month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began in March, so they belong to the next calendar
  // year.
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  return c;
}

std::string iso_utc(int64_t s) {
  const int64_t days = floor_div(s, 86400);
  // Stays within 0 to 86399 before 1970 too: -1 gives day -1 and second 86399, hence
  // 1969-12-31T23:59:59Z.
  const int64_t sod = s - days * 86400;
  const Civil c = civil_from_days(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(c.year),
      static_cast<long long>(c.month), static_cast<long long>(c.day), static_cast<long long>(sod / 3600),
      static_cast<long long>(sod / 60 % 60), static_cast<long long>(sod % 60));
  return buf;
}

namespace {

// The whole number of `n` digits at `at`, when they are all digits.
std::optional<int64_t> digits(std::string_view t, size_t at, size_t n) {
  if (at + n > t.size()) return std::nullopt;
  int64_t v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    v = v * 10 + (t[i] - '0');
  }
  return v;
}

}  // namespace

std::optional<int64_t> iso_utc_secs(std::string_view t) {
  // The length test comes first, so the fixed positions up to 19 can be read.
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ') || t[13] != ':' || t[16] != ':')
    return std::nullopt;
  auto y = digits(t, 0, 4), mo = digits(t, 5, 2), d = digits(t, 8, 2);
  auto h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  // Second 60 is accepted for leap seconds and counts as the next minute's first second.
  if (*mo < 1 || *mo > 12 || *d < 1 || *d > 31 || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  size_t at = 19;
  if (t[at] == '.') {
    ++at;
    // Fraction digits are skipped, not rounded, but a bare dot is refused.
    const size_t from = at;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
    if (at == from) return std::nullopt;
  }
  int64_t offset = 0;
  const bool zulu = at + 1 == t.size() && (t[at] == 'Z' || t[at] == 'z');
  if (!zulu) {
    // The exact length is tested first, so a text ending after its fraction is refused before
    // `t[at]` is read.
    if (at + 6 != t.size() || (t[at] != '+' && t[at] != '-') || t[at + 3] != ':') return std::nullopt;
    auto oh = digits(t, at + 1, 2), om = digits(t, at + 4, 2);
    if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
    offset = (*oh * 3600 + *om * 60) * (t[at] == '-' ? -1 : 1);
  }
  // Local time minus its offset is UTC: 14:00+02:00 becomes 12:00.
  return days_from_civil(*y, *mo, *d) * 86400 + *h * 3600 + *mi * 60 + *s - offset;
}

}  // namespace db
