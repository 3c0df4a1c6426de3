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

// A total of cents added in 128 bits, back as int64 cents; nullopt when it
// doesn't fit, so no sum ever saturates or wraps.
std::optional<int64_t> cents_fit(__int128 total);

// "-1234.50": always two decimals, no grouping, "-" only below zero.
std::string cents_text(int64_t cents);

// SQL forms of cents_or_null and cents_of over `expr`, an expression the caller
// built with qident (any type: it is read as its text). BIGINT; NULL or 0 for
// unreadable and out-of-range text and for NULL. Exact: no DOUBLE or DECIMAL.
std::string cents_or_null_sql(const std::string& expr);
std::string cents_sql(const std::string& expr);

// The tax worksheets' reader over `expr` (NULL as ""): every "$" and "," dropped, then
// the leading number after any of the page's white space, read exactly: micro-units
// rounded half up on the seventh fraction digit, then cents half away from zero
// (HUGEINT); 0 when there is no number, NULL past 31 whole digits.
std::string leading_cents_sql(const std::string& expr);

// The reconciliation's reader over `expr`: commas dropped, then the
// engine's DECIMAL cast (six fraction digits), rounded half away from zero to
// cents as BIGINT; 0 for text the cast refuses and outside int64. Far cheaper
// than cents_sql over a whole statement table, and equal to it on plain
// decimals of up to six fraction digits.
std::string cents_cast_sql(const std::string& expr);
// The writer's SQL form over whole cents `expr` (any integer type, HUGEINT
// included): cents_text's "-1234.50"; NULL for NULL.
std::string cents_text_sql(const std::string& expr);

// Worked-out money columns read a cell the way their figures are read: "$",
// "," and white space dropped, then the engine's DECIMAL cast to six places,
// as whole micro-units (HUGEINT); NULL when it doesn't read. Exact, no DOUBLE.
std::string figure_micros_sql(const std::string& expr);
// `n` / `d` for integers, rounded half away from zero as HUGEINT; NULL when `d` is 0.
std::string round_div_sql(const std::string& n, const std::string& d);

// Spreadsheet templates read a cell the forgiving way: every character but ASCII
// digits, "." and "-" is dropped, and what is left is read as a number ("$1,250.50"
// and "(50)" read, "1.2.3" and "5-3" count as 0). That reading goes to whole
// micro-units (six decimals) and from there to cents, rounded half away from zero.
// Exact for amounts below two billion with up to six decimals, which a 64-bit float
// holds to the micro-unit; above that the float still holds whole cents below
// 10^13, and from 9 × 10^12 on the cents are rounded from the float itself.
int64_t sheet_cents(std::string_view text);
// The kept characters of `expr` in SQL (NULL as "").
std::string sheet_text_sql(const std::string& expr);
// The cents of one cell (BIGINT), one text reading per row.
std::string sheet_cents_sql(const std::string& expr);
// Over a DOUBLE reading `d` (an SQL name bound once): its micro-units (BIGINT, NULL
// from 9 × 10^12 on) and its cents (BIGINT).
std::string sheet_micros_of(const std::string& d);
std::string sheet_cents_of(const std::string& d);

// The sign rule of an account kind: trimmed, ASCII lower-cased, "asset" or
// "expense" keep their balance on the debit side; every other kind on the credit side.
bool debit_normal(std::string_view kind);

}  // namespace db
