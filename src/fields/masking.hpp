// Guarded columns (changes wait for a second person in team work) and the
// mask of sensitive values: what leaves the workspace or enters the audit log
// keeps at most the last four characters.
#pragma once
#include <string>
#include <string_view>

#include "fields/locks.hpp"
#include "util/json.hpp"

namespace db {

struct Guarded {
  NameLists columns;  // table display name → guarded column names
};

void to_json(kelvra::Json& j, const Guarded& g);
// "columns" may be missing; other keys are skipped; a repeated key fails.
void read_value(const kelvra::Json& j, Guarded& g);
Guarded read_guarded_text(std::string_view text);

// The union, local entries first; nothing is ever removed.
Guarded merge_guarded(const Guarded& local, const Guarded& incoming);

// "" for blank, "••••" for up to four characters, else "•••• " and the last four.
std::string mask_sensitive(std::string_view value);
// The SELECT item giving the same mask in SQL, under the column's own name.
std::string masked_select(std::string_view column);

}  // namespace db
