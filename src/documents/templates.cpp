// Spreadsheet templates: the five kinds, their worked-out column and totals in whole cents, and making one.
#include "documents/templates.hpp"

#include <charconv>
#include <cmath>

#include "db/db_inner.hpp"
#include "db/money.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"

namespace db {

namespace {

using Form = TotalRule::Form;

bool has_column(const DatasetInfo& info, const std::string& name) {
  for (const auto& c : info.columns)
    if (c.name == name) return true;
  return false;
}

// Exact cents of one row's `left` op `right`: the two readings in micro-units
// multiplied or subtracted as 128-bit integers and rounded half away from zero
// once; readings too large for micro-units round the float product. BIGINT held
// to the range of an amount for the row's own cell; for a total, HUGEINT kept
// whole (the float product bounded past that range), so a sum that can't be held
// is seen rather than capped.
// The lambda binds both readings once, so each text is scanned once per row.
std::string row_cents_sql(const Computed& c, bool for_total = false) {
  const std::string ma = sheet_micros_of("x.a"), mb = sheet_micros_of("x.b");
  std::string v, half, unit;
  if (c.op == '*') {
    v = "(CAST(" + ma + " AS HUGEINT) * " + mb + ")";
    half = "5000000000", unit = "10000000000";
  } else {
    v = "(CAST(" + ma + " AS HUGEINT) - " + mb + ")";
    half = "5000", unit = "10000";
  }
  const std::string exact = "(CASE WHEN " + v + " < 0 THEN -((-" + v + " + " + half + ") // " + unit + ") ELSE (" + v +
                            " + " + half + ") // " + unit + " END)";
  const std::string bound = for_total ? "1e20" : "9.2e18";
  const std::string fallback = "CAST(LEAST(GREATEST(round((x.a " + std::string(1, c.op) + " x.b) * 100), -" + bound +
                               "), " + bound + ") AS HUGEINT)";
  const std::string value = for_total ? "COALESCE(" + exact + ", " + fallback + ")"
                                      : "CAST(LEAST(GREATEST(COALESCE(" + exact + ", " + fallback +
                                            "), -9223372036854775807), 9223372036854775807) AS BIGINT)";
  return "list_transform([{'a': " + tnum(c.left) + ", 'b': " + tnum(c.right) + "}], x -> " + value + ")[1]";
}

// "$12.50" / "-$20.00" of a BIGINT cents expression, the expression worked out once.
std::string money_text_sql(const std::string& cents) {
  return "list_transform([" + cents +
         "], c -> printf('%s$%d.%02d', CASE WHEN c < 0 THEN '-' ELSE '' END, abs(c) // 100, "
         "abs(c) % 100))[1]";
}

// A HUGEINT sum, 0 for none, sent as its exact text.
std::string total_sql(const std::string& e) { return "CAST(COALESCE(" + e + ", 0) AS VARCHAR)"; }

std::string number_label(int64_t cents) {
  if (cents % 100 == 0) return std::to_string(cents / 100);
  return cents_text(cents);
}

// The exact integer text of a HUGEINT, as 128 bits (past that, beyond any amount).
__int128 whole_text(const std::string& t) {
  __int128 v = 0;
  const bool negative = !t.empty() && t[0] == '-';
  for (size_t i = negative ? 1 : 0; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') break;
    if (v > (__int128(1) << 120)) return negative ? -v : v;
    v = v * 10 + (t[i] - '0');
  }
  return negative ? -v : v;
}

// A total as cents, or the sentence that says it can't be held.
int64_t total_or_refuse(__int128 v, const std::string& label) {
  if (auto cents = cents_fit(v)) return *cents;
  throw kelvra::UserError("\u201c" + label + "\u201d comes to " + (v < 0 ? "less than -" : "more than ") +
                          cents_text(INT64_MAX) +
                          ", past what an amount can hold. Check for an amount typed with too many digits.");
}

}  // namespace

std::optional<TmplSpec> template_spec(const std::string& kind) {
  auto sum = [](std::string col, std::string label, bool money) {
    return TotalRule{Form::Sum, std::move(col), "", std::move(label), money};
  };
  auto product = [](std::string a, std::string b, std::string label) {
    return TotalRule{Form::Product, std::move(a), std::move(b), std::move(label), true};
  };
  if (kind == "expense")
    return TmplSpec{"Expense report", {"Date", "Description", "Category", "Amount"}, std::nullopt,
        {sum("Amount", "Total", true)}, false};
  if (kind == "timesheet")
    return TmplSpec{"Timesheet", {"Date", "Task", "Hours", "Rate", "Pay"}, Computed{"Pay", "Hours", "Rate", '*'},
        {sum("Hours", "Total hours", false), product("Hours", "Rate", "Total pay")}, false};
  if (kind == "inventory")
    return TmplSpec{"Inventory", {"Item", "Quantity", "Unit cost", "Total value"},
        Computed{"Total value", "Quantity", "Unit cost", '*'},
        {sum("Quantity", "Total quantity", false), product("Quantity", "Unit cost", "Total value")}, false};
  if (kind == "budget")
    return TmplSpec{"Budget", {"Category", "Planned", "Actual", "Difference"},
        Computed{"Difference", "Actual", "Planned", '-'},
        {sum("Planned", "Total planned", true), sum("Actual", "Total actual", true),
            TotalRule{Form::Difference, "Planned", "Actual", "Left over", true}},
        false};
  if (kind == "invoice")
    return TmplSpec{"Invoice", {"Item", "How many", "Price each", "Row cost"},
        Computed{"Row cost", "How many", "Price each", '*'}, {product("How many", "Price each", "Subtotal")}, true};
  return std::nullopt;
}

std::string tnum(const std::string& column) {
  return "coalesce(try_cast(regexp_replace(coalesce(" + qident(column) + ", ''), '[^0-9.-]', '', 'g') AS DOUBLE), 0)";
}

std::string money_label(int64_t cents) {
  if (cents < 0) return "-$" + cents_text(cents == INT64_MIN ? INT64_MAX : -cents);
  return "$" + cents_text(cents);
}

std::string rate_text(double rate) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, rate);
  return std::string(buf, res.ptr);
}

std::optional<int64_t> sales_tax_cents(int64_t subtotal, double rate) {
  if (!std::isfinite(rate) || rate == 0 || subtotal == 0) return 0;
  // The shortest text is digits with an optional point and exponent: rate = mantissa × 10^exp.
  const std::string t = rate_text(rate);
  bool negative = false;
  __int128 mantissa = 0;
  int exp = 0;
  size_t i = 0;
  if (t[i] == '-') negative = true, ++i;
  bool point = false;
  for (; i < t.size() && t[i] != 'e'; ++i) {
    if (t[i] == '.') {
      point = true;
      continue;
    }
    mantissa = mantissa * 10 + (t[i] - '0');
    if (point) --exp;
  }
  if (i < t.size()) exp += std::stoi(t.substr(i + 1));
  __int128 v = __int128(subtotal) * mantissa;  // below 2^63 × 10^17: no overflow
  if (negative) v = -v;
  int scale = exp - 2;  // the "/ 100" of a percent
  for (; scale > 0; --scale) {
    if (v > __int128(INT64_MAX) || v < -__int128(INT64_MAX)) return std::nullopt;
    v *= 10;
  }
  if (scale < 0) {
    if (scale < -38) return 0;
    __int128 unit = 1;
    for (int k = 0; k < -scale; ++k) unit *= 10;
    const __int128 half = unit / 2;
    v = v < 0 ? -((-v + half) / unit) : (v + half) / unit;
  }
  return cents_fit(v);
}

TemplateSql template_sql(const TmplSpec& spec, const DatasetInfo& info, const std::string& tbl) {
  TemplateSql out;
  const std::string t = qident(tbl);
  if (const auto& c = spec.computed;
      c && has_column(info, c->result) && has_column(info, c->left) && has_column(info, c->right)) {
    const std::string value = "CASE WHEN coalesce(" + qident(c->left) + ",'')='' AND coalesce(" + qident(c->right) +
                              ",'')='' THEN '' ELSE " + money_text_sql(row_cents_sql(*c)) + " END";
    // Only cells whose text changes are written: an edit rewrites its own row, not the table.
    out.update = "UPDATE " + t + " SET " + qident(c->result) + " = " + value + " WHERE " + qident(c->result) +
                 " IS DISTINCT FROM " + value;
  }
  // A total whose columns are gone is left out, so edits of the rest still work.
  std::string list;
  for (size_t k = 0; k < spec.totals.size(); ++k) {
    const TotalRule& rule = spec.totals[k];
    if (!has_column(info, rule.first) || (rule.form != Form::Sum && !has_column(info, rule.second))) continue;
    std::string e;
    if (rule.form == Form::Sum) e = "sum(" + sheet_cents_sql(qident(rule.first)) + ")";
    else if (rule.form == Form::Product) e = "sum(" + row_cents_sql({"", rule.first, rule.second, '*'}, true) + ")";
    else e = "sum(" + sheet_cents_sql(qident(rule.first)) + ") - sum(" + sheet_cents_sql(qident(rule.second)) + ")";
    list += (list.empty() ? "" : ", ") + total_sql(e);
    out.rules.push_back(k);
  }
  if (!list.empty()) out.totals = "SELECT " + list + " FROM " + t;
  return out;
}

std::optional<std::string> DbInner::recompute_template(size_t pos) {
  if (pos >= datasets.size() || !datasets[pos].info.template_) return std::nullopt;
  const auto spec = template_spec(datasets[pos].info.template_->kind);
  if (!spec) return std::nullopt;
  try {
    const TemplateSql sql = template_sql(*spec, datasets[pos].info, datasets[pos].tbl);
    if (!sql.update.empty()) conn->exec(sql.update);
    std::vector<TotalLine> lines;
    if (!sql.totals.empty()) {
      auto r = conn->query(sql.totals);
      for (size_t k = 0; k < sql.rules.size(); ++k) {
        const TotalRule& rule = spec->totals[sql.rules[k]];
        const int64_t v = total_or_refuse(whole_text(r.text(0, k)), rule.label);
        lines.push_back({rule.label, rule.as_money ? money_label(v) : number_label(v)});
        // The invoice's tax lines follow its subtotal, the first total.
        if (spec->has_tax && sql.rules[k] == 0) {
          const auto tax = sales_tax_cents(v, datasets[pos].info.template_->tax_rate);
          if (!tax) {
            const bool below = (v < 0) != (datasets[pos].info.template_->tax_rate < 0);
            total_or_refuse(below ? __int128(INT64_MIN) - 1 : __int128(INT64_MAX) + 1, "Sales tax");
          }
          lines.push_back({"Sales tax", money_label(*tax)});
          lines.push_back({"Final total", money_label(total_or_refuse(__int128(v) + *tax, "Final total"))});
        }
      }
    }
    Template& t = *datasets[pos].info.template_;
    t.has_tax = spec->has_tax;
    t.totals = std::move(lines);
  } catch (const std::exception& e) {
    return err_text(e);
  }
  return std::nullopt;
}

DatasetInfo new_template(DbInner& db, const std::string& kind) {
  const auto spec = template_spec(kind);
  if (!spec) throw kelvra::UserError("Unknown template");
  const std::string name = db.free_table_name(spec->title);
  const DatasetInfo made = db.create_table_from(
      name, spec->columns, std::vector<std::vector<std::string>>(6, std::vector<std::string>(spec->columns.size())));
  size_t pos = db.idx(made.id);
  db.datasets[pos].info.template_ = Template{kind, std::nullopt, 0, false, {}};
  if (auto err = db.recompute_template(pos)) throw kelvra::UserError(*err);
  db.audit_at(pos, "Created table", kind + " template");
  db.persist_meta();
  return db.datasets[pos].info;
}

}  // namespace db
