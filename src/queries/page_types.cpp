// JSON writers and strict readers for the grid's read records and saved views.
#include "queries/page_types.hpp"

#include <cmath>

namespace db {

using kelvra::Json;
using kelvra::RecordReader;

namespace {

template <class T>
Json opt_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// A present key must hold its type: null is refused unless the field is optional.
template <class T>
void present(const RecordReader& r, const char* key, T& out) {
  using kelvra::read_value;
  if (r.has(key)) read_value(r.json().at(key), out);
}

Json opt_num(const std::optional<double>& v) { return v && std::isfinite(*v) ? Json(*v) : Json(nullptr); }

template <class T>
Json list_json(const std::vector<T>& xs) {
  Json a = Json::array();
  for (const auto& x : xs) a.push_back(Json(x));
  return a;
}

template <class T>
Json opt_list_json(const std::vector<std::optional<T>>& xs) {
  Json a = Json::array();
  for (const auto& x : xs) a.push_back(opt_json(x));
  return a;
}

}  // namespace

void to_json(Json& j, const Cond& c) {
  j = Json::object();
  j["column"] = c.column;
  j["op"] = c.op;
  j["value"] = c.value;
}

void read_value(const Json& j, Cond& c) {
  RecordReader r(j, "Cond");
  r.req("column", c.column);
  r.req("op", c.op);
  present(r, "value", c.value);
}

void to_json(Json& j, const GroupSum& s) {
  j = Json::object();
  j["column"] = s.column;
  j["op"] = s.op;
}

void read_value(const Json& j, GroupSum& s) {
  RecordReader r(j, "GroupSum");
  r.req("column", s.column);
  r.req("op", s.op);
}

void to_json(Json& j, const GroupBy& g) {
  j = Json::object();
  j["column"] = g.column;
  j["by"] = g.by;
  j["order"] = list_json(g.order);
  j["folded"] = list_json(g.folded);
  j["sums"] = list_json(g.sums);
}

void read_value(const Json& j, GroupBy& g) {
  RecordReader r(j, "GroupBy");
  r.req("column", g.column);
  present(r, "by", g.by);
  present(r, "order", g.order);
  present(r, "folded", g.folded);
  present(r, "sums", g.sums);
}

void to_json(Json& j, const Page& p) {
  j = Json::object();
  j["rids"] = list_json(p.rids);
  Json rows = Json::array();
  for (const auto& r : p.rows) rows.push_back(list_json(r));
  j["rows"] = std::move(rows);
  j["segs"] = opt_list_json(p.segs);
  j["status"] = opt_list_json(p.status);
  j["tints"] = opt_list_json(p.tints);
  j["nums"] = opt_list_json(p.nums);
  j["diffs"] = opt_list_json(p.diffs);
}

void to_json(Json& j, const ColStats& s) {
  j = Json::object();
  j["col"] = s.col;
  j["sum"] = opt_num(s.sum);
  j["avg"] = opt_num(s.avg);
  j["min"] = opt_num(s.min);
  j["max"] = opt_num(s.max);
  j["numbers"] = s.numbers;
  j["filled"] = s.filled;
}

void to_json(Json& j, const ViewLayout& l) {
  j = Json::object();
  j["order"] = list_json(l.order);
  j["hidden"] = list_json(l.hidden);
  j["frozen"] = l.frozen;
}

void read_value(const Json& j, ViewLayout& l) {
  RecordReader r(j, "ViewLayout");
  present(r, "order", l.order);
  present(r, "hidden", l.hidden);
  present(r, "frozen", l.frozen);
}

void to_json(Json& j, const ViewDisplay& d) {
  j = Json::object();
  j["mode"] = d.mode;
  j["stack"] = d.stack;
  j["fields"] = list_json(d.fields);
  j["date"] = d.date;
}

void read_value(const Json& j, ViewDisplay& d) {
  RecordReader r(j, "ViewDisplay");
  present(r, "mode", d.mode);
  present(r, "stack", d.stack);
  present(r, "fields", d.fields);
  present(r, "date", d.date);
}

void to_json(Json& j, const SavedView& v) {
  j = Json::object();
  j["table"] = v.table;
  j["name"] = v.name;
  j["conds"] = list_json(v.conds);
  j["sort_column"] = v.sort_column;
  j["sort_dir"] = v.sort_dir;
  j["show_retired"] = v.show_retired;
  j["scope"] = v.scope;
  if (v.group) j["group"] = Json(*v.group);
  if (v.layout) j["layout"] = Json(*v.layout);
  if (v.display) j["display"] = Json(*v.display);
}

void read_value(const Json& j, SavedView& v) {
  RecordReader r(j, "SavedView");
  r.req("table", v.table);
  r.req("name", v.name);
  present(r, "conds", v.conds);
  present(r, "sort_column", v.sort_column);
  present(r, "sort_dir", v.sort_dir);
  present(r, "show_retired", v.show_retired);
  present(r, "scope", v.scope);
  present(r, "group", v.group);
  present(r, "layout", v.layout);
  present(r, "display", v.display);
}

void to_json(Json& j, const Views& v) {
  j = Json::object();
  j["views"] = list_json(v.views);
}

void read_value(const Json& j, Views& v) {
  RecordReader r(j, "Views");
  present(r, "views", v.views);
}

}  // namespace db
