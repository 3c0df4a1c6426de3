// Workspace settings: one text value per key in __kv.
#include "db/db_inner.hpp"

namespace db {

KvRead DbInner::get_kv_checked(const std::string& key) {
  try {
    auto r = conn->query("SELECT v FROM __kv WHERE k = ?", {key});
    if (r.rows() == 0) return {KvRead::State::Absent, {}};
    if (r.is_null(0, 0)) return {KvRead::State::Failed, "the value of " + key + " is NULL"};
    return {KvRead::State::Present, r.text(0, 0)};
  } catch (const std::exception& e) {
    return {KvRead::State::Failed, e.what()};
  }
}

void DbInner::set_kv(const std::string& key, const std::string& value) {
  // Updating a key's row in place costs a fraction of the upsert (measured 1-3 ms
  // against 5-55 ms under load), which stays for a new key.
  auto n = conn->query("UPDATE __kv SET v = ? WHERE k = ?", {value, key});
  if (n.rows() == 1 && n.i64(0, 0) == 1) return;
  conn->query(kKvUpsert, {key, value});
}

bool DbInner::try_set_kv(const std::string& key, const std::string& value) noexcept {
  try {
    set_kv(key, value);
    return true;
  } catch (...) {
    return false;
  }
}

void DbInner::save_json_kv(const std::string& key, const kelvra::Json& value) noexcept {
  std::string text;
  try {
    text = value.dump(-1, ' ', false, kelvra::Json::error_handler_t::strict);
  } catch (...) {
    return;
  }
  try_set_kv(key, text);
}

}  // namespace db
