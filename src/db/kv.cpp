// Workspace settings: one text value per key in __kv.
#include "db/db_inner.hpp"

namespace db {

namespace {

KvRead read_one(duck::Connection& c, const std::string& key) {
  try {
    auto r = c.query("SELECT v FROM __kv WHERE k = ?", {key});
    if (r.rows() == 0) return {KvRead::State::Absent, {}};
    if (r.is_null(0, 0)) return {KvRead::State::Failed, "the value of " + key + " is NULL"};
    return {KvRead::State::Present, r.text(0, 0)};
  } catch (const std::exception& e) {
    return {KvRead::State::Failed, e.what()};
  }
}

KvRead as_read(const std::string& key, const KvHeld::Value& v) {
  if (v.null) return {KvRead::State::Failed, "the value of " + key + " is NULL"};
  return {KvRead::State::Present, v.text};
}

// Every key, with the short values, in one statement.
void load_held(duck::Connection& c, KvHeld& held) {
  held.loaded = true;
  try {
    auto r = c.query("SELECT k, v IS NULL, CASE WHEN strlen(v) <= ? THEN v END FROM __kv", {KvHeld::kShort});
    for (size_t i = 0; i < r.rows(); ++i) {
      std::string k = r.text(i, 0);
      if (r.i64(i, 1)) held.values[k] = {true, {}};
      else if (r.is_null(i, 2)) held.long_keys.insert(std::move(k));
      else held.values[k] = {false, r.text(i, 2)};
    }
  } catch (const std::exception&) {
    held.failed = true;
    held.values.clear();
    held.long_keys.clear();
  }
}

}  // namespace

KvRead DbInner::get_kv_checked(const std::string& key) {
  KvHeld& held = kv_held;
  if (held.depth == 0 || held.written.count(key)) return read_one(*conn, key);
  if (!held.loaded) load_held(*conn, held);
  if (held.failed) return read_one(*conn, key);
  if (auto it = held.values.find(key); it != held.values.end()) return as_read(key, it->second);
  if (!held.long_keys.count(key)) return {KvRead::State::Absent, {}};
  KvRead got = read_one(*conn, key);
  if (got.present()) {
    held.long_keys.erase(key);
    held.values[key] = {false, got.text};
  }
  return got;
}

void DbInner::note_kv_write(const std::string& key) {
  if (kv_held.depth > 0) kv_held.written.insert(key);
}

void DbInner::erase_kv(const std::string& key) {
  note_kv_write(key);
  conn->query("DELETE FROM __kv WHERE k = ?", {key});
}

void DbInner::set_kv(const std::string& key, const std::string& value) {
  // Updating a key's row in place costs a fraction of the upsert (measured 1-3 ms
  // against 5-55 ms under load), which stays for a new key.
  note_kv_write(key);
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

namespace db {

HeldSettings::HeldSettings(DbInner& db) : db_(db) {
  if (db_.kv_held.depth++ == 0) db_.kv_held.clear();
}

HeldSettings::~HeldSettings() {
  // The body may have put another workspace in this one's place, which holds nothing.
  KvHeld& held = db_.kv_held;
  if (held.depth > 0 && --held.depth == 0) held.clear();
}

}  // namespace db
