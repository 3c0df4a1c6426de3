// The business profile under the __kv key "business".
#include "settings/business.hpp"

#include "db/db_inner.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

template <class V>
void fields(V& v, Business& b) {
  v.req("name", b.name);
  v.opt("address", b.address);
  v.opt("email", b.email);
  v.opt("phone", b.phone);
  v.opt("note", b.note);
  v.opt("pay_days", b.pay_days);
  v.opt("pay_details", b.pay_details);
  v.opt("currency", b.currency);
  v.opt("tax_name", b.tax_name);
  v.opt("tax_rate", b.tax_rate);
  v.opt("tax_number", b.tax_number);
  v.opt("logo", b.logo);
  v.opt("letterhead", b.letterhead);
  v.opt("accent", b.accent);
  v.opt("page_size", b.page_size);
  v.opt("type_style", b.type_style);
  v.opt("terms", b.terms);
}
KELVRA_JSON_RECORD(Business)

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
