// Invalid UTF-8 replaced one maximal valid beginning at a time, valid text kept as it is.
#include <gtest/gtest.h>

#include "util/utf8.hpp"

// Runs one table of byte strings through both lossy_utf8 and valid_utf8, so each input checks the
// repaired text and the verdict on the original together.
TEST(LossyUtf8, ReplacesEachBrokenSequenceOnce) {
  const std::string r = "\xEF\xBF\xBD";
  // A cut-off F0 9F 98 gives one replacement, but ED A0 80 gives three, because A0 cannot follow
  // ED.
  struct Case {
    std::string in, out;
    bool valid;
  } cases[] = {
      {"plain ascii text, longer than eight", "plain ascii text, longer than eight", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"a\xC3", "a" + r, false},
      {"\xE2\x82x", r + "x", false},
      {"\xF0\x9F\x98", r, false},
      {"\xED\xA0\x80", r + r + r, false},
      {"\xC0\xAF", r + r, false},
      {"\xFF"
       "abcdefgh",
          r + "abcdefgh", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kelvra::lossy_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(kelvra::valid_utf8(c.in), c.valid) << c.in;
  }
}
