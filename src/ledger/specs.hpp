// The journal's and the chart's roles as the page names them with every call, entry states, and entry-row accessors.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace db {

class DbInner;
struct Dataset;

struct LedgerSpec {
  std::string entries, entry_key, entry_state, entry_amended, entry_date, entry_memo, entry_source;
  std::string lines, line_entry, line_account, debit, credit;
};
void read_value(const kelvra::Json& j, LedgerSpec& s);

struct ChartSpec {
  std::string accounts, account_key, account_name, account_type, account_parent;
};
void read_value(const kelvra::Json& j, ChartSpec& s);

inline constexpr const char* kDraft = "Draft";
inline constexpr const char* kPosted = "Posted";
inline constexpr const char* kReversed = "Reversed";

// States compare ASCII lower-cased and untrimmed.
bool state_is(std::string_view state, std::string_view lower);
// "posted" or "reversed": the entry is in the books.
bool in_books(std::string_view state);
// The SQL test of the same over a quoted column expression.
std::string in_books_sql(const std::string& col);

// The open table of that display name; throws "“{}” isn't open in this workspace.".
const Dataset& ledger_table(const DbInner& db, const std::string& name);
// Its position in the table list, or none.
std::optional<size_t> table_pos(const DbInner& db, const std::string& name);
// Its id, or "" when no open table has that name.
std::string table_id(const DbInner& db, const std::string& name);

// The column's text in the entry's row ("" for NULL); throws duck::Error
// (or a sentence) when no row carries the key or the query fails.
std::string entry_field(DbInner& db, const LedgerSpec& spec, const std::string& key, const std::string& column);
// The entry's state, none when no row carries the key.
std::optional<std::string> entry_state(DbInner& db, const LedgerSpec& spec, const std::string& key);
// Overwrites the column in every row carrying the key: no undo, audit or lock
// check; callers write the audit entry. The bare form leaves rollups to the caller.
void set_entry_field_bare(
    DbInner& db, const LedgerSpec& spec, const std::string& key, const std::string& column, const std::string& value);
void set_entry_field(
    DbInner& db, const LedgerSpec& spec, const std::string& key, const std::string& column, const std::string& value);

}  // namespace db
