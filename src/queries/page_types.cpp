// Field lists of the grid's read records and saved views.
#include "queries/page_types.hpp"

#include "util/json_record.hpp"

namespace db {

// Pairs JSON keys with struct members, one fields template per record, and leaves it to the macro
// after each to supply the conversion functions the header declares. The visitor call chosen for a
// key (req, dflt or omit) sets how that field is treated. Saved views are kept as this JSON,
// nested records included, so a renamed key no longer matches text that is already stored.
template <class V>
void fields(V& v, Cond& c) {
  v.req("column", c.column);
  v.req("op", c.op);
  v.dflt("value", c.value);
}
KELVRA_JSON_RECORD(Cond)

template <class V>
void fields(V& v, GroupSum& s) {
  v.req("column", s.column);
  v.req("op", s.op);
}
KELVRA_JSON_RECORD(GroupSum)

template <class V>
void fields(V& v, GroupBy& g) {
  v.req("column", g.column);
  v.dflt("by", g.by);
  v.dflt("order", g.order);
  v.dflt("folded", g.folded);
  v.dflt("sums", g.sums);
}
KELVRA_JSON_RECORD(GroupBy)

template <class V>
void fields(V& v, Page& p) {
  v.req("rids", p.rids);
  v.req("rows", p.rows);
  v.req("segs", p.segs);
  v.req("status", p.status);
  v.req("tints", p.tints);
  v.req("nums", p.nums);
  v.req("diffs", p.diffs);
}
// Pages only go out, so they get a writer and no reader; the header likewise declares to_json for
// them without read_value.
KELVRA_JSON_WRITER(Page)

template <class V>
void fields(V& v, ColStats& s) {
  v.req("col", s.col);
  v.req("sum", s.sum);
  v.req("avg", s.avg);
  v.req("min", s.min);
  v.req("max", s.max);
  v.req("numbers", s.numbers);
  v.req("filled", s.filled);
}
KELVRA_JSON_WRITER(ColStats)

template <class V>
void fields(V& v, ViewLayout& l) {
  v.dflt("order", l.order);
  v.dflt("hidden", l.hidden);
  v.dflt("frozen", l.frozen);
}
KELVRA_JSON_RECORD(ViewLayout)

template <class V>
void fields(V& v, ViewDisplay& d) {
  v.dflt("mode", d.mode);
  v.dflt("stack", d.stack);
  v.dflt("fields", d.fields);
  v.dflt("date", d.date);
}
KELVRA_JSON_RECORD(ViewDisplay)

template <class V>
void fields(V& v, SavedView& s) {
  v.req("table", s.table);
  v.req("name", s.name);
  v.dflt("conds", s.conds);
  v.dflt("sort_column", s.sort_column);
  v.dflt("sort_dir", s.sort_dir);
  v.dflt("show_retired", s.show_retired);
  v.dflt("scope", s.scope);
  // The three std::optional members go through omit, unlike the plain ones above.
  v.omit("group", s.group);
  v.omit("layout", s.layout);
  v.omit("display", s.display);
}
KELVRA_JSON_RECORD(SavedView)

template <class V>
void fields(V& v, Views& s) {
  v.dflt("views", s.views);
}
KELVRA_JSON_RECORD(Views)

}  // namespace db
