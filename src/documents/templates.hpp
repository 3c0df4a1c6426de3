// Spreadsheet templates: the five built-in kinds, creating one, and the invoice's sales tax.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace db {

class DbInner;
struct DatasetInfo;

// One total of a kind: the sum of `first`, the sum over rows of `first` × `second`,
// or the sum of `first` minus the sum of `second`.
struct TotalRule {
  enum class Form { Sum, Product, Difference };
  Form form = Form::Sum;
  std::string first, second, label;
  bool as_money = true;
};

// The column worked out on every row: `result` = `left` op `right`, op "*" or "-".
struct Computed {
  std::string result, left, right;
  char op = '*';
};

struct TmplSpec {
  std::string title;
  std::vector<std::string> columns;
  std::optional<Computed> computed;
  std::vector<TotalRule> totals;
  bool has_tax = false;
};

// The kind of that exact lower-case word, or nothing.
std::optional<TmplSpec> template_spec(const std::string& kind);

// The statements that bring a template table up to date: the worked-out
// column's UPDATE (empty when one of its columns is gone) and one SELECT of the
// totals whose columns are all there (`rules` says which of the kind's).
struct TemplateSql {
  std::string update, totals;
  std::vector<size_t> rules;
};
TemplateSql template_sql(const TmplSpec& spec, const DatasetInfo& info, const std::string& tbl);

// The text SQL reads a text column as a number with ("$1,250.50" as 1250.5, unreadable as 0).
std::string tnum(const std::string& column);

// "$12.50", "-$20.00".
std::string money_label(int64_t cents);
// Sales tax in cents: subtotal × rate / 100, rounded half away from zero once,
// worked out in integers from the rate's shortest decimal text; nothing when it doesn't fit an amount.
std::optional<int64_t> sales_tax_cents(int64_t subtotal, double rate);
// The rate as its shortest decimal text, no trailing ".0" ("5", "7.25").
std::string rate_text(double rate);

struct InvoiceTaxReq {
  std::string id;
  std::optional<std::string> state;
  double rate = 0;
};
void read_value(const kelvra::Json& j, InvoiceTaxReq& r);

// A new template table of that kind, with six empty rows; "Unknown template" for any other word.
DatasetInfo new_template(DbInner& db, const std::string& kind);
DatasetInfo set_invoice_tax(DbInner& db, const InvoiceTaxReq& req);

}  // namespace db
