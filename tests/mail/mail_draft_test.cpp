// The mailto: link of a drafted e-mail and the opener's failure.
#include <gtest/gtest.h>

#include "dispatch/dispatcher.hpp"
#include "mail/mail_draft.hpp"
#include "platform/opener/opener.hpp"
#include "support/test_app.hpp"

namespace {

// Checks that a draft becomes a percent-encoded mailto: link, byte by byte for UTF-8, and that the
// link reaches the system opener or a failure comes back as a sentence.
TEST(MailDraft, Encoding) {
  EXPECT_EQ(mail::mailto_encode("a b&c"), "a%20b%26c");
  EXPECT_EQ(mail::mailto_encode("\xc3\xbc"), "%C3%BC");
  EXPECT_EQ(mail::mailto_encode("x@y.z\n-_~"), "x%40y.z%0A-_~");
  // The recipient is trimmed, while spaces in subject and body are kept and encoded.
  EXPECT_EQ(mail::mailto_link(" x@y.z ", " a b&c ", " hi\n"), "mailto:x%40y.z?subject=a%20b%26c&body=%20hi%0A");
}

TEST(MailDraft, OpensTheLinkOrSaysWhy) {
  testing_support::TestApp app;
  std::string seen;
  platform::set_opener_for_testing([&](const std::string& uri) {
    seen = uri;
    return true;
  });
  app.ok("open_mail_draft", {{"to", "a@b.c"}, {"subject", "S"}, {"body", "B"}});
  EXPECT_EQ(seen, "mailto:a%40b.c?subject=S&body=B");
  platform::set_opener_for_testing([](const std::string&) { return false; });
  EXPECT_EQ(app.err("open_mail_draft", {{"to", "a@b.c"}, {"subject", ""}, {"body", ""}})
                .rfind("Couldn't open your mail program: ", 0),
      0u);
  // The opener is global, so the test's own must not stay for later tests.
  platform::set_opener_for_testing({});
}

}  // namespace
