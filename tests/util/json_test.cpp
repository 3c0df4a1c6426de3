// The strict JSON reader: what it refuses, field errors, integer ranges, map keys; and the key order.
#include <gtest/gtest.h>

#include "util/json.hpp"
#include "util/json_check.hpp"
#include "util/json_text.hpp"
#include "util/utf8.hpp"

using namespace kelvra;

// Tests the strict reader through its refusals: parse_strict for whole texts, check_well_formed
// for syntax alone, and RecordReader and read_as for fields and numbers. Errors come as JsonError,
// and the tests compare their sentences. The last test checks the writing side, in which dump, the
// escaper and the unescaper must agree with each other and with the library.
TEST(StrictJson, RefusesWhatALooseReaderTakes) {
  struct Case {
    const char* text;
    const char* starts;
  } cases[] = {
      {"\xEF\xBB\xBF{}", "expected value"},
      {"{\"a\":1} x", "trailing characters"},
      {"{\"a\":1,\"a\":2}", "duplicate field `a`"},
      {"{\"o\":{\"k\":1,\"k\":1}}", "duplicate field `k`"},
      {"", "EOF while parsing"},
      {"{\"a\":", "EOF while parsing"},
  };
  for (const auto& c : cases) {
    try {
      parse_strict(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const JsonError& e) {
      // rfind with position 0 tests for a prefix, as the message may go on after these words.
      EXPECT_EQ(std::string(e.what()).rfind(c.starts, 0), 0u) << c.text << " -> " << e.what();
    }
  }
}

TEST(StrictJson, TheWellFormedCheckRefusesAsTheReaderDoesButTakesRepeatedKeys) {
  const char* refused[] = {"\xEF\xBB\xBF{}", "{\"a\":1} x", "", "  \n", "{\"a\":", "[1,]", "{\"a\" 1}", "\"\x01\"",
      "nul", "{\"a\":\n  tru}"};
  for (const char* text : refused) {
    std::string want;
    try {
      parse_strict(text);
    } catch (const JsonError& e) {
      want = e.what();
    }
    // Makes sure the reader refused the text at all; its sentence is then what the check must
    // repeat.
    ASSERT_FALSE(want.empty()) << text;
    try {
      check_well_formed(text);
      ADD_FAILURE() << "taken: " << text;
    } catch (const JsonError& e) {
      EXPECT_EQ(std::string(e.what()), want) << text;
    }
  }
  for (const char* text : {"{\"a\":1,\"a\":2}", "{\"o\":{\"k\":[1,{\"z\":null}]}}", " 1 ", "\"\""})
    EXPECT_NO_THROW(check_well_formed(text)) << text;
  // An object of many keys, as a big settings record holds.
  std::string many = "{";
  // The comma goes before each member but the first. The text still lacks its closing brace, which
  // lets the last line test that a cut-off object is refused.
  for (int i = 0; i < 200000; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{\"v\":1}";
  EXPECT_NO_THROW(check_well_formed(many + "}"));
  EXPECT_THROW(check_well_formed(many), JsonError);
}

TEST(StrictJson, SameKeyInSiblingObjectsIsFine) {
  auto j = parse_strict(R"([{"a":1},{"a":2}])");
  EXPECT_EQ(j[1]["a"], 2);
}

TEST(StrictJson, WritesKeysInInsertionOrder) {
  Json j;
  j["name"] = "";
  j["resolved"] = "You";
  EXPECT_EQ(dump(j), R"({"name":"","resolved":"You"})");
}

TEST(StrictJson, RecordReaderNamesTheField) {
  auto j = parse_strict(R"({"n":"x"})");
  RecordReader r(j, "Thing");
  int64_t n = 0;
  EXPECT_THROW(
      {
        try {
          r.req("n", n);
        } catch (const JsonError& e) {
          // Checks the sentence, then throws again so that EXPECT_THROW still sees the exception.
          EXPECT_EQ(std::string(e.what()), "invalid type: string \"x\", expected i64");
          throw;
        }
      },
      JsonError);
  std::string s;
  try {
    r.req("missing", s);
    FAIL();
  } catch (const JsonError& e) {
    EXPECT_EQ(std::string(e.what()), "missing field `missing`");
  }
  EXPECT_THROW(RecordReader(parse_strict("[1]"), "Thing"), JsonError);
}

TEST(StrictJson, IntegersAreRangeChecked) {
  // 3000000000 is above the largest int32, 2147483647.
  EXPECT_THROW(read_as<int32_t>(parse_strict("3000000000")), JsonError);
  EXPECT_THROW(read_as<uint32_t>(parse_strict("-1")), JsonError);
  EXPECT_THROW(read_as<int64_t>(parse_strict("1.5")), JsonError);
  EXPECT_EQ(read_as<int64_t>(parse_strict("-9")), -9);
}

TEST(StrictJson, MapKeysKeepTheLastValue) {
  auto j = parse_strict(R"({"m":{"a":"1","a":"2"},"o":{"k":1}})", {"m"});
  // The second argument names the members whose own keys may repeat. The next two lines show that
  // other members stay strict, and that the name counts at the top level only: an "m" inside "x"
  // is still refused.
  EXPECT_EQ(j["m"]["a"], "2");
  EXPECT_THROW(parse_strict(R"({"m":{"a":"1","a":"2"}})", {"x"}), JsonError);
  EXPECT_THROW(parse_strict(R"({"x":{"m":{"a":1,"a":2}}})", {"m"}), JsonError);
}

// Texts are written exactly as the library writes them, invalid UTF-8 included.
TEST(StrictJson, TextsAreWrittenAsTheLibraryWritesThem) {
  const std::vector<std::string> pieces = {"a", "\"", "\\", "\b", "\f", "\n", "\r", "\t", "\x01", "\x1f", "\x7f", " ",
      "/", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xFF", "\xED\xA0\x80", "abcdefgh"};
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  uint32_t seed = 7;
  for (int round = 0; round < 3600; ++round) {
    std::string s;
    // Short texts, then long ones that cross many blocks of the escaper.
    int len = round < 3000 ? round % 40 : 40 + round % 300;
    for (int i = 0; i < len; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Takes the high bits, because the low bits of such a generator repeat after a few steps.
      s += pieces[(seed >> 16) % pieces.size()];
    }
    kelvra::Json j = s;
    EXPECT_EQ(kelvra::dump(j), j.dump(-1, ' ', false, kelvra::Json::error_handler_t::replace)) << kelvra::dump(j);
    // Escaped in pieces as they arrive, the text is the text escaped whole.
    std::string whole, parts;
    kelvra::append_json_chars(whole, s);
    // The step runs from 1 to 23 bytes, so the cuts also fall inside multi-byte characters.
    for (size_t at = 0, step = 1 + round % 23; at < s.size(); at += step)
      kelvra::append_json_chars(parts, std::string_view(s).substr(at, step));
    EXPECT_EQ(parts, whole);
    EXPECT_EQ(kelvra::unescape_json_chars(whole), s);
    // The escaper keeps invalid bytes, as the line above shows, while dump replaces them; the two
    // agree only on valid UTF-8.
    if (kelvra::valid_utf8(s)) {
      EXPECT_EQ("\"" + whole + "\"", kelvra::dump(j));
    }
  }
}
