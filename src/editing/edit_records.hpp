// Records of table editing that cross the command boundary or the audit log.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/audit_change.hpp"
#include "util/json.hpp"

namespace db {

// One audit entry as the page receives it.
struct AuditEntry {
  int64_t seq = 0;
  std::string uid;
  std::string ts;
  std::string actor;
  std::string account;
  std::vector<CellChange> changes;
  int64_t changed_total = 0;
  std::string dsid;
  std::string table;
  std::string action;
  std::string detail;
  std::optional<int64_t> rid;
  std::optional<int64_t> col;
  bool recoverable = false;
};

// One cell to write; also read from the array [rid, col, value].
struct CellEdit {
  int64_t rid = 0;
  uint64_t col = 0;
  std::string value;
};

// A proposed change shown in a preview.
struct EditCell {
  int64_t rid = 0;
  uint64_t col = 0;
  std::string before;
  std::string after;
};

struct SetCellsReq {
  std::string id;
  std::vector<CellEdit> edits;
};

struct UpdateReq {
  std::string id;
  int64_t rid = 0;
  uint64_t col = 0;
  std::string value;
};

struct FillReq {
  std::string id;
  std::vector<int64_t> rids;
  std::vector<std::pair<uint64_t, std::string>> cols;  // [position, text]
};

// Rows to add (also the rows to paste), each filling from start_col rightwards.
struct AppendRowsReq {
  std::string id;
  std::vector<std::vector<std::string>> rows;
  uint64_t start_col = 0;
};

struct MoveRowsReq {
  std::string id;
  std::vector<int64_t> rids;      // in the order they are to stand
  std::optional<int64_t> before;  // none: to the end
};

struct PasteBlockReq {
  std::string id;
  std::vector<std::vector<std::string>> rows;
  uint64_t at_row = 0;
  uint64_t start_col = 0;
  bool skip_empty = false;
  bool snapshot = true;
};

void read_value(const kelvra::Json& j, AppendRowsReq& r);
void read_value(const kelvra::Json& j, MoveRowsReq& r);
void read_value(const kelvra::Json& j, PasteBlockReq& r);
void to_json(kelvra::Json& j, const CellChange& c);
void read_value(const kelvra::Json& j, CellChange& c);
void to_json(kelvra::Json& j, const AuditEntry& e);
void to_json(kelvra::Json& j, const CellEdit& e);
void read_value(const kelvra::Json& j, CellEdit& e);
void to_json(kelvra::Json& j, const EditCell& e);
void read_value(const kelvra::Json& j, EditCell& e);
void read_value(const kelvra::Json& j, SetCellsReq& r);
void read_value(const kelvra::Json& j, UpdateReq& r);
void read_value(const kelvra::Json& j, FillReq& r);

}  // namespace db
