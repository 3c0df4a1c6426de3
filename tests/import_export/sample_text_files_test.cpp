// The sample table's fixed rows, and reading and writing whole text files.
#include <filesystem>
#include <string>

#include "csv_files.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using csv_test::put;
using csv_test::slurp;
namespace fs = std::filesystem;
class Sample : public Workspace {
 protected:
  // Returns the visible cells of one row by its __rid, counted from 1. The two internal columns
  // are left out, so index 0 is the ID, 3 the Email and 4 the City.
  std::vector<std::string> row_of(const std::string& id, int rid) {
    auto r = sql("SELECT * EXCLUDE (__rid, __ord) FROM " + tbl(id) + " WHERE __rid = " + std::to_string(rid));
    std::vector<std::string> out;
    for (size_t c = 0; c < r.cols(); ++c) out.push_back(r.text(0, c));
    return out;
  }
};

TEST_F(Sample, FiveThousandDeterministicRows) {
  Json info = call("load_sample");
  std::string id = info["id"];
  EXPECT_EQ(info["name"], "sample_customers.csv");
  EXPECT_EQ(info["rows"], 5000);
  std::vector<std::string> cols;
  for (const auto& c : info["columns"]) cols.push_back(c["name"]);
  EXPECT_EQ(cols, (std::vector<std::string>{
                      "ID", "First Name", "Last Name", "Email", "City", "Plan", "MRR", "Signup Date", "Status"}));
  auto first = row_of(id, 1), last = row_of(id, 5000);
  // The number in the ID is the row number plus 1000, so row 1 is C1001 and row 5,000 is C6000.
  EXPECT_EQ(first[0], "C1001");
  // Compares from City onward; names and email are checked below against each other.
  EXPECT_EQ((std::vector<std::string>(first.begin() + 4, first.end())),
      (std::vector<std::string>{"Miami", "Pro", "29", "2024-02-02", "Active"}));
  EXPECT_EQ(last[0], "C6000");
  EXPECT_EQ((std::vector<std::string>(last.begin() + 4, last.end())),
      (std::vector<std::string>{"Austin", "Free", "0", "2024-09-06", "Pending"}));
  // Row 20 uses the names at index 0, like row 5,000.
  EXPECT_EQ(row_of(id, 20)[1], last[1]);
  EXPECT_EQ(row_of(id, 20)[2], last[2]);
  std::string email = first[1] + "." + first[2] + "@example.com";
  // std::tolower is undefined for negative values, hence the cast through unsigned char.
  for (auto& ch : email) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(first[3], email);
  // Names repeat after 20 rows, so row 21 has the names and the email of row 1, while city and
  // date go their own way.
  EXPECT_EQ(row_of(id, 21),
      (std::vector<std::string>{"C1021", first[1], first[2], email, "Atlanta", "Pro", "29", "2024-10-22", "Active"}));
  // Counts over the whole table, which single rows can't show. The slice [9:10] takes the day from
  // a date such as 2024-02-02, and as days have two digits their text order is their number order.
  auto counts =
      sql("SELECT count(DISTINCT Email), count(*) FILTER (WHERE Email <> lower(Email)), "
          "count(*) FILTER (WHERE Status = 'Active'), count(*) FILTER (WHERE Status = 'Pending'), "
          "count(*) FILTER (WHERE Plan = 'Enterprise'), max(\"Signup Date\"[9:10]) FROM " +
          tbl(id));
  // Twenty names give twenty emails, so emails repeat and can't serve as a key.
  EXPECT_EQ(counts.i64(0, 0), 20);
  EXPECT_EQ(counts.i64(0, 1), 0);
  // Half the rows are Active, about a sixth Pending (5,000 / 6 is 833.3) and a quarter on
  // Enterprise.
  EXPECT_EQ(counts.i64(0, 2), 2500);
  EXPECT_EQ(counts.i64(0, 3), 834);
  EXPECT_EQ(counts.i64(0, 4), 1250);
  EXPECT_EQ(counts.text(0, 5), "27");
  Json a = last_audit();
  EXPECT_EQ(a["action"], "Created table");
  EXPECT_EQ(a["detail"], "Loaded sample (5,000 rows)");

  Json again = call("load_sample");
  EXPECT_EQ(again["name"], "sample_customers.csv 2");
  std::string q = "SELECT * EXCLUDE (__rid, __ord) FROM ";
  // EXCEPT ALL respects how often a row occurs, where a plain EXCEPT would first drop duplicates.
  // Nothing left over means the second load has the rows of the first.
  EXPECT_EQ(sql("SELECT count(*) FROM (" + q + tbl(id) + " EXCEPT ALL " + q + tbl(again["id"]) + ")").i64(0, 0), 0);
}

using TextFiles = Workspace;

TEST_F(TextFiles, ReadAndWriteWholeFiles) {
  const std::string p = (dir / "notes.txt").string();
  EXPECT_EQ(call("write_text_file", {{"path", p}, {"content", "long first text\n"}}), Json(nullptr));
  // Shorter than the first text, so a write that didn't cut the file would leave the old tail
  // behind.
  call("write_text_file", {{"path", p}, {"content", "caf\u00e9"}});
  EXPECT_EQ(slurp(p), "caf\u00e9");  // replaced whole, nothing added
  EXPECT_EQ(call("read_text_file", {{"path", p}}), "caf\u00e9");
  call("write_text_file", {{"path", p}, {"content", ""}});
  EXPECT_EQ(fs::file_size(p), 0u);
  // An empty file is a valid text and reads as "", not as an error.
  EXPECT_EQ(call("read_text_file", {{"path", p}}), "");

  // A lone E9 byte is Latin-1 for the accented letter but not valid UTF-8.
  put(dir / "latin1.txt", "caf\xe9");
  struct Case {
    std::string cmd;
    Json args;
    std::string has;
  } cases[] = {
      {"read_text_file", {{"path", (dir / "latin1.txt").string()}}, "UTF-8"},
      {"read_text_file", {{"path", (dir / "missing.txt").string()}}, "There is no file at"},
      {"read_text_file", {{"path", dir.path.string()}}, "is a folder, not a file."},
      {"write_text_file", {{"path", (dir / "no/dir/x.txt").string()}, {"content", "x"}},
          "/no/dir\u201d doesn't exist."},
  };
  for (const auto& c : cases) {
    std::string got = fails(c.cmd, c.args);
    EXPECT_NE(got.find(c.has), std::string::npos) << got;
  }
  // The refused write must not have created the folders that were lacking.
  EXPECT_FALSE(fs::exists(dir / "no"));
}

}  // namespace
}  // namespace edit_test
