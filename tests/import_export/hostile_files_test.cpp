// Hostile files through the commands: small workbooks naming one long text, wide tables, compressed bombs, NUL names.
#include <gtest/gtest.h>

#include <fstream>

#include "relay/relay_client.hpp"
#include "support/hostile_books.hpp"
#include "support/memory_watch.hpp"
#include "support/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using kelvra::Json;
using testing_support::TestApp;
using testing_support::WatchedRun;

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One command in a fresh application inside the watched child: its error, or "ok".
WatchedRun command_in_child(const std::string& name, const Json& args) {
  return testing_support::run_watched([&] {
    TestApp app;
    auto out = app.call(name, args);
    return out.ok ? std::string("ok") : out.text;
  });
}

TEST(HostileFiles, LongTextInManyCellsIsRefusedByEveryImport) {
  testing_support::TempDir dir{"kelvra-hostile"};
  testing_support::write_xlsx_one_string(dir / "s.xlsx", 1 << 20, 300, 100);
  fs::copy_file(dir / "s.xlsx", dir / "s.xlsm");
  testing_support::write_xlsb_one_string(dir / "s.xlsb", 1 << 19, 300, 100);
  testing_support::write_xls_one_string(dir / "s.xls", 300, 100);
  testing_support::write_ods_repeated_spaces(dir / "s.ods", 1000, 1000);
  testing_support::write_zip(dir / "desk.zip", {{"Default.xlsx", bytes_of(dir / "s.xlsx")}});
  EXPECT_LT(fs::file_size(dir / "desk.zip"), 100u << 10);
  struct Case {
    std::string command, file;
  };
  const std::vector<Case> cases = {
      {"import_file", "s.xlsx"},
      {"import_file", "s.xlsm"},
      {"import_file", "s.xlsb"},
      {"import_file", "s.xls"},
      {"import_file", "s.ods"},
      {"import_workbook", "s.xlsx"},
      {"restore_backup", "desk.zip"},
  };
  for (const auto& c : cases) {
    const WatchedRun run = command_in_child(c.command, {{"path", (dir / c.file).string()}});
    EXPECT_FALSE(run.killed) << c.command << " " << c.file;
    EXPECT_LT(run.peak_mib, 1024) << c.command << " " << c.file;
    EXPECT_NE(run.answer.find("far more than a file of this size can honestly carry"), std::string::npos)
        << c.command << " " << c.file << ": " << run.answer;
  }
}

// Each workbook of a desk back-up stays under its own bound, but together they
// pass the bound the back-up's size gives: refused, not all written out.
TEST(HostileFiles, ADeskBackUpIsBoundAsAWhole) {
  testing_support::TempDir dir{"kelvra-hostile"};
  testing_support::write_xlsx_one_string(dir / "a.xlsx", 1 << 20, 130, 1);
  testing_support::write_xlsx_one_string(dir / "b.xlsx", 1 << 20, 131, 1);
  testing_support::write_zip(
      dir / "two.zip", {{"A.xlsx", bytes_of(dir / "a.xlsx")}, {"B.xlsx", bytes_of(dir / "b.xlsx")}});
  const WatchedRun two = command_in_child("restore_backup", {{"path", (dir / "two.zip").string()}});
  EXPECT_FALSE(two.killed);
  EXPECT_LT(two.peak_mib, 1024);
  EXPECT_EQ(two.answer,
      "The back-up's workbooks hold more than 256 MB of text together, far more than a file of this size can "
      "honestly carry.");
}

// One such workbook alone is honest and restores whole: its cells go into the
// table a slice at a time, and what the engine frees between its scans goes
// back, so the peak stays near four times its text, not six.
TEST(HostileFiles, ALongTextDeskWorkbookRestoresInBoundedMemory) {
  testing_support::TempDir dir{"kelvra-hostile"};
  testing_support::write_xlsx_one_string(dir / "a.xlsx", 1 << 20, 130, 1);
  testing_support::write_zip(dir / "one.zip", {{"A.xlsx", bytes_of(dir / "a.xlsx")}});
  const WatchedRun run = testing_support::run_watched(
      [&] {
        TestApp app;
        Json out = app.ok("restore_backup", {{"path", (dir / "one.zip").string()}});
        const Json& t = out["datasets"].at(0);
        return out["message"].get<std::string>() + " " + t["rows"].dump() + " " +
               std::to_string(t["columns"].at(0)["name"].get<std::string>().size());
      },
      1024);
  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.answer, "Restored 1 workspace from the Desk backup. 129 " + std::to_string(1 << 20));
  EXPECT_LT(run.peak_mib, 720);
}

// A large project file opens a chunk of rows at a time, never held whole as
// text or as a document (which took about twelve times its size).
TEST(HostileFiles, AProjectOpensInMemoryFarBelowItsDocument) {
  testing_support::TempDir dir{"kelvra-hostile"};
  const fs::path path = dir / "big.kvr";
  size_t rows = 0;
  {
    std::ofstream out(path, std::ios::binary);
    out << R"({"format":"kelvra-project","version":1,"datasets":[{"name":"Big","columns":[)";
    for (int c = 0; c < 10; ++c) out << (c ? "," : "") << R"({"name":"c)" << c << R"(","type":"text"})";
    out << R"(],"rows":[)";
    std::string row;
    for (; static_cast<uint64_t>(out.tellp()) < (120u << 20); ++rows) {
      row = rows ? ",[" : "[";
      for (int c = 0; c < 10; ++c) row += (c ? ",\"" : "\"") + std::to_string(rows * 10 + c) + "ab\"";
      out << row << "]";
    }
    out << "]}]}";
  }
  const WatchedRun run = testing_support::run_watched([&] {
    TestApp app;
    Json t = app.ok("open_project", {{"path", path.string()}})[0];
    return t["rows"].dump() + " " + t["columns"].dump().substr(0, 2);
  });
  EXPECT_EQ(run.answer, std::to_string(rows) + " [{");
  EXPECT_LT(run.peak_mib, 600);
}

// Type detection checks wide tables in batches: a thousand columns stay cheap.
TEST(HostileFiles, WideTablesImportInBoundedMemory) {
  testing_support::TempDir dir{"kelvra-hostile"};
  std::string head, row;
  for (int i = 0; i < 1000; ++i) {
    head += (i ? "," : "") + std::string("c") + std::to_string(i);
    row += (i ? "," : "") + (i % 2 ? std::to_string(i) : "t" + std::to_string(i));
  }
  std::ofstream(dir / "wide.csv") << head << "\n" << row << "\n";
  const WatchedRun run = testing_support::run_watched([&] {
    TestApp app;
    Json t = app.ok("import_csv", {{"path", (dir / "wide.csv").string()}});
    const auto& cols = t["columns"];
    return std::to_string(cols.size()) + " " + cols[0]["type"].get<std::string>() + " " +
           cols[1]["type"].get<std::string>() + " " + cols[999]["type"].get<std::string>();
  });
  EXPECT_EQ(run.answer, "1000 text number number");
  EXPECT_LT(run.peak_mib, 600);
}

std::string gzip_of(const std::string& text) { return db::relay::gzip(text); }

TEST(HostileFiles, CompressedCsvThatUnpacksFarBeyondItsSize) {
  testing_support::TempDir dir{"kelvra-hostile"};
  // 1.2 GB of one repeated line in a few hundred KB (one packed megabyte,
  // its member repeated) is refused before the engine reads it; an honest
  // packed file still imports.
  {
    std::string block;
    for (int i = 0; i < (1 << 18); ++i) block += "1,2\n";
    const std::string member = gzip_of(block);
    std::string out = gzip_of("a,b\n");
    for (int i = 0; i < 1200; ++i) out += member;
    std::ofstream(dir / "bomb.csv.gz", std::ios::binary) << out;
  }
  EXPECT_LT(fs::file_size(dir / "bomb.csv.gz"), 8u << 20);
  std::ofstream(dir / "fine.csv.gz", std::ios::binary) << gzip_of("a,b\n1,2\n3,4\n");
  TestApp app;
  const std::string why = app.err("import_csv", {{"path", (dir / "bomb.csv.gz").string()}});
  EXPECT_NE(why.find("unpacks to more than"), std::string::npos) << why;
  EXPECT_EQ(app.ok("import_csv", {{"path", (dir / "fine.csv.gz").string()}})["rows"], 2);
}

TEST(HostileFiles, NulInNamesAndPathsIsRefusedWithTheNameRule) {
  testing_support::TempDir dir{"kelvra-hostile"};
  std::ofstream(dir / "nul.json") << "[{\"a\\u0000b\": 1}]";
  TestApp app;
  EXPECT_EQ(app.err("import_file", {{"path", (dir / "nul.json").string()}}),
      "A column name can't contain the character U+0000 (NUL).");
  std::ofstream(dir / "a.txt") << "x";
  EXPECT_EQ(app.err("attach_add",
                {{"table", "T"}, {"row", "r"}, {"paths", {(dir / "a.txt").string() + std::string(1, '\0') + ".png"}}}),
      "A file path can't contain the character U+0000 (NUL).");
}

}  // namespace
