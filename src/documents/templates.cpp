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

// Exact cents of one row's `left` op `right`, BIGINT: the two readings in
// micro-units multiplied or subtracted as 128-bit integers and rounded half away
// from zero once; readings too large for micro-units round the float product.
// The lambda binds both readings once, so each text is scanned once per row.
std::string row_cents_sql(const Computed& c) {
  const std::string ma = sheet_micros_of("x.a"), mb = sheet_micros_of("x.b");
  std::string v, half, unit;
  if (c.op == '*') {
    v = "(CAST(" + ma + " AS HUGEINT) * " + mb + ")";
    half = "5000000000", unit = "10000000000";
  } else {
    v = "(CAST(" + ma + " AS HUGEINT) - " + mb + ")";
    half = "5000", unit = "10000";
  }
  const std::string exact = "(CASE WHEN " + v + " < 0 THEN -((-" + v + " + " + half + ") // " + unit + ") ELSE (" +
                            v + " + " + half + ") // " + unit + " END)";
  const std::string fallback =
      "CAST(LEAST(GREATEST(round((x.a " + std::string(1, c.op) + " x.b) * 100), -9.2e18), 9.2e18) AS HUGEINT)";
  return "list_transform([{'a': " + tnum(c.left) + ", 'b': " + tnum(c.right) + "}], x -> CAST(LEAST(GREATEST(COALESCE(" +
         exact + ", " + fallback + "), -9223372036854775807), 9223372036854775807) AS BIGINT))[1]";
}

// "$12.50" / "-$20.00" of a BIGINT cents expression, the expression worked out once.
std::string money_text_sql(const std::string& cents) {
  return "list_transform([" + cents + "], c -> printf('%s$%d.%02d', CASE WHEN c < 0 THEN '-' ELSE '' END, abs(c) // 100, "
         "abs(c) % 100))[1]";
}

// A HUGEINT sum as BIGINT, saturating.
std::string clamp_sql(const std::string& e) {
  return "CAST(LEAST(GREATEST(COALESCE(" + e + ", 0), -9223372036854775807), 9223372036854775807) AS BIGINT)";
}

std::string number_label(int64_t cents) {
  if (cents % 100 == 0) return std::to_string(cents / 100);
  return cents_text(cents);
}

int64_t sat(__int128 v) {
  if (v > INT64_MAX) return INT64_MAX;
  if (v < -INT64_MAX) return -INT64_MAX;
  return int64_t(v);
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
                    Computed{"Row cost", "How many", "Price each", '*'},
                    {product("How many", "Price each", "Subtotal")}, true};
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

int64_t sales_tax_cents(int64_t subtotal, double rate) {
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
    if (v > __int128(INT64_MAX) || v < -__int128(INT64_MAX)) return v > 0 ? INT64_MAX : -INT64_MAX;
    v *= 10;
  }
  if (scale < 0) {
    if (scale < -38) return 0;
    __int128 unit = 1;
    for (int k = 0; k < -scale; ++k) unit *= 10;
    const __int128 half = unit / 2;
    v = v < 0 ? -((-v + half) / unit) : (v + half) / unit;
  }
  return sat(v);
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
    else if (rule.form == Form::Product) e = "sum(" + row_cents_sql({"", rule.first, rule.second, '*'}) + ")";
    else e = "sum(" + sheet_cents_sql(qident(rule.first)) + ") - sum(" + sheet_cents_sql(qident(rule.second)) + ")";
    list += (list.empty() ? "" : ", ") + clamp_sql(e);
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
        const int64_t v = r.is_null(0, k) ? 0 : r.i64(0, k);
        lines.push_back({rule.label, rule.as_money ? money_label(v) : number_label(v)});
        // The invoice's tax lines follow its subtotal, the first total.
        if (spec->has_tax && sql.rules[k] == 0) {
          const int64_t tax = sales_tax_cents(v, datasets[pos].info.template_->tax_rate);
          lines.push_back({"Sales tax", money_label(tax)});
          lines.push_back({"Final total", money_label(sat(__int128(v) + tax))});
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
  const DatasetInfo made = db.create_table_from(name, spec->columns,
                                                std::vector<std::vector<std::string>>(6, std::vector<std::string>(spec->columns.size())));
  size_t pos = db.idx(made.id);
  db.datasets[pos].info.template_ = Template{kind, std::nullopt, 0, false, {}};
  if (auto err = db.recompute_template(pos)) throw kelvra::UserError(*err);
  db.audit_at(pos, "Created table", kind + " template");
  db.persist_meta();
  return db.datasets[pos].info;
}

}  // namespace db
