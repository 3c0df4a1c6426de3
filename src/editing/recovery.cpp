// The recovery bin's retention and pruning.
#include <charconv>

#include "db/db_inner.hpp"

namespace db {

int64_t DbInner::recovery_days() {
  auto got = get_kv("recovery_days");
  if (!got || got->empty()) return 30;
  const std::string& s = *got;
  size_t start = (s[0] == '+') ? 1 : 0;
  if (start == s.size() || (start == 1 && s[1] == '-')) return 30;
  int64_t v = 0;
  auto r = std::from_chars(s.data() + start, s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : 30;
}

void DbInner::prune_recovery() {
  int64_t days = recovery_days();
  if (days < 1) days = 1;
  if (days > 100000000) days = 100000000;  // keeps the cutoff arithmetic in range
  int64_t now = std::stoll(now_ts());
  int64_t cutoff = now - days * 86400;
  try {
    // TRY_CAST: one row with an odd time must not stop the pruning of the rest.
    conn->query("DELETE FROM __recovery WHERE TRY_CAST(ts AS BIGINT) < ?", {cutoff});
  } catch (const std::exception&) {
  }
}

}  // namespace db
