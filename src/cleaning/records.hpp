// Request and reply records of the cleaning commands, with their JSON readers and writers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/filters.hpp"
#include "editing/edit_records.hpp"
#include "util/json.hpp"

namespace db {

// The selected cells of one column.
struct ColScope {
  uint64_t col = 0;
  std::vector<int64_t> rids;
};

struct FindReq {
  std::string id;
  std::optional<uint64_t> col;
  std::string find;
  std::string replace;
  bool match_case = false;
  bool whole_cell = false;
  bool regex = false;
  std::optional<std::vector<ColScope>> scope;
};

struct TransformReq {
  std::string id;
  std::optional<uint64_t> col;
  std::string op;
  int64_t n = 0;
  int64_t count = 0;
  std::string text;
  std::string side;
  std::optional<std::vector<ColScope>> scope;
};

struct SplitReq {
  std::string id;
  uint64_t col = 0;
  std::string op;
  std::string sep;
  bool use_last = false;
};

struct ReshapeRule {
  std::string kind;
  std::string sep;
  int64_t n = 0;
  std::string case_;  // JSON key "case"
  bool trim = false;
};

struct ReshapeCol {
  std::string name;
  ReshapeRule rule;
};

struct AppendReq {
  std::vector<std::string> ids;
  std::optional<std::string> name;
};

// One planned column rewrite that a preview samples.
struct ColPlan {
  size_t col = 0;
  std::string name;
  Frag value;        // the new text
  Frag cond;         // the rows it is planned for
  std::string join;  // tables the value reads beside the row (plain SQL)
  // cond holds only where the cell is not NULL, and value is then never NULL.
  bool not_null = false;
};

struct EditPreview {
  uint64_t cells = 0;
  uint64_t rows = 0;
  std::vector<EditCell> shown;
};

struct TidyScan {
  uint64_t rows = 0;
  uint64_t blank_cells = 0;
  EditPreview trim;
  EditPreview squeeze;
  EditPreview case_;  // JSON key "case"
  uint64_t empty_rows = 0;
  std::vector<int64_t> empty;
  uint64_t dupe_rows = 0;
  std::vector<int64_t> dupes;
};

struct StepEffect {
  uint64_t cells = 0;
  uint64_t rows_gone = 0;
  std::vector<std::string> cols_added;
  std::vector<std::string> cols_removed;
  std::optional<std::string> error;
};

struct RecipeTrial {
  std::vector<StepEffect> steps;
  uint64_t cells = 0;
  uint64_t rows_gone = 0;
  std::vector<std::string> cols_added;
  std::vector<std::string> cols_removed;
  std::vector<EditCell> shown;
  std::vector<int64_t> gone;
};

// One recipe step; the column is named, and looked up when the step runs.
namespace step {
struct Trim {
  std::optional<std::string> col;
};
struct Dedupe {};
struct ClearBlanks {};
struct DropMissing {
  std::string col;
};
struct FindReplace {
  std::optional<std::string> col;
  std::string find, replace;
  bool match_case = false, whole_cell = false, regex = false;
};
struct Transform {
  std::optional<std::string> col;
  std::string mode;
  int64_t n = 0, count = 0;
  std::string text, side;
};
struct RenameColumn {
  std::string col, name;
};
struct DeleteColumn {
  std::string col;
};
struct Split {
  std::string col, mode, sep;
  bool use_last = false;
};
struct AddByRule {
  std::string col;
  std::vector<ReshapeCol> cols;
};
}  // namespace step

struct RecipeStep {
  std::variant<step::Trim, step::Dedupe, step::ClearBlanks, step::DropMissing, step::FindReplace, step::Transform,
      step::RenameColumn, step::DeleteColumn, step::Split, step::AddByRule>
      v;
};

void read_value(const kelvra::Json& j, ColScope& s);
void read_value(const kelvra::Json& j, FindReq& r);
void read_value(const kelvra::Json& j, TransformReq& r);
void read_value(const kelvra::Json& j, SplitReq& r);
void read_value(const kelvra::Json& j, ReshapeRule& r);
void read_value(const kelvra::Json& j, ReshapeCol& r);
void read_value(const kelvra::Json& j, AppendReq& r);
void read_value(const kelvra::Json& j, RecipeStep& s);

void to_json(kelvra::Json& j, const EditPreview& p);
void to_json(kelvra::Json& j, const TidyScan& t);
void to_json(kelvra::Json& j, const StepEffect& e);
void to_json(kelvra::Json& j, const RecipeTrial& t);

}  // namespace db
