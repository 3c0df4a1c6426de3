// What a new-record form reads before it is drawn, answered in one call: the table's fields, the lines'
// fields, the relationships and the drawn key.
#include <exception>
#include <optional>
#include <string>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "fields/fields.hpp"
#include "store/workspace_call.hpp"

namespace db {

namespace {

using kelvra::Json;

// The relationships and the key are the answers of the commands that read them alone, so the form gets the
// same either way.
Json answer_of(const char* name, dispatch::Call& c, dispatch::Args args) {
  dispatch::Call part{c.window, c.state, c.app, std::move(args)};
  return dispatch::table().at(name).body(part);
}

dispatch::Args table_arg(const std::string& table) {
  dispatch::Args a;
  a.set("table", table);
  return a;
}

const dispatch::Register r_new_record_reads{{.name = "new_record_reads",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::opt<std::string>("items"),
        dispatch::opt<std::string>("column"), dispatch::opt<std::string>("format"),
        dispatch::opt<std::string>("prefix"), dispatch::opt<std::string>("today"), dispatch::opt<std::string>("first")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& a = c.args;
      const auto& table = a.get<std::string>("table");
      Json out = Json::object();
      auto items = a.opt<std::string>("items");
      // The stored definitions are read and parsed once for both tables.
      with_db(c.state.db_here(), [&](DbInner& db) {
        Fields f = db.fields();
        out["fields"] = Json(field_list_with(db, f, table));
        out["items_fields"] = items ? Json(field_list_with(db, f, *items)) : Json(nullptr);
      });
      out["relationships"] = answer_of("relationships_get", c, {});
      out["key"] = nullptr;
      if (auto column = a.opt<std::string>("column")) {
        dispatch::Args k = table_arg(table);
        k.set("column", *column);
        for (const char* o : {"format", "prefix", "today", "first"})
          if (auto v = a.opt<std::string>(o)) k.set(o, *v);
        // A key that can't be drawn is left to the form, which draws it again and says why.
        try {
          out["key"] = answer_of("next_key", c, std::move(k));
        } catch (const std::exception&) {
        }
      }
      return out;
    }}};

}  // namespace

}  // namespace db
