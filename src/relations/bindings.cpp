// Reading the relationship settings as far as row locks and field ownership
// need them: the identifying column of a table and the table bindings.
#include "db/db_inner.hpp"
#include "relations/bindings.hpp"

namespace db {

using kelvra::Json;

namespace {

std::optional<Json> read_json(DbInner& db, const std::string& key) {
  auto got = db.get_kv_checked(key);
  if (!got.present()) return std::nullopt;
  try {
    return kelvra::parse_strict(got.text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> DbInner::identifying_column(const std::string& table) {
  const Dataset* ds = nullptr;
  for (const auto& d : datasets)
    if (d.info.name == table) {
      ds = &d;
      break;
    }
  if (!ds || ds->info.columns.empty()) return std::nullopt;
  auto has = [&](const std::string& c) {
    for (const auto& col : ds->info.columns)
      if (col.name == c) return true;
    return false;
  };
  if (auto rel = read_json(*this, "relationships"); rel && rel->is_object()) {
    auto links = rel->find("links");
    if (links != rel->end() && links->is_array())
      for (const auto& l : *links) {
        if (!l.is_object()) continue;
        auto to_t = l.find("to_table"), to_c = l.find("to_column"), broken = l.find("broken");
        if (to_t == l.end() || !to_t->is_string() || *to_t != table) continue;
        if (broken != l.end() && broken->is_boolean() && broken->get<bool>()) continue;
        if (to_c != l.end() && to_c->is_string() && has(to_c->get<std::string>())) return to_c->get<std::string>();
        break;
      }
  }
  return ds->info.columns.front().name;
}

Bindings DbInner::bindings() {
  Bindings out;
  auto j = read_json(*this, "bindings");
  if (!j || !j->is_object()) return out;
  auto t = j->find("tables");
  if (t == j->end() || !t->is_object()) return out;
  for (auto it = t->begin(); it != t->end(); ++it) {
    Bound b;
    if (it->is_object())
      if (auto a = it->find("app"); a != it->end() && a->is_string()) b.app = a->get<std::string>();
    out.tables[it.key()] = b;
  }
  return out;
}

}  // namespace db
