// Field definitions: the record's field list, the stored setting "fields" and
// the command that gives the grid one definition per column.
#include "fields/fields.hpp"

#include <algorithm>
#include <cstdio>

#include "db/db_inner.hpp"
#include "store/setting_aside.hpp"
#include "store/workspace_call.hpp"
#include "dispatch/command.hpp"
#include "util/json_record.hpp"

namespace db {

using kelvra::Json;

namespace {

// Keeps all definitions as one JSON text under the key "fields" and lays them over a table's real
// columns. Readers call fields(), which falls back to an empty list; a change must start from
// fields_for_change(), which throws on unreadable text, and end with save_fields().
// field_list_with joins the definitions to the open table and fills gaps with default_field. The
// refusal helpers take the key and wording as arguments, so other settings can use them too.
constexpr const char* kAutoKinds[] = {"autonumber", "created_on", "changed_on", "created_by", "changed_by"};

}  // namespace

template <class V>
void fields(V& v, FieldDef& d) {
  v.req("table", d.table);
  v.req("column", d.column);
  // A new key belongs with dflt: under req, settings stored before the key existed would no longer
  // read.
  v.dflt("label", d.label);
  v.dflt("kind", d.kind);
  v.dflt("options", d.options);
  v.dflt("colors", d.colors);
  v.dflt("depends_on", d.depends_on);
  v.dflt("options_by", d.options_by);
  v.dflt("group", d.group);
  v.dflt("order", d.order);
  v.dflt("on_form", d.on_form);
  v.dflt("required", d.required);
  v.dflt("by", d.by);
  v.dflt("mine", d.mine);
  v.dflt("core", d.core);
  v.dflt("prefix", d.prefix);
  v.dflt("pad", d.pad);
  v.dflt("names_rows", d.names_rows);
}
KELVRA_JSON_RECORD(FieldDef)

template <class V>
void fields(V& v, Fields& f) {
  v.dflt("defs", f.defs);
}
KELVRA_JSON_RECORD(Fields)

Fields read_fields_text(std::string_view text) { return kelvra::read_as<Fields>(kelvra::parse_strict(text)); }

// Names are compared exactly, case included. The pointer leads into defs, so adding or removing a
// definition can leave it dangling.
const FieldDef* Fields::find(std::string_view table, std::string_view column) const {
  for (const auto& d : defs)
    if (d.table == table && d.column == column) return &d;
  return nullptr;
}

FieldDef* Fields::find(std::string_view table, std::string_view column) {
  // Casting const away is allowed because this overload runs on a non-const object. It lets
  // declare and field_set overwrite a definition where it stands.
  return const_cast<FieldDef*>(std::as_const(*this).find(table, column));
}

bool Fields::declare(FieldDef def, const std::string& app) {
  def.by = app;
  FieldDef* stored = find(def.table, def.column);
  if (!stored) {
    defs.push_back(std::move(def));
    return true;
  }
  if (stored->mine) return false;
  // Choices the new declaration lacks are added after its own. Stored "New", "Paid" and declared
  // "Paid", "Open" give "Paid", "Open", "New". Everything else in the stored definition is
  // replaced.
  for (const auto& o : stored->options)
    if (std::find(def.options.begin(), def.options.end(), o) == def.options.end()) def.options.push_back(o);
  *stored = std::move(def);
  return true;
}

FieldDef default_field(const std::string& table, const ColumnInfo& col, size_t position) {
  FieldDef d;
  d.table = table;
  d.column = col.name;
  // Any column type other than "number" is treated as text.
  d.kind = col.type == "number" ? "number" : "text";
  d.order = static_cast<int64_t>(position);
  return d;
}

bool is_auto_kind(std::string_view kind) {
  for (const char* k : kAutoKinds)
    if (kind == k) return true;
  return false;
}

std::set<std::string> sensitive_columns_of(const std::vector<FieldDef>& defs, const std::string& table) {
  std::set<std::string> out;
  for (const auto& d : defs)
    if (d.table == table && d.kind == "sensitive") out.insert(d.column);
  return out;
}

// ---- stored setting ---------------------------------------------------------

Fields DbInner::fields() {
  // A failed read, a missing setting and bad text all look the same here: no definitions. That
  // suits showing a table but must not be the base for a save.
  auto got = get_kv_checked("fields");
  if (!got.present()) return {};
  try {
    return read_fields_text(got.text);
  } catch (const std::exception&) {
    return {};
  }
}

Fields DbInner::fields_for_change() {
  auto text = setting_for_change(*this, "fields", "field settings");
  // No setting yet is a normal start with an empty list; only a failed read is refused.
  if (!text) return {};
  try {
    return read_fields_text(*text);
  } catch (const std::exception&) {
    // This call always throws, so no return is needed after it. The next attempt finds the key
    // gone and starts a new list.
    set_aside_unreadable(*this, "fields", "field settings", *text);
  }
}

void DbInner::save_fields(const Fields& f) { save_json_kv("fields", Json(f)); }

std::vector<FieldDef> DbInner::field_list(const std::string& table) { return field_list_with(*this, fields(), table); }

std::vector<FieldDef> field_list_with(DbInner& db, const Fields& f, const std::string& table) {
  std::vector<FieldDef> out;
  for (const auto& d : db.datasets) {
    // A table that isn't open gives an empty list, and a definition whose column is gone doesn't
    // appear.
    if (d.info.name != table) continue;
    const auto& cols = d.info.columns;
    for (size_t i = 0; i < cols.size(); ++i) {
      const FieldDef* s = f.find(table, cols[i].name);
      out.push_back(s ? *s : default_field(table, cols[i], i));
    }
    break;
  }
  // Stability matters because stored and default orders can tie. With columns A, B, C and B stored
  // with order 0, the orders are 0, 0, 2 and A stays ahead of B.
  std::stable_sort(out.begin(), out.end(), [](const FieldDef& a, const FieldDef& b) { return a.order < b.order; });
  return out;
}

// ---- settings refusal (shared by the fields, locks and guarded records) ----

std::optional<std::string> setting_for_change(DbInner& db, const std::string& key, const std::string& what) {
  auto got = db.get_kv_checked(key);
  if (got.failed()) refuse_unreadable(what, got.text);
  return got.value();
}

void set_aside_unreadable(DbInner& db, const std::string& key, const std::string& what, const std::string& text) {
  // A text set aside before is never written over.
  std::string aside = key + ".unreadable";
  // With "fields.unreadable" and "fields.unreadable 2" taken, the text goes to "fields.unreadable
  // 3". A name whose read fails counts as taken as well.
  for (int n = 2; n < 100 && db.get_kv_checked(aside).state != KvRead::State::Absent; ++n)
    aside = key + ".unreadable " + std::to_string(n);
  try {
    // The copy is written before the original is erased, so a failure between the two steps still
    // leaves the original in place.
    db.set_kv(aside, text);
    db.erase_kv(key);
  } catch (const std::exception&) {
    throw kelvra::UserError(
        "This workspace's " + what + " can't be read, so nothing was changed rather than overwrite them.");
  }
  std::fprintf(stderr, "[kelvra] the stored %s could not be read; kept under %s\n", key.c_str(), aside.c_str());
  throw kelvra::UserError(
      "This workspace's " + what + " couldn't be read, so they were set aside and a new list started.");
}

void refuse_unreadable(const std::string& what, const std::string& detail) {
  throw kelvra::UserError("This workspace's " + what + " can't be read (" + detail +
                          "), so nothing was changed rather than overwrite them.");
}

namespace {

const dispatch::Register r_fields_get{{.name = "fields_get",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      return Json(with_db(c.state.db_here(), [&](DbInner& db) { return db.field_list(table); }));
    }}};

}  // namespace

}  // namespace db
