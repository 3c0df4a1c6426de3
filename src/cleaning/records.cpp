// Field lists of the cleaning requests, recipe steps and replies; a step's "op" picks its list.
#include "cleaning/records.hpp"

#include "util/json_record.hpp"

namespace db {

using kelvra::Json;
using kelvra::JsonError;

// Maps cleaning records to and from JSON through one fields template per record, which pairs key
// strings with members and leaves the visitor V to do the reading or writing. The macro after a
// list makes a reader for a request or a writer for a reply. Recipe steps take another path:
// read_value matches the step's "op" against kSteps, and the entry's read_step fills the matching
// struct through its own list and stores it in the variant.
template <class V>
void fields(V& v, ColScope& s) {
  v.req("col", s.col);
  v.req("rids", s.rids);
}
KELVRA_JSON_READER(ColScope)

template <class V>
void fields(V& v, FindReq& q) {
  v.req("id", q.id);
  v.opt("col", q.col);
  v.req("find", q.find);
  v.dflt("replace", q.replace);
  v.dflt("match_case", q.match_case);
  v.dflt("whole_cell", q.whole_cell);
  v.dflt("regex", q.regex);
  v.opt("scope", q.scope);
}
KELVRA_JSON_READER(FindReq)

template <class V>
void fields(V& v, TransformReq& q) {
  v.req("id", q.id);
  v.opt("col", q.col);
  v.req("op", q.op);
  v.dflt("n", q.n);
  v.dflt("count", q.count);
  v.dflt("text", q.text);
  v.dflt("side", q.side);
  v.opt("scope", q.scope);
}
KELVRA_JSON_READER(TransformReq)

template <class V>
void fields(V& v, SplitReq& q) {
  v.req("id", q.id);
  v.req("col", q.col);
  v.req("op", q.op);
  v.req("sep", q.sep);
  v.dflt("use_last", q.use_last);
}
KELVRA_JSON_READER(SplitReq)

template <class V>
void fields(V& v, ReshapeRule& q) {
  v.req("kind", q.kind);
  v.dflt("sep", q.sep);
  v.dflt("n", q.n);
  // The member has a trailing underscore because case is a C++ keyword.
  v.dflt("case", q.case_);
  v.dflt("trim", q.trim);
}
KELVRA_JSON_READER(ReshapeRule)

template <class V>
void fields(V& v, ReshapeCol& q) {
  v.req("name", q.name);
  v.req("rule", q.rule);
}
KELVRA_JSON_READER(ReshapeCol)

template <class V>
void fields(V& v, AppendReq& q) {
  v.req("ids", q.ids);
  v.opt("name", q.name);
}
KELVRA_JSON_READER(AppendReq)

namespace step {

// Step lists have no reader macro, since read_step reads them. They sit in the structs' own
// namespace, where argument-dependent lookup can find them.
template <class V>
void fields(V& v, Trim& t) {
  v.opt("col", t.col);
}
// A step without settings still needs a list, because read_step is instantiated for it too.
template <class V>
void fields(V&, Dedupe&) {}
template <class V>
void fields(V&, ClearBlanks&) {}
template <class V>
void fields(V& v, DropMissing& t) {
  v.req("col", t.col);
}
template <class V>
void fields(V& v, FindReplace& t) {
  v.opt("col", t.col);
  v.req("find", t.find);
  v.dflt("replace", t.replace);
  // Step keys are camelCase, while FindReq spells the same settings match_case and whole_cell.
  v.dflt("matchCase", t.match_case);
  v.dflt("wholeCell", t.whole_cell);
  v.dflt("regex", t.regex);
}
template <class V>
void fields(V& v, Transform& t) {
  v.opt("col", t.col);
  // "op" already names the step kind, so what TransformReq calls "op" is "mode" here, as in {"op":
  // "transform", "mode": "trim"}.
  v.req("mode", t.mode);
  v.dflt("n", t.n);
  v.dflt("count", t.count);
  v.dflt("text", t.text);
  v.dflt("side", t.side);
}
template <class V>
void fields(V& v, RenameColumn& t) {
  v.req("col", t.col);
  v.req("name", t.name);
}
template <class V>
void fields(V& v, DeleteColumn& t) {
  v.req("col", t.col);
}
template <class V>
void fields(V& v, Split& t) {
  v.req("col", t.col);
  v.req("mode", t.mode);
  v.req("sep", t.sep);
  v.dflt("useLast", t.use_last);
}
template <class V>
void fields(V& v, AddByRule& t) {
  v.req("col", t.col);
  v.req("cols", t.cols);
}

}  // namespace step

namespace {

// Fills a fresh S and moves it in last, so a read that throws leaves s as it was.
template <class S>
void read_step(const Json& j, RecipeStep& s) {
  S t;
  kelvra::read_fields(j, t, "RecipeStep");
  s.v = std::move(t);
}

struct StepKind {
  const char* op;
  void (*read)(const Json&, RecipeStep&);
};

// A new step needs a struct in the variant, a field list and an entry here. The order is also the
// order of names in the error below.
constexpr StepKind kSteps[] = {
    {"trim", read_step<step::Trim>},
    {"dedupe", read_step<step::Dedupe>},
    {"clearBlanks", read_step<step::ClearBlanks>},
    {"dropMissing", read_step<step::DropMissing>},
    {"findReplace", read_step<step::FindReplace>},
    {"transform", read_step<step::Transform>},
    {"renameColumn", read_step<step::RenameColumn>},
    {"deleteColumn", read_step<step::DeleteColumn>},
    {"split", read_step<step::Split>},
    {"addByRule", read_step<step::AddByRule>},
};

}  // namespace

void read_value(const Json& j, RecipeStep& s) {
  kelvra::RecordReader r(j, "RecipeStep");
  std::string op;
  r.req("op", op);
  // The match is exact and case-sensitive, and the reader gets the whole object again.
  for (const auto& k : kSteps)
    if (op == k.op) return k.read(j, s);
  std::string names;
  for (const auto& k : kSteps) names += std::string(names.empty() ? "" : ", ") + "`" + k.op + "`";
  throw JsonError("unknown variant `" + op + "`, expected one of " + names);
}

template <class V>
void fields(V& v, EditPreview& p) {
  // In a tidy scan, a row changed in two columns adds 2 to cells but 1 to rows.
  v.req("cells", p.cells);
  v.req("rows", p.rows);
  v.req("shown", p.shown);
}
KELVRA_JSON_WRITER(EditPreview)

template <class V>
void fields(V& v, TidyScan& t) {
  v.req("rows", t.rows);
  v.req("blank_cells", t.blank_cells);
  v.req("trim", t.trim);
  v.req("squeeze", t.squeeze);
  v.req("case", t.case_);
  v.req("empty_rows", t.empty_rows);
  v.req("empty", t.empty);
  // Counts only the extra copies: three equal rows give 2.
  v.req("dupe_rows", t.dupe_rows);
  v.req("dupes", t.dupes);
}
KELVRA_JSON_WRITER(TidyScan)

template <class V>
void fields(V& v, StepEffect& e) {
  v.req("cells", e.cells);
  v.req("rows_gone", e.rows_gone);
  v.req("cols_added", e.cols_added);
  v.req("cols_removed", e.cols_removed);
  v.req("error", e.error);
}
KELVRA_JSON_WRITER(StepEffect)

template <class V>
void fields(V& v, RecipeTrial& t) {
  v.req("steps", t.steps);
  v.req("cells", t.cells);
  v.req("rows_gone", t.rows_gone);
  v.req("cols_added", t.cols_added);
  v.req("cols_removed", t.cols_removed);
  v.req("shown", t.shown);
  v.req("gone", t.gone);
}
KELVRA_JSON_WRITER(RecipeTrial)

}  // namespace db
