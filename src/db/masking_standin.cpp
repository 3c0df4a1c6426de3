// Weak, so the fields subsystem's own definition wins as soon as it is linked.
#include "db/masking_standin.hpp"

#include "db/sql.hpp"

namespace db {

__attribute__((weak)) std::string masked_select(std::string_view column) {
  std::string q = qident(column);
  std::string t = "trim(CAST(" + q + " AS VARCHAR))";
  return "CASE WHEN " + q + " IS NULL OR " + t + " = '' THEN '' WHEN length(" + t +
         ") > 4 THEN '\u2022\u2022\u2022\u2022 ' || right(" + t + ", 4) ELSE '\u2022\u2022\u2022\u2022' END AS " + q;
}

}  // namespace db
