// Reading one document row by its key, for posting and previews.
#pragma once
#include <map>
#include <optional>
#include <string>

namespace db {

class DbInner;

using DocumentRow = std::map<std::string, std::string>;

// The first row whose key column, as text, equals key exactly: column name →
// cell text (NULL reads as ""); none when no row has it. Throws
// kelvra::UserError for a table that isn't open or lacks the key column, and
// duck::Error for a failing query.
std::optional<DocumentRow> document_row(
    DbInner& db, const std::string& table, const std::string& key_column, const std::string& key);

}  // namespace db
