// The general ledger as a CSV file, written natively so a big ledger never crosses to the page.
#pragma once
#include <string>
#include <vector>

#include "ledger/reports.hpp"

namespace db {

// The file's bytes: a byte-order mark, a header, one CR LF ended row per
// ledger line with its account and running balance; text cells that a
// spreadsheet would run as formulas start with "'".
std::string general_ledger_csv(const std::vector<LedgerAccount>& accounts);

}  // namespace db
