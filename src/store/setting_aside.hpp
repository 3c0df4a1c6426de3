// Setting aside a stored setting whose text does not read, so changes can start a new one.
#pragma once
#include <string>

namespace db {

class DbInner;

// Keeps the text under "{key}.unreadable" (never over an earlier one) and
// takes the key away, so the next change starts a new record; throws the
// sentence that says so, or the refusal when it can't be set aside.
[[noreturn]] void set_aside_unreadable(
    DbInner& db, const std::string& key, const std::string& what, const std::string& text);

}  // namespace db
