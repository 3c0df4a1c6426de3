// Creating, renaming and deleting whole tables. Every new table made from a
// header and rows passes through create_table_from.
#include <unordered_map>

#include "editing/column_names.hpp"
#include "db/db_inner.hpp"
#include "team/hooks.hpp"
#include "db/sql.hpp"
#include "store/workspace_call.hpp"
#include "fields/locks.hpp"
#include "fields/renames.hpp"
#include "relations/hooks.hpp"
#include "organise/hooks.hpp"
#include "db/drop_quietly.hpp"
#include "duck/text_rows.hpp"
#include "util/user_path.hpp"

namespace db {

using kelvra::Json;
namespace fs = std::filesystem;

namespace {

// Makes, renames and deletes tables, keeping three things in step: the DuckDB table, its entry in
// datasets and the records elsewhere that refer to it by name. create_table_from settles the
// column names, creates and fills a numbered table and hands it to adopt_table; the blank-table
// and create commands both go through it and add the audit entry themselves. Renaming changes the
// entry's name but not the DuckDB table, which goes by its number, and then calls the hooks with
// the old and new names. A locked table refuses both renaming and deletion.
std::string trimmed(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Repeated header names get the suffixes DuckDB's CSV reader gives them
// ("a", "a" → "a", "a_1"; ASCII case ignored), so a table made here is named
// as one read from the same rows as a file.
void number_repeats(std::vector<std::string>& names) {
  auto fold = [](std::string s) {
    for (char& ch : s)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
  };
  std::unordered_map<std::string, size_t> met;  // folded name → suffixes used
  for (auto& name : names) {
    // The loop runs again after each suffix because the new name may be taken too. For "a", "a",
    // "a_1" the second becomes "a_1", so the third is met already and becomes "a_1_1". The counter
    // belongs to the folded name that was hit.
    for (auto hit = met.find(fold(name)); hit != met.end(); hit = met.find(fold(name)))
      name += "_" + std::to_string(++hit->second);
    met.emplace(fold(name), 0);
  }
}

void persist_quietly(DbInner& db) {
  try {
    db.persist_meta();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] table list not saved: %s\n", e.what());
  }
}

}  // namespace

DatasetInfo DbInner::create_table_from(const std::string& name, const std::vector<std::string>& header,
    const std::vector<std::vector<std::string>>& rows) {
  // The widest row decides, so no cell is without a column: two headers over a row of three cells
  // give a third column named "Column 3". The minimum of 1 gives even empty input one column.
  size_t width = std::max<size_t>(header.size(), 1);
  for (const auto& r : rows) width = std::max(width, r.size());
  // A name from a file's keys or header reaches SQL text, which ends at U+0000.
  for (const auto& h : header) kelvra::refuse_nul(h, "A column name");
  std::vector<std::string> names(width);
  for (size_t i = 0; i < width; ++i) {
    std::string h = i < header.size() ? trimmed(header[i]) : "";
    names[i] = h.empty() ? "Column " + std::to_string(i + 1) : h;
    // The table's own columns can't be shadowed: "__rid" becomes "__rid_2".
    if (reserved_column(names[i]))
      names[i] = free_column_name(
          names[i], std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i)));
  }
  // Runs after blanks are filled in and reserved names replaced, since either step can produce a
  // name that another header already has.
  number_repeats(names);
  // The rows go in numbered as they come, with no text file to write and
  // parse again: many rows on the engine's threads, few through the
  // appender. An empty cell is stored as NULL, as the CSV reader stores it.
  const uint64_t n = ++seq;
  // The number makes the engine's name independent of what the user typed. It is used up even when
  // the creation below fails.
  const std::string tbl = "t" + std::to_string(n);
  std::string defs = "__rid BIGINT, __ord DOUBLE";
  for (const auto& c : names) defs += ", " + qident(c) + " VARCHAR";
  try {
    conn->exec("CREATE TABLE " + qident(tbl) + " (" + defs + ")");
    if (!duck::insert_numbered_rows(*conn, tbl, rows, width, 1)) duck::append_numbered_rows(*conn, tbl, rows, width, 1);
  } catch (const duck::Error& e) {
    // A failed load may leave the table created or partly filled, and no entry in datasets points
    // to it yet, so it is dropped here.
    drop_quietly(*conn, tbl);
    throw kelvra::UserError(std::string("Could not read this file: ") + e.what());
  }
  return adopt_table(*this, n, tbl, name);
}

DatasetInfo DbInner::new_blank_table() {
  std::string name = free_table_name("Untitled table");
  // Three rows of three empty texts give the user a grid to type in.
  DatasetInfo made = create_table_from(name, {"Column 1", "Column 2", "Column 3"},
      std::vector<std::vector<std::string>>(3, std::vector<std::string>(3)));
  audit_at(idx(made.id), "Created table", "Blank table");
  return made;
}

DatasetInfo DbInner::rename_table(const std::string& id, const std::string& name) {
  size_t pos = idx(id);
  const std::string old = datasets[pos].info.name;
  if (table_locked(*this, old))
    throw kelvra::UserError(
        "\u201c" + old + "\u201d is locked, so it can't be renamed. Unlock it first if you're sure.");
  std::string fresh = trimmed(name);
  if (fresh.empty()) throw kelvra::UserError("The name can't be empty.");
  datasets[pos].info.name = fresh;
  // The entry already has the new name when these hooks run, and the list is saved once after
  // them. A name that trims to the old one needs none of this.
  if (fresh != old) {
    relationships_table_renamed(*this, old, fresh);
    fields_follow_table_rename(*this, old, fresh);
    attachments_follow_table_rename(*this, old, fresh);
  }
  persist_quietly(*this);
  audit_at(pos, "Renamed table", fresh);
  return datasets[pos].info;
}

void DbInner::delete_table(const std::string& id) {
  size_t pos = datasets.size();
  // Searched by hand so that an unknown id is simply nothing to delete, not an error.
  for (size_t i = 0; i < datasets.size(); ++i)
    if (datasets[i].info.id == id) {
      pos = i;
      break;
    }
  if (pos == datasets.size()) return;
  const std::string name = datasets[pos].info.name;
  if (table_locked(*this, name))
    throw kelvra::UserError(
        "\u201c" + name + "\u201d is locked, so it can't be deleted. Unlock it first if you're sure.");
  if (datasets[pos].info.kind == "data") {
    // Must come before drop_dataset: the audit entry is addressed by position, and the position is
    // no longer this table's once the entry has gone.
    audit_at(pos, "Deleted table", name);
    relationships_table_deleted(*this, name);
  }
  forget_table_marks(*this, id);
  try {
    drop_dataset(pos);
  } catch (const duck::Error& e) {
    // The table is gone from the list either way; only saving the list failed.
    std::fprintf(stderr, "[kelvra] table list not saved: %s\n", e.what());
  }
}

namespace {

const dispatch::Register r_create_table{{.name = "create_table",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("name"), dispatch::arg<std::vector<std::string>>("columns"),
        dispatch::opt<std::vector<std::vector<std::string>>>("rows")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      std::string name = trimmed(c.args.get<std::string>("name"));
      const auto& columns = c.args.get<std::vector<std::string>>("columns");
      auto rows =
          c.args.opt<std::vector<std::vector<std::string>>>("rows").value_or(std::vector<std::vector<std::string>>{});
      if (name.empty()) throw kelvra::UserError("A table needs a name.");
      if (columns.empty()) throw kelvra::UserError("A table needs at least one column.");
      // Rows are fitted to the columns: with three columns, a row of two cells gains an empty one
      // and a row of five loses its last two. create_table_from therefore never adds columns of
      // its own for this command.
      for (auto& r : rows) r.resize(columns.size());
      return with_here(c, [&](DbInner& db) {
        // Checked in the same with_here call as the creation. The comparison is exact, so names
        // that differ only in case count as different.
        for (const auto& d : db.datasets)
          if (d.info.name == name) throw kelvra::UserError("There's already a table called \u201c" + name + "\u201d.");
        DatasetInfo made = db.create_table_from(name, columns, rows);
        db.audit_at(db.idx(made.id), "Created table", name);
        return Json(made);
      });
    }}};

const dispatch::Register r_new_blank_table{{.name = "new_blank_table",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) { return Json(db.new_blank_table()); });
    }}};

const dispatch::Register r_rename_table{{.name = "rename_table",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      const auto& name = c.args.get<std::string>("name");
      return with_here(c, [&](DbInner& db) { return Json(db.rename_table(id, name)); });
    }}};

const dispatch::Register r_delete_dataset{{.name = "delete_dataset",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      return with_here(c, [&](DbInner& db) {
        db.delete_table(id);
        // Reached only if delete_table didn't throw, so a locked table keeps its place in the tab
        // groups.
        tab_groups_forget(db, id);
        return Json(nullptr);
      });
    }}};

}  // namespace

}  // namespace db
