// The well-formedness check of a JSON text, building nothing.
#pragma once
#include <string_view>

namespace kelvra {

// Throws parse_strict's JsonError for a text that isn't well-formed. It builds no document: an
// object of many keys costs the building a key search each. Repeated keys pass.
void check_well_formed(std::string_view text);

}  // namespace kelvra
