// A workspace for the cleaning commands, with helpers for requests and undo depth.
#pragma once
#include <string>
#include <vector>

#include "db/sql.hpp"
#include "support/edit_fixture.hpp"

namespace clean_test {

using edit_test::Json;
using Strings = std::vector<std::string>;

class Clean : public edit_test::Workspace {
 protected:
  size_t undo_depth(const std::string& id) {
    auto d = db();
    return d->datasets[d->idx(id)].undo.size();
  }
  Json find(const std::string& id, const Json& extra) {
    Json r = {{"id", id}};
    for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
    return {{"req", r}};
  }
  // Column texts with NULL shown as "<null>".
  Strings raw(const std::string& id, const std::string& col) {
    auto r = sql("SELECT coalesce(\"" + col + "\", '<null>') FROM " + tbl(id) + " ORDER BY __ord");
    Strings out;
    for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  }
  // Column texts, the name quoted as the engine needs.
  Strings texts(const std::string& id, const std::string& col) {
    auto r = sql("SELECT coalesce(" + db::qident(col) + ", '') FROM " + tbl(id) + " ORDER BY __ord");
    Strings out;
    for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  }
  Strings names(const Json& info) {
    Strings out;
    for (const auto& c : info["columns"]) out.push_back(c["name"].get<std::string>());
    return out;
  }
};

}  // namespace clean_test
