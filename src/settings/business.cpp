// The business profile under the __kv key "business".
#include "settings/business.hpp"

#include "db/db_inner.hpp"

namespace db {

using kelvra::Json;

namespace {
// Field order is the stored key order.
template <class F>
void each_field(Business& b, F&& f) {
  f("name", b.name);
  f("address", b.address);
  f("email", b.email);
  f("phone", b.phone);
  f("note", b.note);
  f("pay_days", b.pay_days);
  f("pay_details", b.pay_details);
  f("currency", b.currency);
  f("tax_name", b.tax_name);
  f("tax_rate", b.tax_rate);
  f("tax_number", b.tax_number);
  f("logo", b.logo);
  f("letterhead", b.letterhead);
  f("accent", b.accent);
  f("page_size", b.page_size);
  f("type_style", b.type_style);
  f("terms", b.terms);
}
}  // namespace

void to_json(Json& j, const Business& b) {
  j = Json::object();
  Business copy = b;
  each_field(copy, [&](const char* k, std::string& v) { j[k] = v; });
}

void read_value(const Json& j, Business& b) {
  kelvra::RecordReader r(j, "Business");
  each_field(b, [&](const char* k, std::string& v) {
    if (std::string_view(k) == "name")
      r.req(k, v);
    else
      r.opt(k, v);
  });
}

Business business(DbInner& db) {
  auto text = db.get_kv("business");
  if (!text) return {};
  try {
    return kelvra::read_as<Business>(kelvra::parse_strict(*text));
  } catch (const std::exception&) {
    return {};
  }
}

void save_business(DbInner& db, const Business& b) { db.save_json_kv("business", Json(b)); }

}  // namespace db
