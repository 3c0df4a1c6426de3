// JSON writers and strict readers for the editing records and requests.
#include "editing/edit_records.hpp"

namespace db {

using kelvra::Json;
using kelvra::JsonError;
using kelvra::RecordReader;

void to_json(Json& j, const CellChange& c) {
  j = Json::object();
  j["rid"] = c.rid;
  j["col"] = c.col;
  j["before"] = c.before;
  j["after"] = c.after;
}

void read_value(const Json& j, CellChange& c) {
  RecordReader r(j, "CellChange");
  r.req("rid", c.rid);
  r.req("col", c.col);
  r.req("before", c.before);
  r.req("after", c.after);
}

void to_json(Json& j, const AuditEntry& e) {
  j = Json::object();
  j["seq"] = e.seq;
  j["uid"] = e.uid;
  j["ts"] = e.ts;
  j["actor"] = e.actor;
  j["account"] = e.account;
  j["changes"] = e.changes;
  j["changed_total"] = e.changed_total;
  j["dsid"] = e.dsid;
  j["table"] = e.table;
  j["action"] = e.action;
  j["detail"] = e.detail;
  j["rid"] = e.rid ? Json(*e.rid) : Json(nullptr);
  j["col"] = e.col ? Json(*e.col) : Json(nullptr);
  j["recoverable"] = e.recoverable;
}

void to_json(Json& j, const CellEdit& e) {
  j = Json::object();
  j["rid"] = e.rid;
  j["col"] = e.col;
  j["value"] = e.value;
}

void read_value(const Json& j, CellEdit& e) {
  if (j.is_array()) {
    if (j.size() != 3) throw JsonError("invalid length " + std::to_string(j.size()) + ", expected 3 elements in CellEdit");
    kelvra::read_value(j[0], e.rid);
    kelvra::read_value(j[1], e.col);
    kelvra::read_value(j[2], e.value);
    return;
  }
  RecordReader r(j, "CellEdit");
  r.req("rid", e.rid);
  r.req("col", e.col);
  r.req("value", e.value);
}

void to_json(Json& j, const EditCell& e) {
  j = Json::object();
  j["rid"] = e.rid;
  j["col"] = e.col;
  j["before"] = e.before;
  j["after"] = e.after;
}

void read_value(const Json& j, EditCell& e) {
  RecordReader r(j, "EditCell");
  r.req("rid", e.rid);
  r.req("col", e.col);
  r.req("before", e.before);
  r.req("after", e.after);
}

void read_value(const Json& j, SetCellsReq& q) {
  RecordReader r(j, "SetCellsReq");
  r.req("id", q.id);
  r.req("edits", q.edits);
}

void read_value(const Json& j, UpdateReq& q) {
  RecordReader r(j, "UpdateReq");
  r.req("id", q.id);
  r.req("rid", q.rid);
  r.req("col", q.col);
  r.req("value", q.value);
}

namespace {

void read_fill_col(const Json& j, std::pair<uint64_t, std::string>& out) {
  if (!j.is_array() || j.size() != 2)
    throw JsonError("invalid type: " + kelvra::describe(j) + ", expected a tuple of size 2");
  kelvra::read_value(j[0], out.first);
  kelvra::read_value(j[1], out.second);
}

}  // namespace

void read_value(const Json& j, FillReq& q) {
  RecordReader r(j, "FillReq");
  r.req("id", q.id);
  r.req("rids", q.rids);
  Json cols;
  r.req("cols", cols);
  if (!cols.is_array()) throw JsonError("invalid type: " + kelvra::describe(cols) + ", expected a sequence");
  q.cols.clear();
  for (const auto& c : cols) {
    std::pair<uint64_t, std::string> p;
    read_fill_col(c, p);
    q.cols.push_back(std::move(p));
  }
}

void read_value(const Json& j, AppendRowsReq& q) {
  RecordReader r(j, "AppendRowsReq");
  r.req("id", q.id);
  r.req("rows", q.rows);
  r.opt("start_col", q.start_col);
}

void read_value(const Json& j, MoveRowsReq& q) {
  RecordReader r(j, "MoveRowsReq");
  r.req("id", q.id);
  r.req("rids", q.rids);
  r.opt("before", q.before);
}

void read_value(const Json& j, PasteBlockReq& q) {
  RecordReader r(j, "PasteBlockReq");
  r.req("id", q.id);
  r.req("rows", q.rows);
  r.opt("at_row", q.at_row);
  r.opt("start_col", q.start_col);
  r.opt("skip_empty", q.skip_empty);
  r.opt("snapshot", q.snapshot);
}

}  // namespace db
