// Where merged rows and columns stand: new ones where theirs has them, and theirs' order of shared rows when only they reordered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/merge3.hpp"

namespace db::team {

inline constexpr size_t kFirst = SIZE_MAX;

// Per new row of the plan, the index in mine of the surviving row just before
// it in theirs (kFirst: before every row); nothing when they can't all be found.
std::optional<std::vector<size_t>> new_row_anchors(const merge3::Table& mine, const merge3::Plan& plan,
    const merge3::Table& theirs, const std::vector<uint8_t>& dropped);
// Mine's surviving rows in theirs' order of the rows all three hold, when
// mine keeps the base's order of them and theirs does not; else nothing.
std::optional<std::vector<size_t>> team_order(const std::optional<merge3::Table>& base, const merge3::Table& mine,
    const merge3::Table& theirs, const std::vector<uint8_t>& dropped);
// The same from the three tables' rows as merge3::match paired them (with a base).
std::optional<std::vector<size_t>> team_order(const merge3::Matched& m, const std::vector<uint8_t>& dropped);
// Where a column theirs adds goes among `cols`: after the nearest column
// before it in theirs, first when none is.
size_t column_slot(const std::vector<std::string>& cols, const std::vector<std::string>& theirs, const std::string& c);
// merge3::apply, with rows and columns standing as above.
merge3::Table placed_apply(const std::optional<merge3::Table>& base, const merge3::Table& mine,
    const merge3::Plan& plan, const merge3::Table& theirs);

}  // namespace db::team
