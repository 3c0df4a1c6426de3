// Spreadsheet templates. The recomputation of computed cells and totals belongs
// to the business-documents work; until it lands a template table keeps the
// totals it has.
#include "db/db_inner.hpp"

namespace db {

std::optional<std::string> DbInner::recompute_template(size_t /*pos*/) { return std::nullopt; }

}  // namespace db
