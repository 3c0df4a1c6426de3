// JSON text whose bytes depend only on the value: compact, fixed float form, minimal escapes.
#pragma once
#include <string>

#include "util/json.hpp"

namespace db {

// Floats in the shortest form that reads back, ".0" on integral values and a
// bare exponent ("2.0", "2.5", "1e21", "1e-7"); non-finite floats as null.
std::string stable_float(double v);
std::string stable_dump(const kelvra::Json& j);

}  // namespace db
