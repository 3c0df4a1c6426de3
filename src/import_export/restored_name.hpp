// The name a table brought back from a file takes when the workspace already has one so named.
#pragma once

#include <string>

namespace db {

class DbInner;

// `wanted` itself when no table of the workspace has that name (in any case),
// else "wanted (restored)", then "wanted (restored 2)", … — the first one free.
std::string free_restored_name(const DbInner& db, const std::string& wanted);

}  // namespace db
