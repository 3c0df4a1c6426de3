// Field lists: what each kind writes, and what the strict reader takes and refuses.
#include <gtest/gtest.h>

#include <cmath>

#include "util/json_record.hpp"

namespace kind_test {

// Tests field lists by writing records to JSON text and reading them back. The fields() templates
// name each member once, and the same list serves the writer, through to_json, and the strict
// reader, through read_value. Rec uses each kind of field and nests Inner, so errors from inside a
// nested record are covered too.
struct Inner {
  std::string a;
};
void to_json(kelvra::Json& j, const Inner& r);
void read_value(const kelvra::Json& j, Inner& r);

struct Rec {
  int64_t id = 0;
  std::optional<std::string> tag;
  double ratio = 0;
  bool flag = false;
  // Starts as "n" and not empty, so a text without `name` shows that the reader left the default
  // alone.
  std::string name = "n";
  std::optional<Inner> group;
  std::vector<std::string> extra;
  std::string shown;
  std::string asked;
  std::optional<std::vector<Inner>> scope;
};
void to_json(kelvra::Json& j, const Rec& r);
void read_value(const kelvra::Json& j, Rec& r);

template <class V>
void fields(V& v, Inner& r) {
  v.req("a", r.a);
}
KELVRA_JSON_RECORD(Inner)

template <class V>
void fields(V& v, Rec& r) {
  // As the tests show, opt writes null for no value and takes null back as the default; dflt may
  // be missing, but a plain bool refuses null; nonnull refuses null by name; omit and nonempty
  // leave out an empty value; out is written but not read, and in is read but not written.
  v.req("id", r.id);
  v.opt("tag", r.tag);
  v.opt("ratio", r.ratio);
  v.dflt("flag", r.flag);
  v.nonnull("name", r.name);
  v.omit("group", r.group);
  v.nonempty("extra", r.extra);
  v.out("shown", r.shown);
  v.in("asked", r.asked);
  v.dflt("scope", r.scope);
}
KELVRA_JSON_RECORD(Rec)

}  // namespace kind_test

namespace {

using kind_test::Rec;

std::string written(const Rec& r) { return kelvra::dump(kelvra::Json(r)); }

TEST(FieldList, EachKindWritesItsKey) {
  EXPECT_EQ(written(Rec{}), R"({"id":0,"tag":null,"ratio":0.0,"flag":false,"name":"n","shown":"","scope":null})");
  Rec r;
  r.id = 3;
  r.tag = "t";
  // JSON has no NaN, so this field comes out as null.
  r.ratio = std::nan("");
  r.group = kind_test::Inner{"g"};
  r.extra = {"x"};
  r.shown = "s";
  r.asked = "never written";
  r.scope = std::vector<kind_test::Inner>{{"c"}};
  EXPECT_EQ(written(r), R"({"id":3,"tag":"t","ratio":null,"flag":false,"name":"n","group":{"a":"g"},"extra":["x"],)"
                        R"("shown":"s","scope":[{"a":"c"}]})");
}

TEST(FieldList, ReadingKeepsTheStrictSentences) {
  struct Case {
    const char* text;
    const char* error;  // empty: read
    const char* rewritten;
  } cases[] = {
      {R"({"id":1})", "", R"({"id":1,"tag":null,"ratio":0.0,"flag":false,"name":"n","shown":"","scope":null})"},
      {R"({"id":1,"tag":null,"ratio":null,"group":null,"scope":null,"unknown":5})", "",
          R"({"id":1,"tag":null,"ratio":0.0,"flag":false,"name":"n","shown":"","scope":null})"},
      {R"({"id":1,"shown":"ignored","asked":"q","extra":["e"],"scope":[{"a":"c"}]})", "",
          R"({"id":1,"tag":null,"ratio":0.0,"flag":false,"name":"n","extra":["e"],"shown":"","scope":[{"a":"c"}]})"},
      {R"({})", "missing field `id`", ""},
      {R"({"id":null})", "invalid type: null, expected i64", ""},
      {R"({"id":1,"flag":null})", "invalid type: null, expected a boolean", ""},
      {R"({"id":1,"name":null})", "invalid type: null for `name`", ""},
      {R"({"id":1,"group":{}})", "missing field `a`", ""},
      {R"({"id":1,"extra":{}})", "invalid type: map, expected a sequence", ""},
      {R"([1])", "invalid type: sequence, expected struct Rec", ""},
  };
  for (const auto& c : cases) {
    Rec r;
    try {
      read_value(kelvra::parse_strict(c.text), r);
      // Reached only when the read succeeded, so a case that expected an error fails here.
      EXPECT_STREQ(c.error, "") << c.text << " was read";
      EXPECT_EQ(written(r), c.rewritten) << c.text;
    } catch (const kelvra::JsonError& e) {
      EXPECT_EQ(std::string(e.what()), c.error) << c.text;
    }
  }
  // `asked` is never written, so the rewritten text can't show that it was read; the member is
  // looked at directly.
  Rec asked;
  read_value(kelvra::parse_strict(R"({"id":1,"asked":"q"})"), asked);
  EXPECT_EQ(asked.asked, "q");
}

}  // namespace
