#pragma once
// The SQL-side mask of sensitive values, as the fields subsystem declares it.
// masking_standin.cpp holds a weak stand-in until that subsystem's own
// definition is linked in; then include its header instead and delete both.
#include <string>
#include <string_view>

namespace db {

// One SELECT item masking the column under its own name.
std::string masked_select(std::string_view column);

}  // namespace db
