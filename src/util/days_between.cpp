// Day counts between year-month-day texts, without a calendar library.
#include "util/days_between.hpp"

#include <optional>

#include "util/white_space.hpp"

namespace db {

// Days since 1970-01-01 of a civil date (H. Hinnant's algorithm); month and
// day outside their ranges carry over arithmetically.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Bring the month into 1..12 first so the era arithmetic holds.
  int64_t m0 = m - 1;
  y += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
  m = ((m0 % 12) + 12) % 12 + 1;
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

namespace {

std::optional<int64_t> whole(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return neg ? -v : v;
}

std::optional<int64_t> day_number(std::string_view text) {
  std::string_view t = kelvra::trim_white(text);
  if (t.size() < 10) return std::nullopt;
  auto y = whole(t.substr(0, 4)), m = whole(t.substr(5, 2)), d = whole(t.substr(8, 2));
  if (!y || !m || !d) return std::nullopt;
  return days_from_civil(*y, *m, *d);
}

}  // namespace

int64_t days_between(std::string_view from, std::string_view to) {
  auto a = day_number(from), b = day_number(to);
  if (!a || !b) return 0;
  return *b - *a;
}

}  // namespace db
