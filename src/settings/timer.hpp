// The one running timer of a workspace: its record and its __kv record.
#pragma once
#include <optional>
#include <string>

#include "util/json.hpp"

namespace db {

class DbInner;

struct Timer {
  std::string table;
  std::string key;
  std::string started_at;
  std::string label;
};

void to_json(kelvra::Json& j, const Timer& t);
// table, key and started_at must be strings; label may be left out but is never null.
void read_value(const kelvra::Json& j, Timer& t);

// The running timer: a stored record that reads and whose key is not blank.
std::optional<Timer> timer(DbInner& db);
// Writes the record, or "{}" for none; a failed write is dropped.
void save_timer(DbInner& db, const std::optional<Timer>& t);

}  // namespace db
