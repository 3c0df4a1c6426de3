#pragma once
// Field definitions as table edits need them: sensitive columns and their
// masking in the audit log, and the automatic fields filled after an edit.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace db {

class DbInner;

// Names of the columns whose definition for that table has kind "sensitive".
std::set<std::string> sensitive_columns(DbInner& db, const std::string& table_name);
// Trimmed; empty stays empty, up to 4 characters become "••••", longer ones
// "•••• " and their last 4 characters.
std::string mask_sensitive(const std::string& value);
// Fills created/changed/autonumber cells of the table after an edit. Never fails.
void auto_fill(DbInner& db, size_t pos, const std::vector<int64_t>& changed, const std::vector<int64_t>& added);

}  // namespace db
