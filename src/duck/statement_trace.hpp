// A hook that sees every statement run through Connection::query with its time.
#pragma once
#include <string>

namespace duck {

// Benchmarks set it to print where a command's time goes. Null (the default): nothing.
using StatementTrace = void (*)(const std::string& sql, double ms);
void set_statement_trace(StatementTrace trace);

}  // namespace duck
