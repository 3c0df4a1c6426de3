// Tab groups: the stored list, its colours, moving and gathering tables, and the eight commands.
#include "organise/tab_groups.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "organise/hooks.hpp"
#include "store/setting_aside.hpp"
#include "store/workspace_call.hpp"
#include "util/error.hpp"
#include "util/guarded.hpp"
#include "util/json_record.hpp"
#include "util/unicode.hpp"

namespace db {

using kelvra::Json;

namespace {

// Stores all tab groups of a workspace as one JSON value, so an edit reads the whole list, alters
// it in memory and writes it all back. Most commands go through change, which loads, edits and
// saves inside one with_here call; a body that throws leaves its edit unsaved. Gathering loads and
// saves by itself, because it writes only when a band received tables. Moving and gathering both
// keep a table in at most one band, and groups without a colour are given one when the list is
// loaded for display or change.
constexpr const char* kKey = "tab_groups";
constexpr const char* kWhat = "tab groups";

void erase_all(std::vector<std::string>& v, const std::string& x) { std::erase(v, x); }

bool contains(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Gives every group without a colour the next free one; true when any was given.
bool fill_colors(TabGroups& g) {
  bool filled = false;
  for (auto& grp : g.groups) {
    if (grp.color) continue;
    // The colour is set in the list itself, so the next round sees it as used. Beside one group in
    // "#3b6ef5", two groups without a colour get "#10b981" and then "#8b5cf6".
    grp.color = next_band_color(g.groups);
    filled = true;
  }
  return filled;
}

}  // namespace

// The strings are the key names in the stored JSON; renaming one changes how lists already saved
// are read.
template <class V>
void fields(V& v, TabGroup& g) {
  v.req("id", g.id);
  v.req("name", g.name);
  v.opt("tables", g.tables);
  v.opt("collapsed", g.collapsed);
  v.opt("app", g.app);
  v.opt("seeded", g.seeded);
  v.opt("color", g.color);
}
KELVRA_JSON_RECORD(TabGroup)

template <class V>
void fields(V& v, TabGroups& g) {
  v.dflt("groups", g.groups);
}
KELVRA_JSON_RECORD(TabGroups)

TabGroups read_tab_groups_text(const std::string& text) {
  return kelvra::read_as<TabGroups>(kelvra::parse_strict(text));
}

std::string next_band_color(const std::vector<TabGroup>& groups) {
  std::set<std::string> used;
  for (const auto& g : groups)
    if (g.color) used.insert(*g.color);
  // Palette order decides. A colour from outside the palette lands in the used set but blocks none
  // of these.
  for (const char* c : kBandPalette)
    if (!used.count(c)) return c;
  // Reached only when all eight colours are taken, so from here colours repeat: 10 groups give
  // index 2, "#8b5cf6". The 8 must match the palette's length.
  return kBandPalette[groups.size() % 8];
}

std::string new_group_id() {
  static std::atomic<uint64_t> last{0};
  auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A clock set before 1970 gives a negative count, which would turn into a huge number as
  // unsigned; 0 lets the counter below take over.
  uint64_t now = ns < 0 ? 0 : static_cast<uint64_t>(ns);
  // Two groups made within one clock tick still get different ids.
  uint64_t prev = last.load();
  uint64_t next;
  // When another thread stores its id first, the failed exchange loads that value into prev, and
  // next is worked out again from it.
  do {
    // With prev at 1000, a clock reading of 1000 or of 900 gives 1001, so ids keep rising even if
    // the clock is set back.
    next = now > prev ? now : prev + 1;
  } while (!last.compare_exchange_weak(prev, next));
  return "grp" + std::to_string(next);
}

// The pointer goes into the groups vector, so adding or removing a group can leave it dangling.
// With equal ids the first group wins.
TabGroup* TabGroups::find(const std::string& id) {
  for (auto& g : groups)
    if (g.id == id) return &g;
  return nullptr;
}

void TabGroups::move_table(
    const std::string& table, const std::optional<std::string>& group, std::optional<uint64_t> at) {
  // The table leaves the target band too before the position is used, so `at` counts places in the
  // list without it. In [a, b, c], moving a to 2 gives [b, c] and then [b, c, a].
  for (auto& g : groups) erase_all(g.tables, table);
  if (!group) return;
  TabGroup* g = find(*group);
  // By now the table is already out of its old band, so an unknown id would leave it ungrouped.
  // The tab_group_move command checks the group before calling.
  if (!g) return;
  // A position equal to the size is valid and means the end; beyond it, insert would be undefined,
  // so the table is appended.
  if (at && *at <= g->tables.size()) g->tables.insert(g->tables.begin() + static_cast<std::ptrdiff_t>(*at), table);
  else g->tables.push_back(table);
}

std::optional<std::string> TabGroups::gather(const std::string& new_id, const std::string& app, const std::string& name,
    const std::vector<std::string>& tables, bool make) {
  // Tables of all bands count, not just the app's, so gathering never pulls a table out of a band
  // where it already sits.
  std::set<std::string> placed;
  for (const auto& g : groups) placed.insert(g.tables.begin(), g.tables.end());
  for (auto& g : groups) {
    if (!g.app || *g.app != app) continue;
    std::vector<std::string> taken;
    for (const auto& t : tables) {
      // A table once gathered here and then moved out by hand stays out. With seeded [a, b] and a,
      // b and c given, only c can be taken.
      if (contains(g.seeded, t)) continue;
      // insert fails for a table already in some band, and also for the second of two equal
      // entries in the given list.
      if (!placed.insert(t).second) continue;
      taken.push_back(t);
    }
    // Ends the search even when nothing was taken: the app has its band, so no second one is made.
    if (taken.empty()) return std::nullopt;
    g.seeded.insert(g.seeded.end(), taken.begin(), taken.end());
    g.tables.insert(g.tables.end(), taken.begin(), taken.end());
    return g.id;
  }
  if (!make) return std::nullopt;
  std::vector<std::string> taken;
  for (const auto& t : tables)
    if (placed.insert(t).second) taken.push_back(t);
  // A band is never made empty; with no free table the list stays as it was.
  if (taken.empty()) return std::nullopt;
  TabGroup g;
  g.id = new_id;
  g.name = name;
  g.tables = taken;
  // Starts equal to the tables, then only grows: moving or forgetting a table takes it out of
  // tables but not out of seeded.
  g.seeded = taken;
  g.collapsed = true;
  g.app = app;
  // Worked out before the group joins the list, so it counts only the other groups.
  g.color = next_band_color(groups);
  groups.push_back(std::move(g));
  return new_id;
}

std::optional<TabGroups> tab_groups_read(DbInner& db) {
  auto got = db.get_kv_checked(kKey);
  // A failed read must stay distinct from a missing key: the missing key is a valid empty list
  // that may be saved, while a failed read could hide stored groups.
  if (got.failed()) return std::nullopt;
  if (!got.present()) return TabGroups{};
  try {
    return read_tab_groups_text(got.text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TabGroups tab_groups(DbInner& db) {
  auto got = tab_groups_read(db);
  if (!got) return {};
  if (fill_colors(*got)) {
    try {
      save_tab_groups(db, *got);
    } catch (const std::exception&) {
      // Reading still answers; the colours are filled again next time.
    }
  }
  return *got;
}

TabGroups tab_groups_for_change(DbInner& db) {
  auto text = setting_for_change(db, kKey, kWhat);
  TabGroups g;
  if (text) {
    try {
      g = read_tab_groups_text(*text);
    } catch (const std::exception&) {
      // The list is still empty here, because the failed read threw before anything was assigned.
      set_aside_unreadable(db, kKey, kWhat, *text);
    }
  }
  // Saved before the caller's own change, so the new colours remain even if that change then
  // throws.
  if (fill_colors(g)) save_tab_groups(db, g);
  return g;
}

void save_tab_groups(DbInner& db, const TabGroups& g) { db.set_kv(kKey, kelvra::dump(Json(g))); }

void tab_groups_forget(DbInner& db, const std::string& dsid) {
  // A list that can't be read is left as it is rather than replaced.
  auto got = tab_groups_read(db);
  if (!got) return;
  fill_colors(*got);
  // Only tables is cleaned; the id stays in seeded.
  for (auto& g : got->groups) erase_all(g.tables, dsid);
  // The save is best effort: a failure is swallowed, and the caller isn't told.
  try {
    save_tab_groups(db, *got);
  } catch (const std::exception&) {
  }
}

namespace {

// The reference is good only until a group is added or removed.
TabGroup& existing(TabGroups& g, const std::string& id) {
  TabGroup* grp = g.find(id);
  if (!grp) throw kelvra::UserError("No such group.");
  return *grp;
}

// Runs a change of the calling window's list and writes it back.
template <class F>
Json change(dispatch::Call& c, F&& body) {
  return with_here(c, [&](DbInner& db) {
    TabGroups g = tab_groups_for_change(db);
    // When the body throws, the save below is skipped and the error goes to the caller.
    Json out = body(g);
    save_tab_groups(db, g);
    return out;
  });
}

const dispatch::Register r_get{{.name = "tab_groups_get",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      try {
        return with_here(c, [&](DbInner& db) { return Json(tab_groups(db)); });
      } catch (const kelvra::UserError& e) {
        // Only a poisoned database is answered with an empty list; other user errors are passed
        // on.
        if (std::string(e.what()) == kelvra::kPoisoned) return Json(TabGroups{});
        throw;
      }
    }}};

const dispatch::Register r_create{{.name = "tab_group_create",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      std::string name = kelvra::trim_ws(c.args.get<std::string>("name"));
      // A blank name gets a default here, while renaming to a blank name is refused.
      if (name.empty()) name = "Group";
      return change(c, [&](TabGroups& g) {
        TabGroup grp;
        grp.id = new_group_id();
        grp.name = name;
        grp.color = next_band_color(g.groups);
        g.groups.push_back(grp);
        return Json(grp.id);
      });
    }}};

const dispatch::Register r_rename{{.name = "tab_group_rename",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<std::string>("name")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      std::string name = kelvra::trim_ws(c.args.get<std::string>("name"));
      return change(c, [&](TabGroups& g) {
        if (name.empty()) throw kelvra::UserError("A group needs a name.");
        existing(g, id).name = name;
        return Json(nullptr);
      });
    }}};

const dispatch::Register r_color{{.name = "tab_group_color",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::opt<std::string>("color")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      std::string color = kelvra::trim_ws(c.args.get_or<std::string>("color", ""));
      return change(c, [&](TabGroups& g) {
        auto& grp = existing(g, id);
        // The group doesn't stay without a colour: the next load for display or change gives it
        // the next free one.
        if (color.empty()) grp.color.reset();
        else grp.color = color;
        return Json(nullptr);
      });
    }}};

const dispatch::Register r_collapse{{.name = "tab_group_collapse",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<bool>("collapsed")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      bool collapsed = c.args.get<bool>("collapsed");
      return change(c, [&](TabGroups& g) {
        existing(g, id).collapsed = collapsed;
        return Json(nullptr);
      });
    }}};

const dispatch::Register r_delete{{.name = "tab_group_delete",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& id = c.args.get<std::string>("id");
      return change(c, [&](TabGroups& g) {
        // The tables themselves aren't touched, they just belong to no band. An unknown id is no
        // error. The seeded list goes with the group, so a later gather may take the same tables
        // again.
        std::erase_if(g.groups, [&](const TabGroup& x) { return x.id == id; });
        return Json(nullptr);
      });
    }}};

const dispatch::Register r_move{{.name = "tab_group_move",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("table"), dispatch::opt<std::string>("group"), dispatch::opt<uint64_t>("at")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const auto& table = c.args.get<std::string>("table");
      auto group = c.args.opt<std::string>("group");
      auto at = c.args.opt<uint64_t>("at");
      return change(c, [&](TabGroups& g) {
        // Must come before move_table, which takes the table out of its band before it looks for
        // the new one.
        if (group) existing(g, *group);
        g.move_table(table, group, at);
        return Json(nullptr);
      });
    }}};

const dispatch::Register r_gather{{.name = "tab_group_gather",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("app"), dispatch::arg<std::string>("name"),
        dispatch::arg<std::vector<std::string>>("tables"), dispatch::arg<bool>("make")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      std::string app = kelvra::trim_ws(c.args.get<std::string>("app"));
      std::string name = kelvra::trim_ws(c.args.get<std::string>("name"));
      if (app.empty() || name.empty()) throw kelvra::UserError("A band needs a plugin and a name.");
      const auto& tables = c.args.get<std::vector<std::string>>("tables");
      bool make = c.args.get<bool>("make");
      return with_here(c, [&](DbInner& db) -> Json {
        // An unreadable list is no list to gather into: nothing changes.
        auto g = tab_groups_read(db);
        if (!g) return nullptr;
        // An id is drawn on each call and used only if a band is made.
        auto got = g->gather(new_group_id(), app, name, tables, make);
        if (!got) return nullptr;
        // Reached only when tables were placed, so a gather that finds nothing new doesn't write.
        save_tab_groups(db, *g);
        return *got;
      });
    }}};

}  // namespace

}  // namespace db
