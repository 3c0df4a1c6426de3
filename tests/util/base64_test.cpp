// Strict Base64: what reads, what is refused, and line breaks only where a caller allows them.
#include <gtest/gtest.h>

#include "util/base64.hpp"
#include "util/error.hpp"

TEST(Base64, WritesPaddedAndReadsOnlyCanonicalText) {
  EXPECT_EQ(kelvra::base64(""), "");
  EXPECT_EQ(kelvra::base64("f"), "Zg==");
  EXPECT_EQ(kelvra::base64("fo"), "Zm8=");
  EXPECT_EQ(kelvra::base64("foo"), "Zm9v");
  struct Case {
    const char* text;
    bool reads;
  } cases[] = {{"Zg==", true}, {"Zm8=", true}, {"Zm9v", true}, {"", true}, {"Zh==", false},  // trailing bits set
      {"Zm9=", false},                                                                       // trailing bits set
      {"Zg=", false},                                                                        // padding cut
      {"Zg", false},                                                                         // no padding
      {"Z===", false},                                                                       // too much padding
      {"Zg==Zg==", false}, {"Zm9v\n", false},                                                // a line break
      {"Zm-v", false},                                                                       // the URL alphabet
      {" Zm9v", false}};
  for (const auto& c : cases) {
    bool read = true;
    try {
      kelvra::unbase64(c.text);
    } catch (const kelvra::UserError&) {
      read = false;
    }
    EXPECT_EQ(read, c.reads) << c.text;
  }
  EXPECT_EQ(kelvra::unbase64("Zm9v\r\nYmFy", true), "foobar");
}
