// Group order of a grouped grid, exposed for its tests.
#pragma once
#include <string>
#include <vector>

namespace db {

// Indexes of keys in group order: listed keys by their place in order, then
// unlisted non-blank keys (numbers by value, other keys by lower-case text,
// the two merged by text), then the blank key. Equal keys keep their place.
// A consistent order even where pairwise rules would go round in a circle
// (9 < 10 < "1a" < 9), so sorting can never misbehave.
std::vector<size_t> group_order(const std::vector<std::string>& keys, const std::vector<std::string>& order);

// A key read as a number after removing every ",": sign, digits, point and
// exponent, or inf/infinity/nan; nothing else.
bool key_number(const std::string& key, double& out);

}  // namespace db
