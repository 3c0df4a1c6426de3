// A connection's write stamp: what readers keep stays good while it holds still.
#pragma once
#include <duckdb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace duck {

// Moves on after every statement or append on the connection that may have
// changed a table other than an internal "__" one, and never takes a value any
// connection of the process had before.
uint64_t write_stamp(duckdb_connection con);
// A table's write clock: takes the stamp of every statement or append on any
// connection of its database that names the table (as the target or as a source:
// a spare move only costs a reader a second read), and starts at a value no stamp
// had before. Shared, so every copy of a table's description reads it as it is now.
using TableClock = std::shared_ptr<const std::atomic<uint64_t>>;
TableClock table_clock(duckdb_connection con, const std::string& table);
// Called with the connection as it closes, for what was kept for it.
void on_disconnect(std::function<void(duckdb_connection)> f);

}  // namespace duck
