// Damaged statements: every fixture cut at every byte, and random bytes, parse or refuse without a crash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bank/statement.hpp"
#include "bank_fixtures.hpp"

namespace {

// Parses or refuses with a sentence; anything else fails the test.
size_t parse_any(const std::string& text) {
  // A std::runtime_error counts as a refusal and answers 0. Any other exception leaves this
  // function and fails the running test.
  try {
    return db::parse_ofx(text).transactions.size();
  } catch (const std::runtime_error&) {
    return 0;
  }
}

std::vector<std::string> fixtures() {
  return {bank_test::kSgml, bank_test::kXml, bank_test::kQfx, bank_test::kBankAndCard, bank_test::kTransfer,
      bank_test::lower(bank_test::kSgml), bank_test::crlf(bank_test::kXml)};
}

TEST(DamagedStatements, EveryCutOfEveryFixture) {
  for (const auto& f : fixtures()) {
    size_t most = 0;
    // n runs up to and including f.size(), so the empty text and the whole fixture are both tried.
    // The best count is kept because the whole text may be refused: kBankAndCard names two
    // accounts, so its lines can come only from a shorter cut.
    for (size_t n = 0; n <= f.size(); ++n) most = std::max(most, parse_any(f.substr(0, n)));
    EXPECT_GT(most, 0u);
  }
}

TEST(DamagedStatements, RandomBytesAndMixedTags) {
  // mt19937 gives the same numbers for the same seed everywhere, so a failing round can be
  // repeated.
  std::mt19937 rng(49);
  const std::vector<std::string> pieces = {"<STMTTRN>", "</STMTTRN>", "</BANKTRANLIST>", "<BANKACCTFROM>",
      "<CCACCTFROM>", "<ACCTID>", "<NAME>", "<TRNAMT>", "&#", "&amp;", "<", ">", ";", "1,2", "\xe9"};
  for (const auto& f : fixtures()) {
    for (int round = 0; round < 300; ++round) {
      std::string t = f;
      const int edits = 1 + static_cast<int>(rng() % 8);
      // Erasing can empty the text, and rng() % 0 is undefined, so the edits stop there.
      for (int e = 0; e < edits && !t.empty(); ++e) {
        const size_t at = rng() % t.size();
        switch (rng() % 3) {
          case 0: t[at] = static_cast<char>(rng() % 256); break;
          case 1: t.insert(at, pieces[rng() % pieces.size()]); break;
          default: t.erase(at, rng() % 16); break;
        }
      }
      parse_any(t);
    }
  }
  std::string noise(4096, '\0');
  for (int round = 0; round < 200; ++round) {
    for (char& c : noise) c = static_cast<char>(rng() % 256);
    parse_any(noise);
    // The tag in front takes the noise past the refusal of files without transactions and into the
    // reading of a block.
    parse_any("<STMTTRN>" + noise);
  }
}

TEST(DamagedStatements, RandomCsvRows) {
  std::mt19937 rng(7);
  db::CsvMap m;
  m.date = 0;
  m.description = 1;
  m.paid_in = 2;
  m.paid_out = 3;
  // Rows have at most four cells, so column 9 lies past the end of each row and the memo is read
  // from a missing cell.
  m.memo = 9;
  const std::string alphabet = "0123456789/-.+eE, \xc3\xa9naif";
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::vector<std::string>> rows(1 + rng() % 3);
    for (auto& r : rows) {
      r.resize(rng() % 5);
      for (auto& cell : r)
        for (size_t k = rng() % 14; k > 0; --k) cell += alphabet[rng() % alphabet.size()];
    }
    m.day_first = rng() % 2;
    try {
      // A date is empty or at least ten bytes long; it can be longer, as a five-digit year gives
      // 99999-03-05.
      for (const auto& t : db::parse_bank_csv(rows, m))
        EXPECT_TRUE(t.posted_on.empty() || t.posted_on.size() >= 10) << t.posted_on;
    } catch (const std::runtime_error&) {
    }
  }
}

}  // namespace
