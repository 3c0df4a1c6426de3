// Labelled, coloured sections between rows. They live in the table's
// description, placed by a number in the rows' order space.
#include <algorithm>
#include <cstdio>

#include "editing/row_missing.hpp"
#include "db/db_inner.hpp"
#include "store/workspace_call.hpp"
#include "db/sql.hpp"
#include "util/error.hpp"

namespace db {

using kelvra::Json;

namespace {

// Adds, removes, renames and recolours the sections of one table, with a command registered for
// each. A section is an entry in the table's description, so these calls read the row order from
// the database but write nothing to the rows. A change finds the table by id, alters its section
// list, records an audit entry, tries to save the description and returns it. A failed save is
// only printed, so the change stands in memory and the caller still gets an answer.
void persist_quietly(DbInner& db) {
  try {
    db.persist_meta();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[kelvra] table list not saved: %s\n", e.what());
  }
}

}  // namespace

// Turns a neighbouring row into a place in the order space, halfway to the next row on the chosen
// side. `above` counts only when `after` names a row; without one the section goes below the last
// row. A row id that isn't in the table ends in row_missing() before the list is touched.
DatasetInfo DbInner::insert_divider(const std::string& id, std::optional<int64_t> after, bool above,
    const std::string& label, const std::string& color) {
  size_t pos = idx(id);
  const std::string t = qident(datasets[pos].tbl);
  double ord = 0;
  if (!after) {
    // An empty table has no maximum, so coalesce makes it 0 and the section lands at 1.
    ord = conn->query("SELECT coalesce(max(__ord), 0) + 1 FROM " + t).f64(0, 0);
  } else {
    auto r = conn->query("SELECT __ord FROM " + t + " WHERE __rid = ?", {*after});
    if (r.rows() == 0) row_missing();
    double x = r.f64(0, 0);
    if (above) {
      auto p = conn->query("SELECT max(__ord) FROM " + t + " WHERE __ord < ?", {x});
      // With rows at 4 and 5, a section above the second gets (5 + 4) * 0.5 = 4.5. Above a first
      // row at 1 there is no neighbour, and it gets 0.5.
      ord = p.is_null(0, 0) ? x - 0.5 : (x + p.f64(0, 0)) * 0.5;
    } else {
      auto n = conn->query("SELECT min(__ord) FROM " + t + " WHERE __ord > ?", {x});
      ord = n.is_null(0, 0) ? x + 1 : (x + n.f64(0, 0)) * 0.5;
    }
  }
  Segment s;
  s.id = ++seg_seq;
  s.ord = ord;
  s.label = label;
  s.color = color;
  auto& segs = datasets[pos].info.segments;
  segs.push_back(std::move(s));
  // The list stays sorted by ord. Only rows set the midpoint, so two sections put into the same
  // gap share an ord, and the stable sort then leaves the newer one after the older.
  std::stable_sort(segs.begin(), segs.end(), [](const Segment& a, const Segment& b) { return a.ord < b.ord; });
  audit_at(pos, "Added section", label);
  persist_quietly(*this);
  return datasets[pos].info;
}

DatasetInfo DbInner::remove_divider(const std::string& id, int64_t seg) {
  size_t pos = idx(id);
  auto& segs = datasets[pos].info.segments;
  // The remaining sections keep their order, so no new sort is needed. An id that matches nothing
  // leaves the list as it was.
  segs.erase(std::remove_if(segs.begin(), segs.end(), [&](const Segment& s) { return s.id == seg; }), segs.end());
  audit_at(pos, "Removed section", "");
  persist_quietly(*this);
  return datasets[pos].info;
}

DatasetInfo DbInner::rename_divider(const std::string& id, int64_t seg, const std::string& label) {
  size_t pos = idx(id);
  for (auto& s : datasets[pos].info.segments)
    if (s.id == seg) {
      s.label = label;
      // Section ids are drawn from one counter, so the first match is enough. The ord doesn't
      // change, and the list stays sorted.
      break;
    }
  audit_at(pos, "Renamed section", label);
  persist_quietly(*this);
  return datasets[pos].info;
}

DatasetInfo DbInner::recolor_divider(const std::string& id, int64_t seg, const std::string& color) {
  size_t pos = idx(id);
  for (auto& s : datasets[pos].info.segments)
    if (s.id == seg) {
      s.color = color;
      break;
    }
  audit_at(pos, "Recolored section", color);
  persist_quietly(*this);
  return datasets[pos].info;
}

namespace {

const dispatch::Register r_insert_divider{{.name = "insert_divider",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::opt<int64_t>("afterRid"), dispatch::arg<bool>("above"),
        dispatch::arg<std::string>("label"), dispatch::arg<std::string>("color")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto id = c.args.get<std::string>("id");
      auto after = c.args.opt<int64_t>("afterRid");
      auto above = c.args.get<bool>("above");
      auto label = c.args.get<std::string>("label");
      auto color = c.args.get<std::string>("color");
      return with_here(c, [&](DbInner& db) { return Json(db.insert_divider(id, after, above, label, color)); });
    }}};

const dispatch::Register r_remove_divider{{.name = "remove_divider",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<int64_t>("segId")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto id = c.args.get<std::string>("id");
      auto seg = c.args.get<int64_t>("segId");
      return with_here(c, [&](DbInner& db) { return Json(db.remove_divider(id, seg)); });
    }}};

const dispatch::Register r_rename_divider{{.name = "rename_divider",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<int64_t>("segId"), dispatch::arg<std::string>("label")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto id = c.args.get<std::string>("id");
      auto seg = c.args.get<int64_t>("segId");
      auto label = c.args.get<std::string>("label");
      return with_here(c, [&](DbInner& db) { return Json(db.rename_divider(id, seg, label)); });
    }}};

const dispatch::Register r_recolor_divider{{.name = "recolor_divider",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("id"), dispatch::arg<int64_t>("segId"), dispatch::arg<std::string>("color")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      auto id = c.args.get<std::string>("id");
      auto seg = c.args.get<int64_t>("segId");
      auto color = c.args.get<std::string>("color");
      return with_here(c, [&](DbInner& db) { return Json(db.recolor_divider(id, seg, color)); });
    }}};

}  // namespace

}  // namespace db
