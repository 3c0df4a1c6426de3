// A rule's cell writes into rows its own command just added.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "editing/edit_records.hpp"

namespace db {

class DbInner;

// The writes set_cells makes, less what rows of this same change don't need:
// their old values are known from the rule's own read (`olds`, one per edit,
// NULL as nothing), and no recovery copy is kept, since undo and the change's
// own rows hold everything. Locks are checked as set_cells checks them; throws
// its refusals. Records its undo step and "… cells" audit entry. An edit whose
// `written` is set is in the table already (the append put it there); the rest
// of its bookkeeping is the same.
void set_fresh_cells(DbInner& db, const std::string& id, const std::vector<CellEdit>& edits,
    const std::vector<std::optional<std::string>>& olds, const std::vector<bool>& written = {});

}  // namespace db
