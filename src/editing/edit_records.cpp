// Field lists of the editing records and requests; a cell edit and a fill's columns also read from arrays.
#include "editing/edit_records.hpp"

#include "util/json_record.hpp"

namespace db {

using kelvra::Json;
using kelvra::JsonError;

// Names the JSON keys of each editing record once, in a fields template that takes the visitor v,
// so readers and writers share one list. The macro line after a template picks the direction: the
// RECORD form goes with both a reader and a writer in the header, the READER and WRITER forms with
// one of them. CellEdit and FillReq have readers written by hand, because parts of them come as
// arrays without keys.
template <class V>
void fields(V& v, CellChange& c) {
  v.req("rid", c.rid);
  v.req("col", c.col);
  v.req("before", c.before);
  v.req("after", c.after);
}
KELVRA_JSON_RECORD(CellChange)

template <class V>
void fields(V& v, AuditEntry& e) {
  v.req("seq", e.seq);
  v.req("uid", e.uid);
  v.req("ts", e.ts);
  v.req("actor", e.actor);
  v.req("account", e.account);
  v.req("changes", e.changes);
  v.req("changed_total", e.changed_total);
  v.req("dsid", e.dsid);
  v.req("table", e.table);
  v.req("action", e.action);
  v.req("detail", e.detail);
  v.req("rid", e.rid);
  v.req("col", e.col);
  v.req("recoverable", e.recoverable);
}
KELVRA_JSON_WRITER(AuditEntry)

template <class V>
void fields(V& v, CellEdit& e) {
  v.req("rid", e.rid);
  v.req("col", e.col);
  v.req("value", e.value);
}
KELVRA_JSON_WRITER(CellEdit)

// The page sends edits as [rid, col, value]; the object form is what the writer gives.
void read_value(const Json& j, CellEdit& e) {
  if (j.is_array()) {
    // The length is settled before any element is indexed, so a short or long array is refused
    // whole. [7, 2, "x"] gives rid 7, col 2 and value "x".
    if (j.size() != 3)
      throw JsonError("invalid length " + std::to_string(j.size()) + ", expected 3 elements in CellEdit");
    // kelvra::read_value is named in full because db has read_value overloads of its own, this
    // function among them.
    kelvra::read_value(j[0], e.rid);
    kelvra::read_value(j[1], e.col);
    kelvra::read_value(j[2], e.value);
    return;
  }
  // Whatever is not an array goes through the fields list above, the same keys the writer uses.
  kelvra::read_fields(j, e, "CellEdit");
}

template <class V>
void fields(V& v, EditCell& e) {
  v.req("rid", e.rid);
  v.req("col", e.col);
  v.req("before", e.before);
  v.req("after", e.after);
}
KELVRA_JSON_RECORD(EditCell)

template <class V>
void fields(V& v, SetCellsReq& q) {
  v.req("id", q.id);
  v.req("edits", q.edits);
}
KELVRA_JSON_READER(SetCellsReq)

template <class V>
void fields(V& v, UpdateReq& q) {
  v.req("id", q.id);
  v.req("rid", q.rid);
  v.req("col", q.col);
  v.req("value", q.value);
}
KELVRA_JSON_READER(UpdateReq)

namespace {

// Throws before touching out when the value is not an array of two; [3, "x"] gives first 3 and
// second "x".
void read_fill_col(const Json& j, std::pair<uint64_t, std::string>& out) {
  if (!j.is_array() || j.size() != 2)
    throw JsonError("invalid type: " + kelvra::describe(j) + ", expected a tuple of size 2");
  kelvra::read_value(j[0], out.first);
  kelvra::read_value(j[1], out.second);
}

}  // namespace

// Each column comes as a [position, text] pair.
void read_value(const Json& j, FillReq& q) {
  kelvra::RecordReader r(j, "FillReq");
  r.req("id", q.id);
  r.req("rids", q.rids);
  // Taken as raw Json first, so that each element can go through read_fill_col.
  Json cols;
  r.req("cols", cols);
  if (!cols.is_array()) throw JsonError("invalid type: " + kelvra::describe(cols) + ", expected a sequence");
  // Pairs from an earlier use of q must not mix with the new ones. A bad pair throws midway,
  // leaving q with its id, rids and the pairs before it.
  q.cols.clear();
  for (const auto& c : cols) {
    std::pair<uint64_t, std::string> p;
    read_fill_col(c, p);
    q.cols.push_back(std::move(p));
  }
}

template <class V>
void fields(V& v, AppendRowsReq& q) {
  v.req("id", q.id);
  v.req("rows", q.rows);
  v.opt("start_col", q.start_col);
}
KELVRA_JSON_READER(AppendRowsReq)

template <class V>
void fields(V& v, MoveRowsReq& q) {
  v.req("id", q.id);
  v.req("rids", q.rids);
  v.opt("before", q.before);
}
KELVRA_JSON_READER(MoveRowsReq)

template <class V>
void fields(V& v, PasteBlockReq& q) {
  v.req("id", q.id);
  v.req("rows", q.rows);
  // The struct starts these four at 0, 0, false and true.
  v.opt("at_row", q.at_row);
  v.opt("start_col", q.start_col);
  v.opt("skip_empty", q.skip_empty);
  v.opt("snapshot", q.snapshot);
}
KELVRA_JSON_READER(PasteBlockReq)

}  // namespace db
