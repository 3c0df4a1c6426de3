// The business profile record, its JSON form and its __kv record.
#pragma once
#include <string>

#include "util/json.hpp"

namespace db {

class DbInner;

struct Business {
  std::string name;
  std::string address;
  std::string email;
  std::string phone;
  std::string note;
  std::string pay_days;
  std::string pay_details;
  std::string currency;
  std::string tax_name;
  std::string tax_rate;
  std::string tax_number;
  std::string logo;
  std::string letterhead;
  std::string accent;
  std::string page_size;
  std::string type_style;
  std::string terms;
};

void to_json(kelvra::Json& j, const Business& b);
// `name` must be present; the other keys default to empty text, and a present
// key must hold a string.
void read_value(const kelvra::Json& j, Business& b);

// The stored profile, or the empty one when nothing readable is stored.
Business business(DbInner& db);
// A failure to write is dropped.
void save_business(DbInner& db, const Business& b);

}  // namespace db
