// The answer when a command names a row id the table doesn't have.
#pragma once
#include "util/error.hpp"

namespace db {

// The page can hold a row that another window has just deleted.
[[noreturn]] inline void row_missing() {
  throw kelvra::UserError("That row isn't in this table any more. It may have been deleted; reload and try again.");
}

}  // namespace db
