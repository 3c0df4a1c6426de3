// Links between tables: setting and removing them, the labelled choices of a
// link cell and the labels of link values.
#include <algorithm>
#include <set>

#include "db/db_inner.hpp"
#include "db/sql.hpp"
#include "dispatch/command.hpp"
#include "relations/relations_impl.hpp"
#include "store/workspace_call.hpp"
#include "util/unicode.hpp"
#include "util/white_space.hpp"

namespace db {

using kelvra::Json;
using kelvra::UserError;

namespace {

// White space alone counts as nothing entered, both for the names in a link and for the keys
// offered as choices.
bool blank(const std::string& s) { return kelvra::trim_white(s).empty(); }

// Columns are read as text on both sides of a link, so an integer 12 in one table matches the text
// '12' in another.
std::string cast(const std::string& col) { return "CAST(" + qident(col) + " AS VARCHAR)"; }

// Checks only that the four names are filled in; whether the tables and columns exist is found out
// when the link is used. The definitions with the change applied are returned.
const dispatch::Register r_link_set{{.name = "link_set",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<Link>("link")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& link = c.args.get<Link>("link");
      if (blank(link.from_table) || blank(link.from_column)) throw UserError("Pick the column that holds the link.");
      if (blank(link.to_table) || blank(link.to_column)) throw UserError("Pick the table and column to link to.");
      return with_here(c, [&](DbInner& db) {
        // Read through relationships_for_change and not relationships, because the result is
        // saved: the plain reader gives an empty set for text it can't read, and saving that would
        // wipe the stored definitions.
        Relationships rel = relationships_for_change(db);
        // A column holds at most one link, so setting a link again replaces the earlier one,
        // whatever table that pointed to.
        std::erase_if(rel.links,
            [&](const Link& l) { return l.from_table == link.from_table && l.from_column == link.from_column; });
        rel.links.push_back(link);
        save_relationships(db, rel);
        return Json(rel);
      });
    }}};

const dispatch::Register r_link_remove{{.name = "link_remove",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("fromTable"), dispatch::arg<std::string>("fromColumn")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& t = c.args.get<std::string>("fromTable");
      const auto& col = c.args.get<std::string>("fromColumn");
      return with_here(c, [&](DbInner& db) {
        Relationships rel = relationships_for_change(db);
        std::erase_if(rel.links, [&](const Link& l) { return l.from_table == t && l.from_column == col; });
        // Lookups that went through this link go with it, since apply_lookup can't find a target
        // without one. Only definitions are dropped: the filled columns and their values stay in
        // the table.
        std::erase_if(rel.lookups, [&](const Lookup& k) { return k.table == t && k.via == col; });
        save_relationships(db, rel);
        return Json(rel);
      });
    }}};

// Gives the distinct keys of the linked table with a label each, narrowed by the typed text. A
// column without a working link gives an empty list, while a link whose table or columns are
// missing throws, so the user learns why there is nothing to pick.
Json link_choices(DbInner& db, const std::string& from_table, const std::string& from_column, const std::string& query,
    std::optional<int64_t> limit, const std::optional<std::vector<std::string>>& hide) {
  Json out = Json::array();
  Relationships rel = relationships(db);
  const Link* l = link_of(rel, from_table, from_column);
  if (!l) return out;
  Dataset* to = find_table(db, l->to_table);
  if (!to) throw UserError(q(l->to_table) + " isn't open in this workspace.");
  std::string label = label_column(*l);
  if (!has_column(*to, l->to_column) || !has_column(*to, label))
    throw UserError("The link into " + q(l->to_table) + " points at a column that's gone.");
  std::vector<std::string> conds;
  std::string qt = kelvra::trimmed(query);
  if (!qt.empty()) {
    std::string pat = like_literal(qt);
    // The brackets matter: the parts are joined with AND later, and a bare OR would let rows
    // matching the label slip past the hide condition.
    conds.push_back("(" + cast(label) + " ILIKE " + pat + " ESCAPE '\\' OR " + cast(l->to_column) + " ILIKE " + pat +
                    " ESCAPE '\\')");
  }
  // `hide` is a column and a value; rows holding that value are left out, ignoring case and outer
  // spaces, so {"Status", " Done "} drops "DONE". COALESCE keeps rows with a null there, which a
  // bare <> would lose. Another length or an unknown column means no hiding.
  if (hide && hide->size() == 2 && has_column(*to, (*hide)[0]))
    conds.push_back("lower(trim(COALESCE(" + cast((*hide)[0]) + ", ''))) <> " +
                    sql_str(kelvra::lower_text(kelvra::trimmed((*hide)[1]))));
  std::string where;
  for (const auto& s : conds) where += (where.empty() ? "WHERE " : " AND ") + s;
  // No limit gives 50, 0 becomes 1 and 9000 becomes 500.
  int64_t n = std::clamp<int64_t>(limit.value_or(50), 1, 500);
  // Grouping by key offers a repeated key once, with the smallest of its labels. Ordering by label
  // and then key keeps equal labels in a steady order.
  auto r =
      db.conn->query("SELECT " + cast(l->to_column) + " AS key, MIN(" + cast(label) + ") AS label\n         FROM " +
                     qident(to->tbl) + " " + where + "\n         GROUP BY 1 ORDER BY 2, 1 LIMIT " + std::to_string(n));
  for (size_t i = 0; i < r.rows(); ++i) {
    std::string key = r.opt_text(i, 0).value_or("");
    if (blank(key)) continue;
    out.push_back(Json{{"key", key}, {"label", r.opt_text(i, 1).value_or("")}});
  }
  return out;
}

const dispatch::Register r_link_choices{{.name = "link_choices",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("fromTable"), dispatch::arg<std::string>("fromColumn"),
        dispatch::arg<std::string>("query"), dispatch::opt<int64_t>("limit"),
        dispatch::opt<std::vector<std::string>>("hide")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return with_here(c, [&](DbInner& db) {
        return link_choices(db, c.args.get<std::string>("fromTable"), c.args.get<std::string>("fromColumn"),
            c.args.get<std::string>("query"), c.args.opt<int64_t>("limit"),
            c.args.opt<std::vector<std::string>>("hide"));
      });
    }}};

// Turns link values into labels for display, so trouble with the link gives an empty object and
// not an error. Values that match no row are absent from the answer.
const dispatch::Register r_link_resolve{{.name = "link_resolve",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("fromTable"), dispatch::arg<std::string>("fromColumn"),
        dispatch::arg<std::vector<std::string>>("values")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& values = c.args.get<std::vector<std::string>>("values");
      Json out = Json::object();
      if (values.empty()) return out;
      return with_here(c, [&](DbInner& db) -> Json {
        Relationships rel = relationships(db);
        const Link* l = link_of(rel, c.args.get<std::string>("fromTable"), c.args.get<std::string>("fromColumn"));
        if (!l) return out;
        Dataset* to = find_table(db, l->to_table);
        if (!to) return out;
        std::string label = label_column(*l);
        if (!has_column(*to, l->to_column) || !has_column(*to, label)) return out;
        std::set<std::string> seen;
        std::string list;
        for (const auto& v : values) {
          std::string t = kelvra::trimmed(v);
          // Blank and repeated values are dropped after trimming: "7", " 7 " and "" leave just '7'
          // in the list.
          if (t.empty() || !seen.insert(t).second) continue;
          list += (list.empty() ? "" : ", ") + sql_str(t);
        }
        // With only blank values the query would end in IN (), which isn't valid SQL.
        if (list.empty()) return out;
        auto r = db.conn->query("SELECT " + cast(l->to_column) + ", " + cast(label) + " FROM " + qident(to->tbl) +
                                " WHERE " + cast(l->to_column) + " IN (" + list + ")");
        for (size_t i = 0; i < r.rows(); ++i)
          if (!r.is_null(i, 0)) out[r.text(i, 0)] = r.opt_text(i, 1).value_or("");
        return out;
      });
    }}};

}  // namespace

}  // namespace db
