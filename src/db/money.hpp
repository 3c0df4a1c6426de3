// Money as signed 64-bit cents: the one reader and writer of amount texts, and the reader's SQL form.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace db {

// An amount text as cents. The text is trimmed of white space, every "," is
// dropped, and what is left must be a plain decimal number: an optional "+" or
// "-", ASCII digits with at most one "." (".5" and "5." read; no exponent, no
// currency sign, no inner space). Rounded half away from zero on the exact
// decimal, so only the third fraction digit decides. Unreadable text and
// amounts outside int64 cents give nullopt.
std::optional<int64_t> cents_or_null(std::string_view text);
// The same, with unreadable text counting as 0.
int64_t cents_of(std::string_view text);

// The variant that bounds of bank rules are read with: a number with an
// optional exponent ("1e3"), or inf, infinity and nan in any case; no commas.
// Rounded half away from zero on the exact decimal and clamped to int64
// (nan gives 0). nullopt when the text is not such a number.
std::optional<int64_t> cents_of_number(std::string_view text);

// "-1234.50": always two decimals, no grouping, "-" only below zero.
std::string cents_text(int64_t cents);

// SQL forms of cents_or_null and cents_of over `expr`, an expression the caller
// built with qident (any type: it is read as its text). BIGINT; NULL or 0 for
// unreadable and out-of-range text and for NULL. Exact: no DOUBLE or DECIMAL.
std::string cents_or_null_sql(const std::string& expr);
std::string cents_sql(const std::string& expr);

// The reconciliation's reader over `expr`: commas dropped, then the
// engine's DECIMAL cast (six fraction digits), rounded half away from zero to
// cents as BIGINT; 0 for text the cast refuses and outside int64. Far cheaper
// than cents_sql over a whole statement table, and equal to it on plain
// decimals of up to six fraction digits.
std::string cents_cast_sql(const std::string& expr);

// The sign rule of an account kind: trimmed, ASCII lower-cased, "asset" or
// "expense" keep their balance on the debit side; every other kind on the credit side.
bool debit_normal(std::string_view kind);

}  // namespace db
