// The rows of a comparison table per status, counted or moved by one row.
#include "db/status_counts.hpp"

#include <algorithm>

#include "db/sql.hpp"

namespace db {

std::vector<StatusCount> status_counts(duck::Connection& c, const std::string& tbl) {
  auto r = c.query("SELECT __status, count(*) FROM " + qident(tbl) + " GROUP BY __status");
  std::vector<StatusCount> out;
  for (size_t i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), r.i64(i, 1)});
  return out;
}

void move_status(std::vector<StatusCount>& counts, const std::string& from, const std::string& to) {
  // Without this exit a status with a single row would be erased and appended again at the end,
  // changing the order.
  if (from == to) return;
  auto at = [&](const std::string& s) {
    return std::find_if(counts.begin(), counts.end(), [&](const StatusCount& c) { return c.status == s; });
  };
  if (auto it = at(from); it != counts.end() && --it->count <= 0) counts.erase(it);
  // Looked up only after the erase, which invalidates iterators. With new:1 and same:4, a move
  // from new to same leaves just same:5.
  if (auto it = at(to); it != counts.end()) ++it->count;
  else counts.push_back({to, 1});
}

}  // namespace db
