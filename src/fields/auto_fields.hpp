// Helpers of the automatic fields that other code and tests use directly.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fields/fields.hpp"

namespace db {

// "YYYY-MM-DDTHH:MM:SSZ" in UTC; a time before 1970 counts as 1970-01-01T00:00:00Z.
std::string utc_stamp(int64_t secs_since_1970);
std::string now_stamp();
// A cell read as a running number: trimmed, the prefix (when it matches)
// removed, then ASCII digits only within the signed 64-bit range.
std::optional<int64_t> auto_num(std::string_view cell, std::string_view prefix);
// prefix + the number zero-filled to pad (clamped to 0..12), never cut.
std::string running_number(const FieldDef& def, int64_t n);

}  // namespace db
