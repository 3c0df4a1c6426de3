// The name a table brought back from a file takes when the workspace already has one so named.
#include "import_export/restored_name.hpp"

#include <unordered_set>

#include "db/db_inner.hpp"
#include "util/unicode.hpp"

namespace db {

std::string free_restored_name(const DbInner& db, const std::string& wanted) {
  std::unordered_set<std::string> taken;
  for (const auto& d : db.datasets) taken.insert(kelvra::lower_text(d.info.name));
  auto is_free = [&](const std::string& n) { return taken.count(kelvra::lower_text(n)) == 0; };
  if (is_free(wanted)) return wanted;
  std::string cand = wanted + " (restored)";
  for (int n = 2; !is_free(cand); ++n) cand = wanted + " (restored " + std::to_string(n) + ")";
  return cand;
}

}  // namespace db
