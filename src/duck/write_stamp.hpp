// A connection's write stamp: what readers keep stays good while it holds still.
#pragma once
#include <duckdb.h>

#include <cstdint>
#include <functional>

namespace duck {

// Moves on after every statement or append on the connection that may have
// changed a table other than an internal "__" one, and never takes a value any
// connection of the process had before.
uint64_t write_stamp(duckdb_connection con);
// Called with the connection as it closes, for what was kept for it.
void on_disconnect(std::function<void(duckdb_connection)> f);

}  // namespace duck
