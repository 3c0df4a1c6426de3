// Reading the cleaning requests and recipe steps strictly, and writing the preview and trial replies.
#include "cleaning/records.hpp"

namespace db {

using kelvra::Json;
using kelvra::JsonError;
using kelvra::RecordReader;

namespace {

// A key that must not be null when present (optional keys with a default).
template <class T>
void dflt(RecordReader& r, const char* key, T& out) {
  if (!r.has(key)) return;
  kelvra::read_value(r.json().at(key), out);
}

// A list that may be absent or null (the reader's optional template can't see vectors of our records).
template <class T>
void opt_list(RecordReader& r, const char* key, std::optional<std::vector<T>>& out) {
  if (!r.has(key) || r.json().at(key).is_null()) return;
  std::vector<T> v;
  kelvra::read_value(r.json().at(key), v);
  out = std::move(v);
}

}  // namespace

void read_value(const Json& j, ColScope& s) {
  RecordReader r(j, "ColScope");
  r.req("col", s.col);
  r.req("rids", s.rids);
}

void read_value(const Json& j, FindReq& q) {
  RecordReader r(j, "FindReq");
  r.req("id", q.id);
  r.opt("col", q.col);
  r.req("find", q.find);
  dflt(r, "replace", q.replace);
  dflt(r, "match_case", q.match_case);
  dflt(r, "whole_cell", q.whole_cell);
  dflt(r, "regex", q.regex);
  opt_list(r, "scope", q.scope);
}

void read_value(const Json& j, TransformReq& q) {
  RecordReader r(j, "TransformReq");
  r.req("id", q.id);
  r.opt("col", q.col);
  r.req("op", q.op);
  dflt(r, "n", q.n);
  dflt(r, "count", q.count);
  dflt(r, "text", q.text);
  dflt(r, "side", q.side);
  opt_list(r, "scope", q.scope);
}

void read_value(const Json& j, SplitReq& q) {
  RecordReader r(j, "SplitReq");
  r.req("id", q.id);
  r.req("col", q.col);
  r.req("op", q.op);
  r.req("sep", q.sep);
  dflt(r, "use_last", q.use_last);
}

void read_value(const Json& j, ReshapeRule& q) {
  RecordReader r(j, "ReshapeRule");
  r.req("kind", q.kind);
  dflt(r, "sep", q.sep);
  dflt(r, "n", q.n);
  dflt(r, "case", q.case_);
  dflt(r, "trim", q.trim);
}

void read_value(const Json& j, ReshapeCol& q) {
  RecordReader r(j, "ReshapeCol");
  r.req("name", q.name);
  r.req("rule", q.rule);
}

void read_value(const Json& j, AppendReq& q) {
  RecordReader r(j, "AppendReq");
  r.req("ids", q.ids);
  r.opt("name", q.name);
}

void read_value(const Json& j, RecipeStep& s) {
  RecordReader r(j, "RecipeStep");
  std::string op;
  r.req("op", op);
  if (op == "trim") {
    step::Trim t;
    r.opt("col", t.col);
    s.v = t;
  } else if (op == "dedupe") {
    s.v = step::Dedupe{};
  } else if (op == "clearBlanks") {
    s.v = step::ClearBlanks{};
  } else if (op == "dropMissing") {
    step::DropMissing t;
    r.req("col", t.col);
    s.v = t;
  } else if (op == "findReplace") {
    step::FindReplace t;
    r.opt("col", t.col);
    r.req("find", t.find);
    dflt(r, "replace", t.replace);
    dflt(r, "matchCase", t.match_case);
    dflt(r, "wholeCell", t.whole_cell);
    dflt(r, "regex", t.regex);
    s.v = t;
  } else if (op == "transform") {
    step::Transform t;
    r.opt("col", t.col);
    r.req("mode", t.mode);
    dflt(r, "n", t.n);
    dflt(r, "count", t.count);
    dflt(r, "text", t.text);
    dflt(r, "side", t.side);
    s.v = t;
  } else if (op == "renameColumn") {
    step::RenameColumn t;
    r.req("col", t.col);
    r.req("name", t.name);
    s.v = t;
  } else if (op == "deleteColumn") {
    step::DeleteColumn t;
    r.req("col", t.col);
    s.v = t;
  } else if (op == "split") {
    step::Split t;
    r.req("col", t.col);
    r.req("mode", t.mode);
    r.req("sep", t.sep);
    dflt(r, "useLast", t.use_last);
    s.v = t;
  } else if (op == "addByRule") {
    step::AddByRule t;
    r.req("col", t.col);
    r.req("cols", t.cols);
    s.v = t;
  } else {
    throw JsonError("unknown variant `" + op +
                    "`, expected one of `trim`, `dedupe`, `clearBlanks`, `dropMissing`, `findReplace`, `transform`, "
                    "`renameColumn`, `deleteColumn`, `split`, `addByRule`");
  }
}

void to_json(Json& j, const EditPreview& p) {
  j = Json::object();
  j["cells"] = p.cells;
  j["rows"] = p.rows;
  j["shown"] = p.shown;
}

void to_json(Json& j, const TidyScan& t) {
  j = Json::object();
  j["rows"] = t.rows;
  j["blank_cells"] = t.blank_cells;
  j["trim"] = t.trim;
  j["squeeze"] = t.squeeze;
  j["case"] = t.case_;
  j["empty_rows"] = t.empty_rows;
  j["empty"] = t.empty;
  j["dupe_rows"] = t.dupe_rows;
  j["dupes"] = t.dupes;
}

void to_json(Json& j, const StepEffect& e) {
  j = Json::object();
  j["cells"] = e.cells;
  j["rows_gone"] = e.rows_gone;
  j["cols_added"] = e.cols_added;
  j["cols_removed"] = e.cols_removed;
  j["error"] = e.error ? Json(*e.error) : Json(nullptr);
}

void to_json(Json& j, const RecipeTrial& t) {
  j = Json::object();
  j["steps"] = t.steps;
  j["cells"] = t.cells;
  j["rows_gone"] = t.rows_gone;
  j["cols_added"] = t.cols_added;
  j["cols_removed"] = t.cols_removed;
  j["shown"] = t.shown;
  j["gone"] = t.gone;
}

}  // namespace db
