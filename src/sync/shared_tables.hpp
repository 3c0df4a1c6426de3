// Kept columns of shared tables: their local values read before a shared pull and written back after it.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

namespace db {

class DbInner;

struct KeptColumn {
  std::string table;
  std::string column;
  std::map<std::string, std::string> values;  // the row's first cell → the kept cell
};

// Entries "Table.Column" naming an open table and one of its columns; others
// are skipped. Never fails.
std::vector<KeptColumn> read_kept(DbInner& db, const std::vector<std::string>& entries);
// Writes the kept values back through the one-cell edit, into the tables
// named in `pulled` only (a table the pull left alone keeps its cells).
// Throws the edit's refusal.
void restore_kept(DbInner& db, const std::vector<KeptColumn>& kept, const std::set<std::string>& pulled);

}  // namespace db
