// Tab groups carried over to a rebuilt table list's new ids, matched by table name.
#include "versions/carry_names.hpp"

#include "db/db_inner.hpp"

namespace db {

using kelvra::Json;

// A missing "groups" key passes, as does a group whose "tables" or "seeded" is missing or null.
// What passes here can go to map_groups, whose get<std::string>() throws on a list item that is
// not a text.
bool tab_groups_shape(const Json& j) {
  if (!j.is_object()) return false;
  auto g = j.find("groups");
  if (g == j.end()) return true;
  if (!g->is_array()) return false;
  for (const Json& grp : *g) {
    if (!grp.is_object() || !grp.contains("id") || !grp["id"].is_string() || !grp.contains("name") ||
        !grp["name"].is_string())
      return false;
    for (const char* k : {"tables", "seeded"}) {
      auto l = grp.find(k);
      if (l == grp.end() || l->is_null()) continue;
      if (!l->is_array()) return false;
      for (const Json& x : *l)
        if (!x.is_string()) return false;
    }
  }
  return true;
}

Json map_groups(Json groups, const std::function<std::optional<std::string>(const std::string&)>& map) {
  auto g = groups.find("groups");
  if (g == groups.end()) return groups;
  // Order within each list is kept, and a list whose ids all map to nothing stays as an empty
  // array; the group itself is never removed.
  for (Json& grp : *g)
    for (const char* k : {"tables", "seeded"}) {
      auto l = grp.find(k);
      if (l == grp.end() || !l->is_array()) continue;
      Json out = Json::array();
      for (const Json& x : *l)
        if (auto m = map(x.get<std::string>())) out.push_back(*m);
      *l = std::move(out);
    }
  return groups;
}

void carry_groups_by_name(DbInner& db, const std::map<std::string, std::string>& old_names) {
  // An id still in use is kept before any name is looked up. Otherwise the old name leads to the
  // first dataset now bearing it: if "t1" was "Orders" and "Orders" is now "t9", "t1" becomes
  // "t9". An id with no old name, or whose name is gone, gives nothing and map_groups drops it.
  auto map_id = [&](const std::string& id) -> std::optional<std::string> {
    for (const auto& d : db.datasets)
      if (d.info.id == id) return id;
    auto n = old_names.find(id);
    if (n == old_names.end()) return std::nullopt;
    for (const auto& d : db.datasets)
      if (d.info.name == n->second) return d.info.id;
    return std::nullopt;
  };
  auto stored = db.get_kv("tab_groups");
  if (!stored) return;
  Json j;
  try {
    j = kelvra::parse_strict(*stored);
  } catch (const std::exception&) {
    return;  // never written over text that doesn't read
  }
  if (!tab_groups_shape(j)) return;
  Json mapped = map_groups(j, map_id);
  // Written only when some id changed or was dropped, so an unaffected workspace gets no write.
  if (mapped != j) db.set_kv("tab_groups", kelvra::dump(mapped));
}

}  // namespace db
