// Bank statements before they reach a table: the statement table's roles, parsed lines, and the CSV and OFX readers.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace db {

// Which table holds statement lines and which column plays each role; sent whole with every command.
struct BankSpec {
  std::string table, key, fitid, posted_on, description, memo, amount, account, state;
  std::string matched_to, key_first;
};
void read_value(const kelvra::Json& j, BankSpec& s);

// The columns of a CSV statement the user picked, counted from 0.
struct CsvMap {
  uint64_t date = 0, description = 0;
  std::optional<uint64_t> amount, paid_in, paid_out, memo;
  uint64_t skip = 0;
  bool day_first = false;
};
void read_value(const kelvra::Json& j, CsvMap& m);

// One statement line as the bank wrote it: every field text, the amount never turned into a number here.
struct BankTxn {
  std::string fitid, posted_on, amount, description, memo, kind;
};
void to_json(kelvra::Json& j, const BankTxn& t);

struct Statement {
  std::string account, account_type, currency;
  std::vector<BankTxn> transactions;
};
void to_json(kelvra::Json& j, const Statement& s);

// CSV rows as the page split them; a sentence when no line comes out.
std::vector<BankTxn> parse_bank_csv(const std::vector<std::vector<std::string>>& rows, const CsvMap& map);
// The date of a CSV cell as YYYY-MM-DD, or "" when it doesn't read.
std::string csv_date(std::string_view cell, bool day_first);

// An OFX or QFX text (SGML 1.x or XML 2.x); a sentence when it holds no
// transaction, or transactions of more than one account.
Statement parse_ofx(std::string_view text);
// Most transaction blocks a statement file may hold: far past any bank's year, well short of what holding
// them all would cost.
inline constexpr size_t kMaxStatementLines = 1'000'000;
// What the import dialog shows of a file: its header, the first `page` transactions, how many there are in all,
// and the last one. Holds no more than that, however many blocks the file has.
struct OfxPreview {
  Statement statement;
  size_t count = 0;
  std::optional<BankTxn> last;
};
void to_json(kelvra::Json& j, const OfxPreview& p);
OfxPreview preview_ofx(std::string_view text, size_t page);
inline constexpr size_t kPreviewPage = 50;
// The first value of <tag> (any letter case) in the text, trimmed, its
// character references decoded; "" when the tag is absent.
std::string ofx_value(std::string_view text, std::string_view tag);
// YYYY-MM-DD from the first eight digits of a DTPOSTED value, or "".
std::string ofx_date(std::string_view value);

// A statement file's text: a regular file of at most 64 MiB, read once, as
// UTF-8 or else Windows-1252. Throws the user's sentence.
std::string read_statement_file(const std::filesystem::path& path);

}  // namespace db
