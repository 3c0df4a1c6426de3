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

// "-1234.50": always two decimals, no grouping, "-" only below zero.
std::string cents_text(int64_t cents);

// SQL forms of cents_or_null and cents_of over `expr`, an expression the caller
// built with qident (any type: it is read as its text). BIGINT; NULL or 0 for
// unreadable and out-of-range text and for NULL. Exact: no DOUBLE or DECIMAL.
std::string cents_or_null_sql(const std::string& expr);
std::string cents_sql(const std::string& expr);

// Spreadsheet templates read a cell the forgiving way: every character but ASCII
// digits, "." and "-" is dropped first, so "$1,250.50" and "(50)" read while
// "1.2.3" and "5-3" count as 0. Then the plain reader above, in cents.
int64_t sheet_cents(std::string_view text);
// The same in SQL: the kept characters of `expr` (NULL as ""), and their cents (BIGINT, 0 when unreadable).
std::string sheet_text_sql(const std::string& expr);
std::string sheet_cents_sql(const std::string& expr);
// The exact value of that reading times 10^6 (HUGEINT; decimals past the sixth
// are dropped): 0 when unreadable, NULL past 13 whole digits, where a product
// of two could leave the 128-bit range.
std::string sheet_micros_sql(const std::string& expr);

// The sign rule of an account kind: trimmed, ASCII lower-cased, "asset" or
// "expense" keep their balance on the debit side; every other kind on the credit side.
bool debit_normal(std::string_view kind);

}  // namespace db
