// Saved views: named sets of grid settings per table, kept under "views".
#include <iostream>

#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "queries/view_audit.hpp"
#include "dispatch/command.hpp"
#include "util/unicode.hpp"
#include "queries/page_types.hpp"
#include "util/ascii.hpp"

namespace db {

using kelvra::Json;

namespace {

// Keeps the saved views of all tables as one JSON value under "views" and serves the commands that
// save, list and forget them. A change reads the whole list, edits it in memory, sets aside any
// stored text that could not be read, writes the whole list back and adds an audit line. The
// commands answer with the views of the table and scope concerned.
struct Stored {
  Views views;
  std::optional<std::string> unreadable;  // the stored text that could not be read
};

// An absent value gives an empty list and nothing in unreadable; text that fails to parse gives an
// empty list plus that text, so a writer can tell the two apart.
Stored read_stored(DbInner& db) {
  Stored s;
  KvRead kv = db.get_kv_checked("views");
  if (!kv.present()) return s;
  try {
    read_value(kelvra::parse_strict(kv.text), s.views);
  } catch (const std::exception&) {
    // Reading may have filled some views before it threw; they are dropped so that no partial list
    // is used.
    s.views = Views{};
    s.unreadable = kv.text;
  }
  return s;
}

// Before a save replaces a value nobody can read, keep that value aside.
void keep_unreadable(DbInner& db, const Stored& s) {
  if (!s.unreadable) return;
  // The counter keeps keys apart when two are made with the same timestamp.
  std::string key = "views_unreadable/" + DbInner::now_ts() + "/" + std::to_string(++TMP_SEQ);
  if (db.try_set_kv(key, *s.unreadable))
    std::cerr << "[kelvra] the saved views could not be read; kept them under " << key << std::endl;
}

// Table and scope must match exactly, the name without regard to ASCII case: "Open" and "OPEN" are
// one view, "É" and "é" are two.
bool same_view(const SavedView& v, const std::string& table, const std::string& scope, const std::string& name) {
  return v.table == table && v.scope == scope && kelvra::ascii_ieq(v.name, name);
}

Json views_of(const Views& all, const std::string& table, const std::string& scope) {
  Json out = Json::array();
  for (const auto& v : all.views)
    if (v.table == table && v.scope == scope) out.push_back(Json(v));
  return out;
}

}  // namespace

// Unreadable text looks like an empty list here, so code that goes on to write should start from
// read_stored instead.
Views DbInner::views() { return read_stored(*this).views; }

// Overwrites the stored value outright; keep_unreadable has to run before it.
void DbInner::save_views(const Views& v) { save_json_kv("views", Json(v)); }

namespace {

const dispatch::Register r_view_save{{.name = "view_save",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<SavedView>("view")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      SavedView view = c.args.get<SavedView>("view");
      // Trimmed before the check, so a name of blanks is refused and the stored name has no outer
      // spaces.
      view.name = kelvra::trim_ws(view.name);
      if (view.name.empty()) throw kelvra::UserError("Give the view a name first.");
      return with_here(c, [&](DbInner& db) -> Json {
        Stored s = read_stored(db);
        bool replaced = false;
        for (auto& v : s.views.views)
          if (same_view(v, view.table, view.scope, view.name)) {
            // Replacing in place keeps the view's position in the list and takes over the new
            // spelling of its name.
            v = view;
            replaced = true;
            break;
          }
        if (!replaced) s.views.views.push_back(view);
        // Must come before the save, which overwrites the only copy of the unreadable text.
        keep_unreadable(db, s);
        db.save_views(s.views);
        audit_view_change(db, view.table, "Saved a view", view.name);
        return views_of(s.views, view.table, view.scope);
      });
    }}};

const dispatch::Register r_views_get{{.name = "views_get",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::opt<std::string>("scope")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      std::string scope = c.args.get_or<std::string>("scope", "");
      return with_here(c, [&](DbInner& db) -> Json { return views_of(db.views(), table, scope); });
    }}};

const dispatch::Register r_view_forget{{.name = "view_forget",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::arg<std::string>("name"),
        dispatch::opt<std::string>("scope")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      const auto& name = c.args.get<std::string>("name");
      std::string scope = c.args.get_or<std::string>("scope", "");
      return with_here(c, [&](DbInner& db) -> Json {
        Stored s = read_stored(db);
        // Removes every match; a name that matches nothing leaves the list as it was, and the save
        // and audit line still follow.
        std::erase_if(s.views.views, [&](const SavedView& v) { return same_view(v, table, scope, name); });
        keep_unreadable(db, s);
        db.save_views(s.views);
        audit_view_change(db, table, "Forgot a view", name);
        return views_of(s.views, table, scope);
      });
    }}};

}  // namespace

}  // namespace db
