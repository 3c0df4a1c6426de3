// Filling an automation's texts from the row: {column} and {today} placeholders.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace automations {

// (column name, text) in column order.
using RowValues = std::vector<std::pair<std::string, std::string>>;

// {today} (any case) is the date; {key} the first column named key ignoring
// ASCII case; an unknown key and an unclosed "{" stay as written.
std::string fill_template(std::string_view tmpl, const RowValues& row, const std::string& today);
// The keys of the template's placeholders, trimmed, in order, as filling reads them.
std::vector<std::string_view> placeholder_keys(std::string_view tmpl);
// A value that is "today" once trimmed (any case) is the date; else the filled template.
std::string value_rule(const std::string& value, const RowValues& row, const std::string& today);

}  // namespace automations
