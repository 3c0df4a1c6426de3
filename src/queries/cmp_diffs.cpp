// The difference-row condition: every status but the comparison's clean ones.
#include "queries/cmp_diffs.hpp"

#include "db/sql.hpp"

namespace db {

std::string cmp_diffs_cond(const Dataset& ds) {
  if (!ds.info.cmp) return "__status NOT IN ('match')";
  const auto& clean = ds.info.cmp->clean;
  if (clean.empty()) return "TRUE";
  std::string list;
  for (const auto& s : clean) {
    if (!list.empty()) list += ", ";
    list += sql_str(s);
  }
  return "__status NOT IN (" + list + ")";
}

}  // namespace db
