// Table bindings: the record, its storage under "bindings" and the commands
// binding_set, binding_clear and bindings_get.
#include "relations/bindings.hpp"

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::JsonError;

namespace {

template <class T>
void opt(const Json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it != j.end()) kelvra::read_value(*it, out);
}

template <class T>
void req(const Json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) throw JsonError(std::string("missing field `") + key + "`");
  kelvra::read_value(*it, out);
}

}  // namespace

void Bindings::put(const std::string& table, Bound b) {
  std::string shape = b.shape;
  tables[table] = std::move(b);
  if (shape.empty()) return;
  for (auto it = tables.begin(); it != tables.end();)
    if (it->first != table && it->second.shape == shape)
      it = tables.erase(it);
    else
      ++it;
}

void to_json(Json& j, const Bound& b) {
  j = Json::object();
  j["app"] = b.app;
  j["role"] = b.role;
  j["shape"] = b.shape;
  j["core"] = Json::object();
  for (const auto& [k, v] : b.core) j["core"][k] = v;
  j["columns"] = Json::object();
  for (const auto& [k, v] : b.columns) j["columns"][k] = v;
}

void to_json(Json& j, const Bindings& b) {
  j = Json::object();
  j["tables"] = Json::object();
  for (const auto& [k, v] : b.tables) j["tables"][k] = Json(v);
}

void read_value(const Json& j, Bound& b) {
  if (!j.is_object()) throw JsonError("invalid type: " + kelvra::describe(j) + ", expected struct Bound");
  b = Bound{};
  req(j, "app", b.app);
  req(j, "role", b.role);
  opt(j, "shape", b.shape);
  opt(j, "core", b.core);
  opt(j, "columns", b.columns);
}

void read_value(const Json& j, Bindings& b) {
  if (!j.is_object()) throw JsonError("invalid type: " + kelvra::describe(j) + ", expected struct Bindings");
  b = Bindings{};
  opt(j, "tables", b.tables);
}

Bindings read_bindings_text(std::string_view text) {
  return kelvra::read_as<Bindings>(kelvra::parse_strict(text, {"tables"}));
}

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

Bindings bindings_for_change(DbInner& db) {
  auto text = setting_for_change(db, "bindings", "table bindings");
  if (!text) return {};
  try {
    return read_bindings_text(*text);
  } catch (const std::exception& e) {
    refuse_unreadable("table bindings", e.what());
  }
}

using StrMap = std::map<std::string, std::string>;

const dispatch::Register r_binding_set{{
    .name = "binding_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("app"),
               dispatch::arg<std::string>("role"), dispatch::arg<StrMap>("columns"),
               dispatch::opt<Json>("shape"), dispatch::opt<Json>("core")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      // Absent and null both keep what the table had.
      std::optional<std::string> shape;
      std::optional<StrMap> core;
      if (auto j = c.args.opt<Json>("shape"); j && !j->is_null()) shape = kelvra::read_as<std::string>(*j);
      if (auto j = c.args.opt<Json>("core"); j && !j->is_null()) core = kelvra::read_as<StrMap>(*j);
      return with_here(c, [&](DbInner& db) {
        Bindings b = bindings_for_change(db);
        auto had = b.tables.find(table);
        Bound nb;
        nb.app = c.args.get<std::string>("app");
        nb.role = c.args.get<std::string>("role");
        nb.columns = c.args.get<StrMap>("columns");
        if (shape && !kelvra::trim_white(*shape).empty())
          nb.shape = *shape;
        else if (had != b.tables.end())
          nb.shape = had->second.shape;
        if (core)
          nb.core = *core;
        else if (had != b.tables.end())
          nb.core = had->second.core;
        b.put(table, std::move(nb));
        db.set_kv("bindings", kelvra::dump(Json(b)));
        return Json(b);
      });
    }}};

const dispatch::Register r_binding_clear{{
    .name = "binding_clear",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      return with_here(c, [&](DbInner& db) {
        Bindings b = bindings_for_change(db);
        b.tables.erase(table);
        db.set_kv("bindings", kelvra::dump(Json(b)));
        return Json(b);
      });
    }}};

const dispatch::Register r_bindings_get{{
    .name = "bindings_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto ref = c.state.db_here();
      if (ref->poisoned()) return Json(Bindings{});
      return with_db(ref, [](DbInner& db) { return Json(db.bindings()); });
    }}};

}  // namespace

}  // namespace db
