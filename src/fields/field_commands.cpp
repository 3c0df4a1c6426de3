// The field commands: add a typed field with its column, store, retype and
// forget definitions, and the declarations of business apps. Each command
// locks the workspace once; the nested steps work on the locked database.
#include <algorithm>

#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "dispatch/command.hpp"
#include "util/white_space.hpp"
#include "fields/fields.hpp"
#include "relations/bindings.hpp"
#include "util/ascii.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Stores a definition; an existing one keeps its owner markers and row-key choice.
std::vector<FieldDef> field_set(DbInner& db, FieldDef def) {
  // Must be fields_for_change and not fields(): the latter turns unreadable settings into an empty
  // list, and saving that would wipe every definition.
  Fields f = db.fields_for_change();
  // For a stored definition the markers in the incoming one are ignored, so sending mine = true
  // doesn't turn an app's field into the user's own.
  if (FieldDef* stored = f.find(def.table, def.column)) {
    def.by = stored->by;
    def.mine = stored->mine;
    def.core = stored->core;
    def.names_rows = stored->names_rows;
    *stored = def;
  } else {
    // A new definition keeps the by, mine and core it came with, which field_add relies on to set
    // mine, but it never starts out as the row key.
    def.names_rows = false;
    f.defs.push_back(def);
  }
  db.save_fields(f);
  // The reply is read back from the store and covers every column of the table, not just the one
  // changed.
  return db.field_list(def.table);
}

// Checks everything it can before add_column, because the column is created first and its
// definition stored second. A refusal at any of these checks leaves the table as it was.
std::vector<FieldDef> field_add(DbInner& db, const std::string& table, const std::string& label,
    const std::string& kind, const std::optional<std::vector<std::string>>& options) {
  const Dataset* ds = nullptr;
  for (const auto& d : db.datasets)
    if (d.info.name == table) {
      ds = &d;
      break;
    }
  if (!ds) throw UserError("“" + table + "” isn't open in this workspace.");
  for (const auto& c : ds->info.columns)
    if (kelvra::ascii_ieq(c.name, label)) throw UserError("There's already a field called “" + label + "”.");
  // Refuse over unreadable settings before the column is added, not after.
  (void)db.fields_for_change();
  // Taken before the column is added, the count is the index of the new last column. With three
  // columns pos is 3, and info.columns[3] is then the one just made.
  const size_t pos = ds->info.columns.size();
  DatasetInfo info = db.add_column(ds->info.id, pos, label);
  FieldDef def;
  def.table = table;
  // The column may have been given a free name (a reserved label is renamed).
  def.column = pos < info.columns.size() ? info.columns[pos].name : label;
  def.kind = kelvra::trimmed(kind);
  // A kind that is empty or only blanks falls back to plain text.
  if (def.kind.empty()) def.kind = "text";
  def.options = options.value_or(std::vector<std::string>{});
  def.order = static_cast<int64_t>(pos);
  // This marker is what later lets field_retype change the column even in a table that a plugin
  // uses.
  def.mine = true;
  return field_set(db, std::move(def));
}

// Replaces a column's definition if the user may change it. A definition marked mine always
// passes; one with an owner in by or core is refused; anything else, including a column with no
// definition yet, passes only if no app is bound to the table.
std::vector<FieldDef> field_retype(DbInner& db, const FieldDef& def) {
  {
    // The definition must point at a column that exists now, since field_set itself would store
    // one for any name.
    const Dataset* ds = nullptr;
    for (const auto& d : db.datasets)
      if (d.info.name == def.table) ds = &d;
    if (!ds) throw UserError("“" + def.table + "” isn't open in this workspace.");
    bool found = false;
    for (const auto& c : ds->info.columns) found = found || c.name == def.column;
    if (!found) throw UserError("“" + def.table + "” has no column called “" + def.column + "”.");
  }
  Fields f = db.fields_for_change();
  const FieldDef* stored = f.find(def.table, def.column);
  bool allowed = stored && stored->mine;
  if (!allowed && stored) {
    std::string by = kelvra::trimmed(stored->by);
    // A definition with core set but no by has no app to name, so the message speaks of "the
    // plugins".
    if (!by.empty() || !kelvra::trim_white(stored->core).empty())
      throw UserError("“" + def.column + "” belongs to " + (by.empty() ? "the plugins" : by) +
                      " — its screens rely on it, so it can't be changed from here.");
  }
  // Reached by columns without a definition and by definitions without an owner. In a bound table
  // these count as the app's, since nothing marks them as added by the user.
  if (!allowed) {
    auto b = db.bindings();
    if (auto it = b.tables.find(def.table); it != b.tables.end()) {
      std::string app = kelvra::trimmed(it->second.app);
      throw UserError("“" + def.table + "” is a table " + (app.empty() ? "a plugin" : app) +
                      " uses. Only columns you added yourself can be changed here.");
    }
  }
  // Saving comes first because auto_backfill looks the definition up in the stored settings and
  // refuses when it finds none of an automatic kind. The reply can be taken before the backfill,
  // which changes cells and not definitions.
  auto reply = field_set(db, def);
  if (is_auto_kind(def.kind)) db.auto_backfill(def.table, def.column);
  return reply;
}

// Drops only definitions, never columns or their values; a column that loses its definition is
// shown with default_field again. Fields the user owns and those with core set stay.
std::vector<std::string> plugin_forget_fields(DbInner& db, const std::string& app_arg) {
  const std::string app = kelvra::trimmed(app_arg);
  // An empty name would otherwise match every definition that has no owner in by.
  if (app.empty()) return {};
  Fields f = db.fields_for_change();
  std::vector<std::string> removed;
  std::vector<FieldDef> kept;
  for (auto& d : f.defs) {
    // The entry is moved only on the keeping branch, so its names are still there to build the
    // "column on table" text.
    if (d.by == app && !d.mine && d.core.empty()) removed.push_back(d.column + " on " + d.table);
    else kept.push_back(std::move(d));
  }
  // With nothing to remove, neither the settings nor the audit is touched. The moved-from list in
  // f is simply dropped.
  if (removed.empty()) return {};
  f.defs = std::move(kept);
  db.save_fields(f);
  // The dataset id is empty because the removed fields may lie in several tables. The detail reads
  // like "app · 1 field" or "app · 3 fields".
  db.audit_full("", "(plugins)", "Removed a plugin",
      app + " · " + std::to_string(removed.size()) + " field" + (removed.size() == 1 ? "" : "s"), std::nullopt,
      std::nullopt, std::nullopt);
  return removed;
}

constexpr unsigned kInject = dispatch::kWindow | dispatch::kState;

const dispatch::Register r_field_set{{.name = "field_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<FieldDef>("def")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& def = c.args.get<FieldDef>("def");
      return Json(with_db(c.state.db_here(), [&](DbInner& db) { return field_set(db, def); }));
    }}};

const dispatch::Register r_field_add{{.name = "field_add",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("label"),
        dispatch::arg<std::string>("kind"), dispatch::opt<std::vector<std::string>>("options")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      // Trimming comes before the check, so a label of blanks is refused and the column name
      // carries no outer spaces. The kind is trimmed later, in field_add.
      const std::string label = kelvra::trimmed(a.get<std::string>("label"));
      if (label.empty()) throw UserError("Give the field a name first.");
      return Json(with_db(c.state.db_here(), [&](DbInner& db) {
        return field_add(db, a.get<std::string>("table"), label, a.get<std::string>("kind"),
            a.opt<std::vector<std::string>>("options"));
      }));
    }}};

const dispatch::Register r_field_forget{{.name = "field_forget",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("column")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      const auto& column = c.args.get<std::string>("column");
      return Json(with_db(c.state.db_here(), [&](DbInner& db) {
        Fields f = db.fields_for_change();
        // Removes every definition of the pair, while find would only reach the first. If none
        // matches, the list is saved unchanged, and a column that still exists comes back in the
        // reply with its default definition.
        std::erase_if(f.defs, [&](const FieldDef& d) { return d.table == table && d.column == column; });
        db.save_fields(f);
        return db.field_list(table);
      }));
    }}};

const dispatch::Register r_field_declare{{.name = "field_declare",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<FieldDef>("def"), dispatch::arg<std::string>("by")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& def = c.args.get<FieldDef>("def");
      const std::string by = kelvra::trimmed(c.args.get<std::string>("by"));
      return Json(with_db(c.state.db_here(), [&](DbInner& db) {
        Fields f = db.fields_for_change();
        // declare overwrites whatever owner the definition carried with this trimmed name. Its
        // result isn't needed: when the user's own definition wins, the same list is saved again.
        f.declare(def, by);
        db.save_fields(f);
        return db.field_list(def.table);
      }));
    }}};

const dispatch::Register r_field_retype{{.name = "field_retype",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<FieldDef>("def")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& def = c.args.get<FieldDef>("def");
      return Json(with_db(c.state.db_here(), [&](DbInner& db) { return field_retype(db, def); }));
    }}};

const dispatch::Register r_plugin_forget_fields{{.name = "plugin_forget_fields",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("app")},
    .inject = kInject,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& app = c.args.get<std::string>("app");
      // Replies with texts such as "Status on Orders", not with definitions like the other
      // commands here.
      return Json(with_db(c.state.db_here(), [&](DbInner& db) { return plugin_forget_fields(db, app); }));
    }}};

}  // namespace

}  // namespace db
