// What one remote version changed, table by table and row by row, against its parent or this workspace.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.hpp"
#include "versions/hooks.hpp"
#include "compare/histdiff.hpp"

namespace kelvra {
class AppState;
}

namespace db {

class DbInner;

struct TableDetail {
  std::string name;
  histdiff::TableDiff diff;
};

struct HistoryDetail {
  std::vector<TableDetail> tables;
  uint64_t unchanged = 0;
};

void to_json(kelvra::Json& j, const TableDetail& t);
void to_json(kelvra::Json& j, const HistoryDetail& d);

// against exactly "here" compares the version with the calling window's
// workspace; anything else with parent (or with nothing). Throws
// kelvra::UserError with the sentence.
HistoryDetail history_detail(kelvra::AppState& state, const std::optional<std::string>& place,
    const std::string& commit, const std::optional<std::string>& parent, const std::string& against,
    const std::optional<uint64_t>& limit);

// (version, file name) each; the contents in request order, read over four
// lanes. The first error in request order is thrown, even past a read skipped
// because a lane failed; "Reading the tables stopped part-way." only if none did.
std::vector<std::optional<std::string>> read_tables(
    sync::SyncBackend& backend, const std::vector<std::pair<std::string, std::string>>& requests);

// Display name → shared CSV text of every data table, in list order (a later
// table of the same name wins); a table whose text cannot be made is left out.
std::map<std::string, std::string> csv_texts_of_data_tables(DbInner& db);

}  // namespace db
