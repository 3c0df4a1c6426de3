// Statement files on disk: their encodings, and the files that are refused before anything is read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "bank/statement.hpp"
#include "bank_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

using bank_test::error_of;

TEST(StatementFiles, EncodingsAndRefusals) {
  testing_support::TempDir dir("kelvra-bank");
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.path / name, std::ios::binary) << bytes;
    return dir.path / name;
  };
  // One byte E9 is é; a UTF-8 é in the same file is then two characters; 92 is ’.
  auto latin = db::parse_ofx(db::read_statement_file(
      write("latin.ofx", "<STMTTRN><NAME>Caf\xe9 \x92 \xc3\xa9<TRNAMT>-3.00")));
  EXPECT_EQ(latin.transactions[0].description, "Caf\xc3\xa9 \xe2\x80\x99 \xc3\x83\xc2\xa9");
  auto utf8 = db::parse_ofx(db::read_statement_file(write("utf8.ofx", "<STMTTRN><NAME>Caf\xc3\xa9 \xe2\x82\xac")));
  EXPECT_EQ(utf8.transactions[0].description, "Caf\xc3\xa9 \xe2\x82\xac");

  EXPECT_EQ(error_of([&] { db::read_statement_file(dir.path / "missing.ofx"); }),
            "Couldn't read that file: No such file or directory (os error 2)");
  EXPECT_EQ(error_of([&] { db::read_statement_file(dir.path); }), "Couldn't read that file: it isn't a regular file.");
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(error_of([&] { db::read_statement_file(dir.path / "pipe"); }),
            "Couldn't read that file: it isn't a regular file.");
  {
    std::ofstream big(dir.path / "big.ofx", std::ios::binary);
    big.seekp((64 << 20));
    big << 'x';
  }
  EXPECT_EQ(error_of([&] { db::read_statement_file(dir.path / "big.ofx"); }),
            "That file is too big for a bank statement: Kelvra reads up to 64 MB.");
}

}  // namespace
