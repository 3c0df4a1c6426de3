// Reading a project file as a stream, in two passes: what its tables are, then their rows in chunks.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace db {

// One element of "datasets", without its rows.
struct ProjectTableOutline {
  bool object = false;
  std::string name = "Untitled";
  kelvra::Json columns, segments;  // null when absent
  std::optional<bool> first_row_is_header;
  bool rows_ok = true;  // every row a list of texts (a table with none reads too)
  size_t width = 0;     // the longest row
};

struct ProjectOutline {
  bool object = false;
  std::optional<std::string> format;
  bool datasets = false;  // "datasets" is a list
  std::vector<ProjectTableOutline> tables;
  std::optional<kelvra::Json> settings;
};

// Both passes read the open file `fd` from its start.
// The first pass: the file as the strict reader reads it (one key once per
// object, no byte-order mark), holding nothing of the rows but their width.
// Throws "That .kvr file could not be read.".
ProjectOutline read_project_outline(int fd);

// The second pass: the rows of each table whose rows read, handed over a
// chunk at a time with the table's index. Throws the same sentence.
using ProjectRows = std::function<void(size_t table, std::vector<std::vector<std::string>>& rows)>;
void read_project_rows(int fd, const ProjectOutline& outline, const ProjectRows& take);

}  // namespace db
