// The business profile under the __kv key "business", and its two commands.
#include "settings/business.hpp"

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

template <class V>
void fields(V& v, Business& b) {
  v.req("name", b.name);
  // A present key must hold a string: null is refused, not read as empty.
  v.dflt("address", b.address);
  v.dflt("email", b.email);
  v.dflt("phone", b.phone);
  v.dflt("note", b.note);
  v.dflt("pay_days", b.pay_days);
  v.dflt("pay_details", b.pay_details);
  v.dflt("currency", b.currency);
  v.dflt("tax_name", b.tax_name);
  v.dflt("tax_rate", b.tax_rate);
  v.dflt("tax_number", b.tax_number);
  v.dflt("logo", b.logo);
  v.dflt("letterhead", b.letterhead);
  v.dflt("accent", b.accent);
  v.dflt("page_size", b.page_size);
  v.dflt("type_style", b.type_style);
  v.dflt("terms", b.terms);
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

namespace {

const dispatch::Register r_get{{.name = "business_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return with_here(c, [](DbInner& db) { return Json(business(db)); }); }}};

// The argument is read by the dispatcher before anything is locked.
const dispatch::Register r_set{{.name = "business_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<Business>("business")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& b = c.args.get<Business>("business");
      return with_here(c, [&](DbInner& db) {
        save_business(db, b);
        return Json(b);
      });
    }}};

}  // namespace

}  // namespace db
