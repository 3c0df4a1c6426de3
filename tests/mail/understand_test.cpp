// Received messages understood: fixtures of real shapes, the cutting of quoted replies, the sender checks, attachments.
#include <gtest/gtest.h>

#include <fstream>

#include "mail/understand.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"

namespace {

// Opened as binary so that the message's line ends reach the parser unchanged. A wrong name gives
// an empty string, not an error.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KELVRA_SOURCE_DIR) + "/tests/fixtures/mail/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Understand, AReplyWithItsThreadAndChecks) {
  // Without a folder as the last argument, attachments are listed but not saved.
  auto m = inbox::understand_into(7, fixture("reply.eml"), std::nullopt);
  EXPECT_EQ(m.uid, 7u);
  EXPECT_EQ(m.from_name, "Ann Example");
  EXPECT_EQ(m.from_email, "ann@example.test");
  EXPECT_EQ(m.subject, "Re: Grüße");
  EXPECT_EQ(m.date, "2024-05-02T10:00:00+02:00");
  EXPECT_EQ(m.message_id, "reply-1@example.test");
  EXPECT_EQ(m.in_reply_to, "second@example.test");
  EXPECT_EQ(m.references, (std::vector<std::string>{"first@example.test", "second@example.test"}));
  // `body` holds only the new text, while `full_body` keeps the quoted thread below it.
  EXPECT_EQ(m.body, "Thanks, that works.\nSecond line.\nThird line.");
  EXPECT_NE(m.full_body.find("> earlier text"), std::string::npos);
  EXPECT_TRUE(m.automatic);  // Auto-Submitted "No" does not count, the List-Id does
  EXPECT_EQ(m.spam_flag, "No, score=0.1");
  EXPECT_EQ(m.auth.dkim, "pass");
  EXPECT_EQ(m.auth.spf, "softfail");
  EXPECT_EQ(m.auth.dmarc, "fail");
  // The signing domain is reported as it stands, though it differs from the sender's example.test.
  EXPECT_EQ(m.auth.signed_domain, "example.com");
  EXPECT_TRUE(m.auth.checked);
}

TEST(Understand, HtmlOnlyBecomesText) {
  auto m = inbox::understand_into(1, fixture("html_only.eml"), std::nullopt);
  EXPECT_EQ(m.full_body, "Hello there\none\ntwo\n&nbsp; < \"q\" 's'");
  EXPECT_TRUE(m.automatic);  // Precedence "Bulk"
  EXPECT_EQ(m.auth.checked, false);
}

TEST(Understand, AttachmentsAreSavedUnderCleanNames) {
  testing_support::TempDir d;
  auto m = inbox::understand_into(12, fixture("attachments.eml"), d.path);
  EXPECT_EQ(m.body, "See the files.");
  ASSERT_EQ(m.attachments.size(), 3u);
  // Names pass through the cleaning that the CleanName table shows: folders are dropped and
  // unsuitable characters become "_". A file without a usable name gets its position counted from
  // 1, hence "attachment-3".
  EXPECT_EQ(m.attachments[0].name, "passwd");
  EXPECT_EQ(m.attachments[0].size, 10u);
  // Files go into a subfolder named after the message's uid, so equal names in two messages don't
  // meet.
  EXPECT_EQ(m.attachments[0].path, (d.path / "12" / "passwd").string());
  EXPECT_EQ(m.attachments[1].name, "report_.pdf");
  EXPECT_EQ(m.attachments[2].name, "attachment-3");
  EXPECT_TRUE(std::filesystem::exists(d.path / "12" / "passwd"));
  // The same message without a folder still lists its attachments, with an empty path and a note
  // saying why.
  auto unsaved = inbox::understand_into(12, fixture("attachments.eml"), std::nullopt);
  EXPECT_EQ(unsaved.attachments[0].path, "");
  EXPECT_EQ(unsaved.attachments[0].note, "Not saved.");
}

TEST(Understand, TooLargeAndUnreadable) {
  // One attachment of 30,000,000 bytes. It has to stay above kMaxSavedAttachment for the test to
  // mean anything, so raising that limit past this size means enlarging the text too.
  std::string big =
      "From: a@b.test\r\nSubject: big\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n"
      "Content-Type: text/plain\r\n\r\nhi\r\n--B\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename=big.bin\r\n\r\n" +
      std::string(30000000, 'a') + "\r\n--B--\r\n";
  testing_support::TempDir d;
  auto m = inbox::understand_into(3, big, d.path);
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_GT(m.attachments[0].size, inbox::kMaxSavedAttachment);
  // The size is still reported for a file that wasn't kept; the empty path and the note tell the
  // reader why.
  EXPECT_EQ(m.attachments[0].path, "");
  EXPECT_EQ(m.attachments[0].note, "Too large to keep here — open it in your mail client.");
  // The placeholder has the same "auth" object as a real message, with `checked` false.
  kelvra::Json p = inbox::placeholder(9);
  EXPECT_EQ(p["subject"], "(this message couldn't be read)");
  EXPECT_EQ(p["auth"]["checked"], false);
}

TEST(StripQuoted, Markers) {
  struct Case {
    std::string text, body;
  } cases[] = {
      {"Answer\n\nFrom: the sender\nmore", "Answer\n\nFrom: the sender\nmore"},
      {"Answer\nFrom: Ann <ann@x.test>\nold", "Answer"},
      {"> quoted first\nrest", ""},
      {"Text\n-- \nsig", "Text"},
      {"Text\n--\nsig", "Text"},
      {"Text\n---\nmore", "Text\n---\nmore"},
      {"Text\n-----Original Message-----\nold", "Text"},
      {"Text\n" + std::string(24, '_') + "\nold", "Text"},
      {"Text\non 2 May, x wrote:\nkept", "Text\non 2 May, x wrote:\nkept"},
      {"  padded  \n\n  ", "padded"},
  };
  for (const auto& c : cases) EXPECT_EQ(inbox::strip_quoted(c.text), c.body) << c.text;
}

TEST(CleanName, Table) {
  // `n` is used only when nothing is left of the name: "..." with 1 gives "attachment-1". A
  // backslash separates folders like a slash does, and dots and blanks at both ends go. Accented
  // letters and parentheses stay.
  struct Case {
    std::string given;
    size_t n;
    std::string want;
  } cases[] = {{"../../etc/passwd", 1, "passwd"}, {"report?.pdf", 1, "report_.pdf"}, {"...", 1, "attachment-1"},
      {"C:\\x\\y.txt", 2, "y.txt"}, {"", 4, "attachment-4"}, {" .hidden. ", 1, "hidden"},
      {"Grüße (1).pdf", 1, "Grüße (1).pdf"}, {"..", 2, "attachment-2"}};
  for (const auto& c : cases) EXPECT_EQ(inbox::clean_name(c.given, c.n), c.want) << c.given;
  // 200 letters are cut to 120.
  EXPECT_EQ(inbox::clean_name(std::string(200, 'a'), 1).size(), 120u);
}

}  // namespace

namespace {

// Cut and scrambled messages never fail: each gives a message or the placeholder.
TEST(Understand, CutAndScrambledMessagesNeverFail) {
  testing_support::TempDir d;
  // A fixed seed gives the same bytes on each run, so a failing round can be repeated. The
  // unsigned arithmetic wraps by design.
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (const char* name : {"reply.eml", "html_only.eml", "attachments.eml"}) {
    const std::string whole = fixture(name);
    // Starts with an empty message and grows by 7 bytes, so cuts fall inside headers, boundaries
    // and bodies alike.
    for (size_t cut = 0; cut <= whole.size(); cut += 7) {
      auto m = inbox::understand_into(1, whole.substr(0, cut), d.path);
      EXPECT_EQ(m.uid, 1u);
    }
    for (int round = 0; round < 200; ++round) {
      std::string s = whole;
      // Overwrites up to eight bytes, fewer if a position comes up twice. The modulo needs a
      // fixture that isn't empty.
      for (int k = 0; k < 8; ++k) s[next() % s.size()] = char(next() & 0xff);
      auto m = inbox::understand_into(2, s, d.path);
      for (const auto& a : m.attachments) {
        if (!a.path.empty()) {
          // Whatever a scrambled name turns into, a saved file must lie directly in this message's
          // own folder, neither above it nor deeper.
          EXPECT_EQ(std::filesystem::path(a.path).parent_path(), d.path / "2") << a.path;
        }
      }
    }
  }
}

}  // namespace
