// Statement files on disk: their encodings, and the files that are refused before anything is read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "bank/statement.hpp"
#include "bank_fixtures.hpp"
#include "support/memory_watch.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace {

using bank_test::error_of;

TEST(StatementFiles, EncodingsAndRefusals) {
  testing_support::TempDir dir("kelvra-bank");
  auto write = [&](const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed to the reader.
    std::ofstream(dir.path / name, std::ios::binary) << bytes;
    return dir.path / name;
  };
  // One byte E9 is é; a UTF-8 é in the same file is then two characters; 92 is ’.
  auto latin =
      db::parse_ofx(db::read_statement_file(write("latin.ofx", "<STMTTRN><NAME>Caf\xe9 \x92 \xc3\xa9<TRNAMT>-3.00")));
  // Byte 92 is ’ in Windows-1252 but a control character in Latin-1, so the expected text pins
  // which of the two tables is used.
  EXPECT_EQ(latin.transactions[0].description, "Caf\xc3\xa9 \xe2\x80\x99 \xc3\x83\xc2\xa9");
  auto utf8 = db::parse_ofx(db::read_statement_file(write("utf8.ofx", "<STMTTRN><NAME>Caf\xc3\xa9 \xe2\x82\xac")));
  EXPECT_EQ(utf8.transactions[0].description, "Caf\xc3\xa9 \xe2\x82\xac");

  EXPECT_EQ(error_of([&] { db::read_statement_file(dir.path / "missing.ofx"); }),
      "Couldn't read that file: No such file or directory (os error 2)");
  // A directory exists and can be named, so it needs a refusal apart from the one for a missing
  // file.
  EXPECT_EQ(error_of([&] { db::read_statement_file(dir.path); }), "Couldn't read that file: it isn't a regular file.");
  // A plain blocking open of a pipe with no writer waits for one, so a reader that opened it
  // before checking its kind would hang here.
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(error_of([&] { db::read_statement_file(dir.path / "pipe"); }),
      "Couldn't read that file: it isn't a regular file.");
  {
    // Seeking to 64 MiB and writing one byte makes a file of 67,108,865 bytes, one over the limit,
    // without writing the bytes between. The block closes the stream before the file is read.
    std::ofstream big(dir.path / "big.ofx", std::ios::binary);
    big.seekp((64 << 20));
    big << 'x';
  }
  EXPECT_EQ(error_of([&] { db::read_statement_file(dir.path / "big.ofx"); }),
      "That file is too big for a bank statement: Kelvra reads up to 64 MB.");
}

TEST(StatementFiles, Utf16IsRefusedByName) {
  testing_support::TempDir dir("kelvra-bank");
  // Puts a zero byte beside each ASCII character, in front of it for big-endian and after it for
  // little-endian. The braces build a string from two characters, so the zero is kept.
  auto utf16 = [](const std::string& ascii, bool big_endian) {
    std::string out;
    for (char c : ascii) out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  const std::string text = "<OFX><STMTTRN><NAME>Shop<TRNAMT>-1.00</STMTTRN></OFX>";
  // The first two texts start with a byte order mark. The third has none, so it can be recognised
  // only by its zero bytes.
  for (const std::string& bytes :
      {"\xFF\xFE" + utf16(text, false), "\xFE\xFF" + utf16(text, true), utf16(text, false)}) {
    std::ofstream(dir.path / "s.ofx", std::ios::binary) << bytes;
    EXPECT_EQ(error_of([&] { db::read_statement_file(dir.path / "s.ofx"); }),
        "That file is written in UTF-16, which Kelvra doesn't read as a bank statement. Save it as UTF-8 (or ask "
        "your bank for the OFX or QFX file as it comes) and try again.");
  }
}

// A file of millions of empty blocks took the preview past 3.5 GB. The preview holds its page, the count and the
// last line; a file of more blocks than any statement has is refused before anything is kept.
TEST(StatementFiles, PreviewsHoldAPageHoweverLongTheFile) {
  testing_support::TempDir dir("kelvra-bank");
  {
    // Both streams live in this block so that they are closed, and the files complete, before a
    // preview reads them.
    std::ofstream out(dir.path / "empty.ofx", std::ios::binary);
    out << "<OFX><ACCTID>99<CURDEF>EUR";
    // Each chunk is 100,000 tags of 9 bytes, or 900,000 bytes. Sixty-five of them stay under the
    // 64 MB limit, so it is the count of transactions that refuses the file and not its size.
    const std::string blocks = [] {
      std::string b;
      for (int i = 0; i < 100000; ++i) b += "<STMTTRN>";
      return b;
    }();
    for (int i = 0; i < 65; ++i) out << blocks;  // 6.5 million blocks, 58.5 MB
    std::ofstream many(dir.path / "many.ofx", std::ios::binary);
    many << "<OFX><ACCTID>99";
    // 300,000 is under the limit of 1,000,000. The date changes halfway, so a last line taken from
    // the first page would show the wrong date as well as the wrong name.
    for (int i = 0; i < 300000; ++i)
      many << "<STMTTRN><DTPOSTED>2024" << (i < 150000 ? "0301" : "0415") << "<TRNAMT>-1.00<NAME>Shop " << i;
  }
  // The app is created inside the watched call so that its work belongs to what is measured, and
  // the answer comes back as plain text.
  const auto empty = testing_support::run_watched([&] {
    testing_support::TestApp app;
    return app.err("bank_preview", {{"path", (dir.path / "empty.ofx").string()}});
  });
  EXPECT_FALSE(empty.killed);
  EXPECT_EQ(empty.answer,
      "This file holds more than 1,000,000 transactions, more than a bank statement has. Ask your bank for a "
      "shorter period.");
  EXPECT_LT(empty.peak_mib, 400);

  const auto many = testing_support::run_watched([&] {
    testing_support::TestApp app;
    kelvra::Json p = app.ok("bank_preview", {{"path", (dir.path / "many.ofx").string()}});
    // The page, the total and the last line are three separate parts of the reply: 50 lines are
    // held, 300,000 are counted, and the last one is Shop 299999, far outside the page.
    return std::to_string(p["transactions"].size()) + " of " + p["count"].dump() + ", first " +
           p["transactions"][0]["description"].get<std::string>() + ", last " +
           p["last"]["description"].get<std::string>() + " on " + p["last"]["posted_on"].get<std::string>();
  });
  EXPECT_FALSE(many.killed);
  EXPECT_EQ(many.answer, "50 of 300000, first Shop 0, last Shop 299999 on 2024-04-15");
  EXPECT_LT(many.peak_mib, 300);
}

}  // namespace
