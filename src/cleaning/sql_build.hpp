// SQL text of the cleaning edits: match conditions, replacements, transform ops and column rules.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cleaning/records.hpp"
#include "db/filters.hpp"

namespace db {

// Frags joined in order, binds following their text.
Frag operator+(Frag a, const Frag& b);
Frag operator+(Frag a, const std::string& text);
Frag operator+(const std::string& text, Frag b);
// Plain SQL text without binds.
Frag sql_text(std::string text);
// A text value as a "?" (typed, so the engine never has to guess).
Frag text_bind(std::string value);

// A regular-expression pattern as a literal: the engine compiles a bound one per row.
// U+0000 is written as the escape \x00, since the parser cuts SQL text there.
std::string pattern_literal(const std::string& pattern);
// The pattern that matches text literally (the fourteen special characters escaped).
std::string escape_regex(const std::string& text);

// The condition true for the column's cells that the find matches; NULL matches nothing.
Frag match_predicate(const std::string& col, const std::string& find, bool match_case, bool whole_cell, bool regex);
// The cell's text after the replacement.
Frag replace_expr(const std::string& col, const std::string& find, const std::string& replace, bool match_case,
    bool whole_cell, bool regex);
// "FALSE" for no ids, else "__rid IN (…)".
std::string rid_in(const std::vector<int64_t>& rids);

// The op over the value expression v. Throws kelvra::UserError("unknown transform op: {}").
Frag transform_expr(
    const Frag& v, const std::string& op, int64_t n, int64_t count, const std::string& text, const std::string& side);
// Each lower-cased text of the column that is written in more than one way, with its
// most frequent writing (ties: the smallest): columns __mk and __mbest.
std::string case_match_map(const std::string& tbl, const std::string& col);
// As transform_expr, and caseMatch, which reads the whole column of the table.
Frag transform_expr_in(const std::string& tbl, const std::string& col, const Frag& v, const std::string& op, int64_t n,
    int64_t count, const std::string& text, const std::string& side);
// A new column's text from the source expression s. Throws kelvra::UserError
// ("That rule needs something to split at." / "unknown rule: {}").
Frag reshape_expr(const Frag& s, const ReshapeRule& rule);

}  // namespace db
