// The readers' bound on cell text: small files that name one long text in many cells are refused in bounded memory, honest ones read whole.
#include <gtest/gtest.h>

#include "platform/workbook/workbook.hpp"
#include "support/hostile_books.hpp"
#include "support/memory_watch.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

std::string text_of(const workbook::Cell& c) { return c.kind == workbook::Cell::Kind::Text ? c.text : "x"; }

// The first sheet's size as "rows x width, N bytes", or the error.
std::string read_first(const fs::path& p) {
  auto book = workbook::open_workbook(p);
  auto area = book->read(0, text_of);
  size_t bytes = 0;
  for (const auto& r : area.rows)
    for (const auto& v : r) bytes += v.size();
  return std::to_string(area.rows.size()) + " x " + std::to_string(area.width) + ", " + std::to_string(bytes) +
         " bytes";
}

TEST(ReaderMemory, OneLongTextInManyCellsIsRefused) {
  TempDir dir{"kelvra-wbmem"};
  struct Case {
    const char* file;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"s.xlsx", [](const fs::path& p) { write_xlsx_one_string(p, 1 << 20, 300, 100); }},
      {"s.xlsm", [](const fs::path& p) { write_xlsx_one_string(p, 1 << 20, 300, 100); }},
      {"s.xlsb", [](const fs::path& p) { write_xlsb_one_string(p, 1 << 19, 300, 100); }},
      {"s.xls", [](const fs::path& p) { write_xls_one_string(p, 300, 100); }},
      {"s.ods", [](const fs::path& p) { write_ods_repeated_spaces(p, 1000, 1000); }},
  };
  for (const auto& c : cases) {
    const fs::path p = dir / c.file;
    c.make(p);
    EXPECT_LT(fs::file_size(p), 600u << 10) << c.file;
    const WatchedRun run = run_watched([&] { return read_first(p); });
    EXPECT_FALSE(run.killed) << c.file;
    EXPECT_LT(run.peak_mib, 1024) << c.file;
    EXPECT_NE(run.answer.find("far more than a file of this size can honestly carry"), std::string::npos)
        << c.file << ": " << run.answer;
  }
}

TEST(ReaderMemory, HonestTextsReadWhole) {
  TempDir dir{"kelvra-wbmem"};
  // 200 MB of text from a small file: under the floor, so every cell comes back.
  write_xlsx_one_string(dir / "wide.xlsx", 100 << 10, 20, 100);
  WatchedRun run = run_watched([&] { return read_first(dir / "wide.xlsx"); });
  EXPECT_EQ(run.answer, "20 x 100, " + std::to_string(2000u * (100u << 10)) + " bytes");
  EXPECT_LT(run.peak_mib, 1024);

  // Millions of empty strings take no room of their own, and still set the area.
  write_xlsx_one_string(dir / "empty.xlsx", 0, 5000, 1000, true);
  run = run_watched([&] {
    auto area = workbook::open_workbook(dir / "empty.xlsx")->read(0, text_of);
    size_t longest = 0;
    for (const auto& r : area.rows) longest = std::max(longest, r.size());
    return std::to_string(area.rows.size()) + " x " + std::to_string(area.width) + ", longest " +
           std::to_string(longest);
  });
  EXPECT_EQ(run.answer, "5000 x 1000, longest 0");
  EXPECT_LT(run.peak_mib, 160) << "5 million empty cells";
}

// A cell past the last column or row is refused, as the other formats refuse it, not dropped.
TEST(ReaderMemory, OdsCellsPastTheSheetsLimits) {
  TempDir dir{"kelvra-wbmem"};
  const std::string head =
      "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
      "<office:body><office:spreadsheet><table:table table:name=\"S\">";
  const std::string tail = "</table:table></office:spreadsheet></office:body></office:document-content>";
  const std::string x = "<table:table-cell office:value-type=\"string\"><text:p>x</text:p></table:table-cell>";
  struct Case {
    std::string rows, expect;
  };
  const std::vector<Case> cases = {
      {"<table:table-row><table:table-cell table:number-columns-repeated=\"16383\"/>" + x + "</table:table-row>",
          "1 x 1"},
      {"<table:table-row><table:table-cell table:number-columns-repeated=\"16384\"/>" + x + "</table:table-row>",
          "limits"},
      {"<table:table-row table:number-rows-repeated=\"1048575\"/><table:table-row>" + x + "</table:table-row>",
          "1 x 1"},
      {"<table:table-row table:number-rows-repeated=\"1048576\"/><table:table-row>" + x + "</table:table-row>",
          "limits"},
      // Empty cells past the edge are the usual padding of a saved sheet.
      {"<table:table-row>" + x + "<table:table-cell table:number-columns-repeated=\"20000\"/></table:table-row>",
          "1 x 1"},
  };
  for (const auto& c : cases) {
    write_zip(dir / "e.ods",
        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", head + c.rows + tail}});
    std::string got;
    try {
      got = read_first(dir / "e.ods");
    } catch (const kelvra::UserError& e) {
      got = e.what();
    }
    EXPECT_NE(got.find(c.expect), std::string::npos) << c.rows << " → " << got;
  }
}

}  // namespace
