// Locked row keys, one row each in __row_locks, so locking an entry's rows
// writes those keys and nothing else. The rest of the lock settings stay in "locks".
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fields/locks.hpp"
#include "util/json.hpp"

namespace duck {
class Connection;
}

namespace db {

class DbInner;

using RowKey = std::pair<std::string, std::string>;  // table, key

// Every kept key by table, each list in the order its keys were locked; nothing
// when the table can't be read (a file from before it existed).
NameLists stored_row_keys(duck::Connection& c);
// Locks the keys not locked yet, after every other, in one statement; how many were new.
uint64_t add_row_keys(DbInner& db, const std::vector<RowKey>& keys);
// How many of the keys were locked and are not any more.
uint64_t remove_row_keys(DbInner& db, const std::vector<RowKey>& keys);
// Makes the kept keys exactly `rows`, in their order, in one statement.
void replace_row_keys(DbInner& db, const NameLists& rows);
bool has_row_keys(DbInner& db, const std::string& table);
// The key locked first, or nothing.
std::optional<std::string> first_row_key(DbInner& db, const std::string& table);
// Moves on whenever kept keys may have been added or removed, on any workspace of the process,
// so what was read of them can be kept while it holds still.
uint64_t row_keys_generation();
// The carried settings' "locks" record gets the kept keys (settings is the record by key).
void carry_row_keys(duck::Connection& c, kelvra::Json& settings);

}  // namespace db
