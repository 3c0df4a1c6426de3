// CSV export: display order, masked columns, file endings ignored, failures that keep the old file.
#include <filesystem>
#include <set>
#include <string>

#include "csv_files.hpp"
#include "import_export/dialect_marks.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using csv_test::put;
using csv_test::slurp;
namespace fs = std::filesystem;

class ExportFile : public Workspace {
 protected:
  std::string out(const std::string& name = "out.csv") { return (dir / name).string(); }
  void export_ok(const std::string& id, const std::string& path) { call("export_csv", {{"id", id}, {"path", path}}); }
  // Names in the folder other than the given ones (left-over temporary files).
  std::vector<std::string> others(const std::set<std::string>& known) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path))
      if (!known.count(e.path().filename().string())) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(ExportFile, DisplayOrderAndMaskedSensitiveColumns) {
  std::string id = table("Cards", {"name", "number", "note"},
      {{"a", "", "x"}, {"b", "   ", "y"}, {"c", "abc", "z"}, {"d", "4111111111111111", "w"}, {"e", " 12345 ", "v"},
          {"f", "caf\u00e9 \u00e0 b\u00f6\u00f6k", "u"}});
  std::string other = table("Other", {"number"}, {{"999999"}});
  // Display order is not row-id order; the first row's number is NULL.
  sql("UPDATE " + tbl(id) + " SET __ord = 10 - __rid; UPDATE " + tbl(id) + " SET number = NULL WHERE __rid = 1");
  db()->c().query("INSERT INTO __kv (k, v) VALUES ('fields', ?)",
      {std::string(R"({"defs":[{"table":"Cards","column":"number","kind":"sensitive"},)"
                   R"({"table":"cards","column":"note","kind":"sensitive"},)"
                   R"({"table":"Cards","column":"gone","kind":"sensitive"},)"
                   R"({"table":"Cards","column":"name","kind":"text"}]})")});
  export_ok(id, out());
  EXPECT_EQ(slurp(out()),
      "name,number,note\n"
      "f,\u2022\u2022\u2022\u2022 b\u00f6\u00f6k,u\n"
      "e,\u2022\u2022\u2022\u2022 2345,v\n"
      "d,\u2022\u2022\u2022\u2022 1111,w\n"
      "c,\u2022\u2022\u2022\u2022,z\n"
      "b,\"\",y\n"
      "a,\"\",x\n");
  // The same column name in another table is not that table's field.
  export_ok(other, out("other.csv"));
  EXPECT_EQ(slurp(out("other.csv")), "number\n999999\n");
}

// A column with ';', '|', a tab or a single quote in any value, as written
// (masked), is quoted throughout, wherever the value lies; the others only
// where a value needs it. The same in storage order and in another order.
TEST_F(ExportFile, ColumnsHoldingADialectCharacterAreQuotedThroughout) {
  const int n = 5000;
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < n; ++i)
    rows.push_back({"v" + std::to_string(i), i == n - 1 ? "a;b" : "x", i == 10 ? "t\tu" : "t",
        i == 7 ? "12;45678" : "0000", i == 4000 ? "xx'|12" : "9999", i == 3 ? "it's" : "ok"});
  std::string id = table("T", {"p", "late", "tab", "hidden", "shown", "early"}, rows);
  db()->c().query("INSERT INTO __kv (k, v) VALUES ('fields', ?)",
      {std::string(R"({"defs":[{"table":"T","column":"hidden","kind":"sensitive"},)"
                   R"({"table":"T","column":"shown","kind":"sensitive"}]})")});
  auto line = [&](int i) {
    const auto& r = rows[static_cast<size_t>(i)];
    const std::string hidden = r[3] == "0000" ? "\u2022\u2022\u2022\u2022" : "\u2022\u2022\u2022\u2022 5678";
    const std::string shown = r[4] == "9999" ? "\u2022\u2022\u2022\u2022" : "\u2022\u2022\u2022\u2022 '|12";
    return r[0] + ",\"" + r[1] + "\",\"" + r[2] + "\"," + hidden + ",\"" + shown + "\",\"" + r[5] + "\"\n";
  };
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "display order against storage" : "display order as stored");
    if (reversed) sql("UPDATE " + tbl(id) + " SET __ord = -__ord");
    std::string want = "p,\"late\",\"tab\",hidden,\"shown\",\"early\"\n";  // quoted names too
    for (int k = 0; k < n; ++k) want += line(reversed ? n - 1 - k : k);
    export_ok(id, out());
    const std::string got = slurp(out());
    EXPECT_TRUE(got == want) << got.substr(0, 300);
  }
  // With no such character anywhere, nothing is quoted.
  std::string plain = table("P", {"a", "b"}, {{"1", "x y"}, {"2", "z"}});
  export_ok(plain, out("plain.csv"));
  EXPECT_EQ(slurp(out("plain.csv")), "a,b\n1,x y\n2,z\n");
}

// A dialect character is found wherever it stands in a text, short (held
// inline) or long; letters whose bytes differ from one only in the high bit
// (», ü, §, ĉ) mark nothing.
TEST_F(ExportFile, ADialectCharacterIsFoundAtAnyPlaceInAText) {
  const std::string near = "a \u00bb\u00fc\u00a7\u0109:{<& b";
  std::vector<std::string> cols = {"near"};
  std::vector<std::vector<std::string>> rows(2, std::vector<std::string>{near});
  for (char ch : {';', '|', '\t', '\''})
    for (size_t len : {1, 5, 12, 13, 30})
      for (size_t at : {size_t(0), len / 2, len - 1}) {
        std::string v(len, 'x');
        v[at] = ch;
        cols.push_back("c" + std::to_string(cols.size()));
        rows[0].push_back("plain");
        rows[1].push_back(v);
      }
  std::string want;
  for (const auto& r : std::vector<std::vector<std::string>>{cols, rows[0], rows[1]}) {
    want += r[0];
    for (size_t i = 1; i < r.size(); ++i) want += ",\"" + r[i] + "\"";
    want += "\n";
  }
  export_ok(table("D", cols, rows), out());
  EXPECT_EQ(slurp(out()), want);
}

// The look through a written file finds a dialect character in any value,
// wherever it falls against the read blocks (1 MiB), the 32-byte steps and
// the middle of a file read in two halves, and never takes the header's
// names for values.
TEST_F(ExportFile, TheWrittenFileShowsWhetherAnyValueHoldsADialectCharacter) {
  const std::string header = "v\n";
  const size_t mib = size_t(1) << 20;
  struct Case {
    std::string what, text;
    bool holds;
  };
  std::vector<Case> cases = {
      {"header only", "\"a;b\nc|d\",e'f\tg\nplain,row\n", false},
      {"quoted header with a doubled quote", "\"x\"\";\"\nok\n", false},
      {"nothing", header + std::string(3 * mib + 17, 'x') + "\n", false},
      {"an empty file", "", false},
      {"high-bit neighbours",
          header +
              "\u00bb\u00fc\u00a7\u0109\u00bb\u00fc\u00a7\u0109\u00bb\u00fc\u00a7\u0109\u00bb\u00fc\u00a7\u0109\u00bb\n",
          false},
      {"right after the header", header + ";" + std::string(100, 'x'), true},
      {"a header without a line end", "a;b", false},
  };
  // The long file's halves meet at its middle, read at once when split.
  const size_t mid = (header.size() + 2 * mib + 64) / 2;
  for (char ch : {';', '|', '\t', '\''})
    for (size_t at : {size_t(5), size_t(31), size_t(32), size_t(33), mib - 3, mib - 2, mib - 1, mib, mib + 1, mid - 1,
             mid, mid + 1, 2 * mib + 40, 2 * mib + 65}) {
      std::string text = header + std::string(2 * mib + 64, 'x');
      text[at] = ch;
      cases.push_back({std::string("at ") + std::to_string(at) + " of a long file: " + std::string(1, ch), text, true});
    }
  for (size_t tail = 1; tail < 40; ++tail) {
    std::string text = header + std::string(tail, 'y');
    text.back() = '|';
    cases.push_back({"last of " + std::to_string(tail), text, true});
  }
  for (const auto& c : cases) {
    put(out("look.csv"), c.text);
    EXPECT_EQ(db::values_may_hold_dialect(out("look.csv")), c.holds) << c.what;
    EXPECT_EQ(db::values_may_hold_dialect(out("look.csv"), off_t(mib)), c.holds) << c.what << ", split";
  }
}

TEST_F(ExportFile, UnreadableFieldDefinitionsMaskNothing) {
  std::string id = table("Cards", {"number"}, {{"4111111111111111"}});
  db()->c().query("INSERT INTO __kv (k, v) VALUES ('fields', ?)",
      {std::string(R"({"defs":[{"table":"Cards","column":"number","kind":"sensitive"},{"table":1}]})")});
  export_ok(id, out());
  EXPECT_EQ(slurp(out()), "number\n4111111111111111\n");
}

TEST_F(ExportFile, HeaderOnlyForAnEmptyTableAndUnknownIds) {
  std::string id = table("Empty", {"a", "b c"}, {});
  export_ok(id, out());
  EXPECT_EQ(slurp(out()), "a,b c\n");
  call("delete_dataset", {{"id", id}});
  EXPECT_EQ(fails("export_csv", {{"id", id}, {"path", out("gone.csv")}}), "Unknown dataset");
  EXPECT_FALSE(fs::exists(out("gone.csv")));
}

// The file name's ending must not choose another format or a compression.
TEST_F(ExportFile, ExtensionChangesNothing) {
  std::string id = table("T", {"v"}, {{"1,2"}, {"x"}});
  for (const char* name : {"out.csv.gz", "out.parquet", "out.json", "out.zst", "it's.csv", "no extension"}) {
    export_ok(id, out(name));
    EXPECT_EQ(slurp(out(name)), "v\n\"1,2\"\nx\n") << name;
  }
}

TEST_F(ExportFile, FailureLeavesTheEarlierFileIntact) {
  std::string id = table("T", {"v"}, {{"1"}, {"2"}, {"3"}});
  put(out(), "earlier export\n");
  fs::permissions(out(), fs::perms::owner_read | fs::perms::owner_write);
  // The rows fail while they are being written.
  sql("CREATE VIEW boom AS SELECT __rid, __ord, CASE WHEN __rid = 3 THEN error('disk trouble') ELSE v END AS v FROM " +
      tbl(id));
  std::string real = tbl(id);
  db()->datasets[0].tbl = "boom";
  std::string got = fails("export_csv", {{"id", id}, {"path", out()}});
  EXPECT_NE(got.find("disk trouble"), std::string::npos) << got;
  EXPECT_EQ(slurp(out()), "earlier export\n");
  EXPECT_TRUE(others({"out.csv", "data"}).empty());

  // A table whose listed column is missing fails with the engine's text.
  db()->datasets[0].tbl = real;
  db()->datasets[0].info.columns[0].name = "nope";
  got = fails("export_csv", {{"id", id}, {"path", out()}});
  EXPECT_NE(got.find("nope"), std::string::npos) << got;
  EXPECT_EQ(slurp(out()), "earlier export\n");

  // Success replaces the file and keeps its permissions.
  db()->datasets[0].info.columns[0].name = "v";
  export_ok(id, out());
  EXPECT_EQ(slurp(out()), "v\n1\n2\n3\n");
  EXPECT_EQ(fs::status(out()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(others({"out.csv", "data"}).empty());

  // A folder that does not exist: an error and nothing written.
  got = fails("export_csv", {{"id", id}, {"path", out("no/such/dir/x.csv")}});
  EXPECT_FALSE(got.empty());
  EXPECT_TRUE(others({"out.csv", "data"}).empty());
}

TEST_F(ExportFile, WritesThroughALink) {
  std::string id = table("T", {"v"}, {{"1"}});
  put(out("real.csv"), "old\n");
  fs::create_symlink(dir / "real.csv", dir / "link.csv");
  export_ok(id, out("link.csv"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(slurp(out("real.csv")), "v\n1\n");
}

}  // namespace
}  // namespace edit_test
