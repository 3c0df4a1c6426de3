// Table bindings: the record's field lists, its storage under "bindings" and the commands
// binding_set, binding_clear and bindings_get.
#include "relations/bindings.hpp"

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "store/setting_aside.hpp"
#include "store/workspace_call.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;

// A table holds one binding, so an existing entry for it is replaced whole. Another table with the
// same shape loses its entire entry, app, role and columns included: with A and B both on shape
// "x", putting A again with "x" leaves only A.
void Bindings::put(const std::string& table, Bound b) {
  // Copied first, because the move in the next statement takes the string out of b.
  std::string shape = b.shape;
  tables[table] = std::move(b);
  // An empty shape claims nothing, so tables without a shape can stand side by side.
  if (shape.empty()) return;
  for (auto it = tables.begin(); it != tables.end();)
    if (it->first != table && it->second.shape == shape) it = tables.erase(it);
    else ++it;
}

template <class V>
void fields(V& v, Bound& b) {
  v.req("app", b.app);
  v.req("role", b.role);
  v.dflt("shape", b.shape);
  v.dflt("core", b.core);
  v.dflt("columns", b.columns);
}
KELVRA_JSON_RECORD(Bound)

template <class V>
void fields(V& v, Bindings& b) {
  v.dflt("tables", b.tables);
}
KELVRA_JSON_RECORD(Bindings)

Bindings read_bindings_text(std::string_view text) {
  return kelvra::read_as<Bindings>(kelvra::parse_strict(text, {"tables"}));
}

// For reading only: an absent record and an unreadable one both come back empty, and the stored
// text stays as it is. Code that writes back must start from bindings_for_change instead.
Bindings DbInner::bindings() {
  auto got = get_kv_checked("bindings");
  if (!got.present()) return {};
  try {
    return read_bindings_text(got.text);
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

// The caller saves the result over the record, so unreadable text must not pass for an empty one,
// or the next save would wipe it. The handler has no return of its own, so set_aside_unreadable
// has to leave by throwing.
Bindings bindings_for_change(DbInner& db) {
  auto text = setting_for_change(db, "bindings", "table bindings");
  if (!text) return {};
  try {
    return read_bindings_text(*text);
  } catch (const std::exception&) {
    set_aside_unreadable(db, "bindings", "table bindings", *text);
  }
}

using StrMap = std::map<std::string, std::string>;

const dispatch::Register r_binding_set{{.name = "binding_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("app"),
        dispatch::arg<std::string>("role"), dispatch::arg<StrMap>("columns"), dispatch::opt<Json>("shape"),
        dispatch::opt<Json>("core")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      // Absent and null both keep what the table had.
      std::optional<std::string> shape;
      std::optional<StrMap> core;
      // Both are converted before with_here, so a value of the wrong type throws before the record
      // is touched.
      if (auto j = c.args.opt<Json>("shape"); j && !j->is_null()) shape = kelvra::read_as<std::string>(*j);
      if (auto j = c.args.opt<Json>("core"); j && !j->is_null()) core = kelvra::read_as<StrMap>(*j);
      return with_here(c, [&](DbInner& db) {
        Bindings b = bindings_for_change(db);
        // This iterator points into b, so the old shape and core are taken from it before put
        // replaces the entry.
        auto had = b.tables.find(table);
        Bound nb;
        nb.app = c.args.get<std::string>("app");
        nb.role = c.args.get<std::string>("role");
        nb.columns = c.args.get<StrMap>("columns");
        // A blank shape also keeps the old one, so this command can't clear a shape.
        if (shape && !kelvra::trim_white(*shape).empty()) nb.shape = *shape;
        else if (had != b.tables.end()) nb.shape = had->second.shape;
        // Unlike the shape, an empty map counts as given and clears the core.
        if (core) nb.core = *core;
        else if (had != b.tables.end()) nb.core = had->second.core;
        b.put(table, std::move(nb));
        db.set_kv("bindings", kelvra::dump(Json(b)));
        return Json(b);
      });
    }}};

const dispatch::Register r_binding_clear{{.name = "binding_clear",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      return with_here(c, [&](DbInner& db) {
        Bindings b = bindings_for_change(db);
        // Clearing a table without a binding changes nothing, but the record is still written.
        b.tables.erase(table);
        db.set_kv("bindings", kelvra::dump(Json(b)));
        return Json(b);
      });
    }}};

const dispatch::Register r_bindings_get{{.name = "bindings_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto ref = c.state.db_here();
      // A poisoned database answers with no bindings and is not opened through with_db.
      if (ref->poisoned()) return Json(Bindings{});
      return with_db(ref, [](DbInner& db) { return Json(db.bindings()); });
    }}};

}  // namespace

}  // namespace db
