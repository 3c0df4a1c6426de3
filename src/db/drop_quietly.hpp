// Dropping a table of our own while cleaning up after a failure, which must not hide that failure.
#pragma once
#include <string>

namespace duck {
class Connection;
}

namespace db {

void drop_quietly(duck::Connection& c, const std::string& tbl) noexcept;

}  // namespace db
