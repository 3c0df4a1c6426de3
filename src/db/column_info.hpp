// One user column of a table. Split from model.hpp so undo steps can carry it.
#pragma once
#include <optional>
#include <string>

#include "util/json.hpp"

namespace db {

struct ColumnInfo {
  std::string name;                // the physical column name, also what the user sees
  std::string type = "text";       // "number" or "text"
  std::optional<std::string> tag;  // "key", "A", "B" on comparison tables; none otherwise
};

void to_json(kelvra::Json& j, const ColumnInfo& c);
// `name` and `type` required, `tag` optional, other keys ignored.
void read_value(const kelvra::Json& j, ColumnInfo& c);

}  // namespace db
