// Numbering series: the next key after values such as INV-0041, INV-0042.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace db {

// The start text (trimmed) when given, not blank, and no value ends in a
// digit; otherwise next_in_series.
std::string start_of_series(const std::vector<std::string>& values, const std::optional<std::string>& start);
// "1" when no value ends in a number; otherwise the commonest stem (the shortest
// of equally common ones) followed by its largest number plus one, zero-padded to the stem's widest digit run.
// Digits are added as text, so no number is too large to follow.
std::string next_in_series(const std::vector<std::string>& values);
// Decimal digits plus one, as text: "0099" gives "0100", "99" gives "100".
std::string increment_digits(std::string digits);

}  // namespace db
