// The text writer gives the same bytes as building the tree (as a field list does) and writing it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/json_text.hpp"

namespace text_test {

// Compares two ways to the same JSON: json_text, which writes a value straight to text, and
// value_of with dump, which builds a tree first. The records carry field lists that serve both
// ways, and same() is the one check the tests pass their values through. The tree's output is the
// standard, so no expected text is spelled out here.
struct Leaf {
  std::string a;
  int32_t n = 0;
};
void to_json(kelvra::Json& j, const Leaf& r);

// Has a member for each kind of field, and beyond those a map, an unsigned 64-bit number and a
// ready-made tree.
struct Rec {
  int64_t id = 0;
  std::optional<std::string> tag;
  double ratio = 0;
  bool flag = false;
  std::string name;
  std::optional<Leaf> group;
  std::vector<std::string> extra;
  std::string shown;
  std::string asked;
  std::optional<std::vector<Leaf>> scope;
  std::map<std::string, int64_t> sums;
  uint64_t big = 0;
  kelvra::Json raw;
};
void to_json(kelvra::Json& j, const Rec& r);

// Written by hand, without a field list: the text goes through its tree.
struct Hand {
  int x = 0;
};
// `twice` is computed and has no member behind it, so a field list could not name it.
void to_json(kelvra::Json& j, const Hand& h) { j = kelvra::Json{{"x", h.x}, {"twice", h.x * 2}}; }

template <class V>
void fields(V& v, Leaf& r) {
  v.req("a", r.a);
  v.req("n", r.n);
}
KELVRA_JSON_WRITER(Leaf)
KELVRA_JSON_TEXT(Leaf)

template <class V>
void fields(V& v, Rec& r) {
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
  v.req("sums", r.sums);
  v.req("big", r.big);
  v.req("raw", r.raw);
}
KELVRA_JSON_WRITER(Rec)
KELVRA_JSON_TEXT(Rec)

template <class T>
void same(const T& v, const std::string& what) {
  // Expects equal bytes, so key order, number format and the handling of bad UTF-8 must all match.
  EXPECT_EQ(kelvra::json_text(v), kelvra::dump(kelvra::value_of(v))) << what;
}

TEST(JsonText, TextsAsTheTreeWritesThem) {
  // The text with a NUL gives its length, 12, because a plain C string would end at the NUL.
  const std::vector<std::string> texts = {"", "plain", "quote \" and back\\slash", "\b\f\n\r\t",
      std::string("nul \0 inside", 12), "\x01\x1f\x7f", "é, 中文, 😀", "bad \xff\xfe utf-8", "cut \xe2\x82",
      "\xed\xa0\x80 surrogate", std::string(5000, '"'),
      // Either side of the short-text path's length and byte range.
      std::string(64, 'a'), std::string(63, 'a') + "\"", std::string(65, 'a'), std::string(64, 'a') + "\\", " ~\x7e",
      "\x7f", "a\x1f"};
  for (const auto& s : texts) {
    // The label is dumped first, so that control characters and bad bytes print readably in a
    // failure.
    same(s, "text " + kelvra::dump(kelvra::Json(s)));
    Rec r;
    r.name = s;
    // Map keys are escaped as well, so each text is also tried as a key.
    r.sums[s] = 1;
    same(r, "as a field and a key");
  }
}

TEST(JsonText, NumbersAsTheTreeWritesThem) {
  // Covers negative zero, the smallest positive double, and NaN and the infinities, for which JSON
  // has no number.
  for (double d : {0.0, -0.0, 1.0, 0.1, 1.5, -2.25, 1e300, 1e-7, 123456789012345678.0, 5e-324,
           std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
           -std::numeric_limits<double>::infinity()})
    same(std::vector<double>{d}, "double " + std::to_string(d));
  same(std::vector<float>{0.1f, 3.0f}, "floats");
  same(std::vector<int64_t>{0, -1, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}, "int64");
  same(std::vector<uint64_t>{0, std::numeric_limits<uint64_t>::max()}, "uint64");
  same(std::vector<int32_t>{std::numeric_limits<int32_t>::min(), 7}, "int32");
  same(std::vector<uint16_t>{65535}, "uint16");
  // std::vector<bool> hands out proxy objects and not bools, so the writer has to cope with that
  // element type.
  same(std::vector<bool>{true, false}, "bools");
}

TEST(JsonText, RecordsAsTheTreeWritesThem) {
  Rec empty;
  same(empty, "every field at its default");
  Rec full;
  full.id = -42;
  full.tag = "t";
  full.ratio = 0.5;
  full.flag = true;
  full.name = "n";
  full.group = Leaf{"g", 3};
  full.extra = {"x", "y"};
  full.shown = "s";
  full.asked = "never written";
  full.scope = std::vector<Leaf>{{"a", 1}, {"b", 2}};
  // Given as b, a but held by std::map as a, b. The raw tree below keeps z before a, so sorted and
  // inserted order both occur in one record.
  full.sums = {{"b", 2}, {"a", 1}};
  full.big = std::numeric_limits<uint64_t>::max();
  full.raw = kelvra::Json{{"z", 1}, {"a", {1, "two", nullptr}}, {"s", "é\n"}};
  same(full, "every field set");
  same(std::vector<Rec>{empty, full, empty}, "a list of records");
  same(std::vector<std::optional<Leaf>>{std::nullopt, Leaf{"l", 1}}, "optional records");
  same(std::map<std::string, std::vector<Leaf>>{{"k", {{"a", 1}}}, {"e", {}}}, "a map of lists");
  same(std::vector<Leaf>{}, "an empty list");
  // Long lists make room by their first element's size: a small first, then large ones, and the reverse.
  std::vector<Leaf> grows(200, Leaf{std::string(300, 'x') + "\"", 1});
  grows.front() = Leaf{"", 0};
  same(grows, "a long list, first element small");
  // Now the first element holds 6000 characters and the others 301, so room reckoned from the
  // first is far too much.
  grows.front() = Leaf{std::string(6000, 'y'), 2};
  same(grows, "a long list, first element large");
  same(std::vector<Hand>{{1}, {2}}, "records written by hand");
  same(kelvra::Json(nullptr), "null");
}

TEST(JsonText, OnlyMarkedRecordsWalkTheirFields) {
  EXPECT_TRUE(kelvra::FieldsWritten<Rec>);
  // Hand has a to_json but no KELVRA_JSON_TEXT line, so having a conversion alone must not count
  // as having a field list.
  EXPECT_FALSE(kelvra::FieldsWritten<Hand>);
  EXPECT_FALSE(kelvra::FieldsWritten<std::string>);
}

}  // namespace text_test
