// CSV import: header names, row numbering, large files, refusals, literal paths and odd file names.
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "csv_files.hpp"
#include "import_export/csv_source.hpp"
#include "queries/page_read.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

using csv_test::put;
using Import = Workspace;

std::vector<std::string> names(const Json& info) {
  std::vector<std::string> out;
  for (const auto& c : info["columns"]) out.push_back(c["name"].get<std::string>());
  return out;
}

TEST_F(Import, ReadsHeaderRowsAndNumbering) {
  // Repeated and blank header names, a quoted line break, a blank line and a
  // short row padded with NULL.
  put(dir / "people.csv", "a,a,,b,A\n1,\"x\ny\",3,4,5\n\n6,7\n8,\"q,\"\"r\"\"\",9,10,11\n");
  Json info = call("import_csv", {{"path", (dir / "people.csv").string()}});
  EXPECT_EQ(info["name"], "people.csv");
  EXPECT_EQ(names(info), (std::vector<std::string>{"a", "a_1", "column2", "b", "A_2"}));
  EXPECT_EQ(info["rows"], 3);
  EXPECT_EQ(info["kind"], "data");
  EXPECT_EQ(info["first_row_is_header"], true);
  EXPECT_TRUE(info["segments"].empty());
  std::string id = info["id"];
  EXPECT_EQ(sql("SELECT string_agg(__rid::VARCHAR || ':' || __ord::VARCHAR || ':' || coalesce(a_1, 'NULL') || ':' || "
                "coalesce(b, 'NULL'), '|' ORDER BY __ord) FROM " +
                tbl(id))
                .text(0, 0),
      "1:1.0:x\ny:4|2:2.0:7:NULL|3:3.0:q,\"r\":10");
  EXPECT_EQ(sql("SELECT data_type FROM information_schema.columns WHERE table_name = '" + tbl(id) +
                "' ORDER BY ordinal_position")
                .text(0, 0),
      "BIGINT");
  Json a = last_audit();
  EXPECT_EQ(a["action"], "Imported file");
  EXPECT_EQ(a["detail"], "people.csv \u00b7 3 rows");
  EXPECT_EQ(a["dsid"], id);
  // Only the new table: no import table is left behind.
  EXPECT_EQ(
      sql("SELECT count(*) FROM information_schema.tables WHERE table_name LIKE '\\_imp%' ESCAPE '\\'").i64(0, 0), 0);
}

// Names that meet the hidden columns or the engine's row position.
TEST_F(Import, ReservedColumnNames) {
  put(dir / "r.csv", "rowid,__rid,__RID_1,__ord,v\nz,a,b,c,1\ny,d,e,f,2\n");
  Json info = call("import_csv", {{"path", (dir / "r.csv").string()}});
  EXPECT_EQ(names(info), (std::vector<std::string>{"rowid", "__rid_2", "__RID_1", "__ord_1", "v"}));
  EXPECT_EQ(sql("SELECT string_agg(__rid::VARCHAR || rowid || __rid_2 || __ord_1, ' ' ORDER BY __ord) FROM " +
                tbl(info["id"]))
                .text(0, 0),
      "1zac 2ydf");
}

// Quoted line breaks in a file past the reader's buffer: padded, the reader
// refuses to work in parallel. Full-width lines read the same rows in
// parallel unpadded; a short line still reads padded, serially.
TEST_F(Import, LargeFileWithQuotedLineBreaks) {
  for (bool ragged : {false, true}) {
    std::string text = "n;label;tail\n";
    const int rows = 1'300'000;
    for (int i = 1; i <= rows; ++i)
      text += std::to_string(i) + (i % 7 ? ";plain text here;t\n" : ";\"two\nlines; and \"\"quotes\"\"\";t\n");
    if (ragged) text += "short;x\n";
    put(dir / "breaks.csv", text);
    Json info = call("import_csv", {{"path", (dir / "breaks.csv").string()}});
    ASSERT_EQ(names(info), (std::vector<std::string>{"n", "label", "tail"})) << ragged;
    EXPECT_EQ(info["rows"], rows + (ragged ? 1 : 0));
    const std::string t = tbl(info["id"]);
    EXPECT_EQ(
        sql("SELECT count(*) FROM " + t + " WHERE __rid <= " + std::to_string(rows) +
            " AND (CAST(n AS BIGINT) <> __rid OR __ord <> __rid OR tail <> 't' OR label <> CASE WHEN __rid % 7 = 0 "
            "THEN 'two\nlines; and \"quotes\"' ELSE 'plain text here' END)")
            .i64(0, 0),
        0)
        << ragged;
    if (ragged) {
      EXPECT_EQ(sql("SELECT n || '|' || label || '|' || coalesce(tail, 'NULL') FROM " + t +
                    " WHERE __rid = " + std::to_string(rows + 1))
                    .text(0, 0),
          "short|x|NULL");
    }
  }
}

// A line break inside quotes, wherever it falls in the eight-byte steps of
// the check: one after an odd number of quotes, "" inside a value kept even.
TEST_F(Import, SeesLineBreaksInsideQuotes) {
  const std::string pad(13, 'x');
  struct Case {
    const char* what;
    std::string text;
    bool broken;
  } cases[] = {
      {"no quotes", "a,b\n1,2\n" + pad + ",3\n", false},
      {"quoted comma", "a,b\n\"1,5\",2\n" + pad + ",\"x\"\n", false},
      {"doubled quotes, break outside", "a,b\n\"say \"\"hi\"\"\",2\n3,4\n", false},
      {"break inside", "a,b\n" + pad + ",\"two\nlines\"\n", true},
      {"break after doubled quotes", "a,b\n\"\"\"\"\n" + pad + "\",1\n", true},
      {"carriage return inside", "a,b\r\n1,\"x\ry\"\r\n", true},
      {"break after accented text", "a,b\n1,\"caf\u00e9\nau lait\"\n", true},
      {"unclosed quote at the end", "a,b\n1,\"x\n", true},
  };
  for (const auto& c : cases)
    for (size_t shift = 0; shift < 8; ++shift) {
      // Spaces before the header move every byte through the word boundaries.
      const std::string text = std::string(shift, ' ') + c.text;
      put(dir / "q.csv", text);
      EXPECT_EQ(db::CsvSource(dir / "q.csv").quoted_line_break(), c.broken) << c.what << ", shift " << shift;
    }
}

// The parallel reader must still number rows in file order.
TEST_F(Import, LargeFileKeepsFileOrder) {
  std::string text = "n,label\n";
  for (int i = 1; i <= 300000; ++i) text += std::to_string(i) + (i % 5 ? ",plain\n" : ",\"a, b\"\n");
  put(dir / "big.csv", text);
  Json info = call("import_csv", {{"path", (dir / "big.csv").string()}});
  EXPECT_EQ(info["rows"], 300000);
  EXPECT_EQ(
      sql("SELECT count(*) FROM " + tbl(info["id"]) + " WHERE CAST(n AS BIGINT) <> __rid OR __ord <> __rid").i64(0, 0),
      0);
  // Never a missing number, in the engine's own statistics too: a deep page
  // read after a reopen is then placed by storage position, not by counting
  // every row before it.
  std::string id = info["id"];
  for (const char* col : {"__rid", "__ord"})
    EXPECT_NE(
        sql(std::string("SELECT stats(") + col + ") FROM " + tbl(id) + " LIMIT 1").text(0, 0).find("[Has Null: false,"),
        std::string::npos)
        << col;
  reopen();
  const uint64_t placed = db::counts_by_position();
  Json page = call("query_page", {{"req", {{"id", id}, {"offset", 150'000}, {"limit", 3}}}});
  EXPECT_EQ(db::counts_by_position(), placed + 1);
  EXPECT_EQ(page["rids"], Json::array({150'001, 150'002, 150'003}));
  EXPECT_EQ(page["nums"], Json::array({150'001, 150'002, 150'003}));
}

// Rows are numbered after the read in several statements of whole row
// groups: each row, across those statements' edges and the reader's uneven
// batches, keeps its line's place, stored and numbered alike.
TEST_F(Import, NumberingAcrossStatementsKeepsEveryRowsPlace) {
  const int64_t n = 2 * 8 * 122880 + 4099;
  std::string text = "n,label\n";
  text.reserve(size_t(n) * 12);
  for (int64_t i = 1; i <= n; ++i) {
    text += std::to_string(i);
    text += i % 7 ? (i % 3 ? ",a\n" : ",\"b, c\"\n") : ",\n";
  }
  put(dir / "long.csv", text);
  text.clear();
  Json info = call("import_csv", {{"path", (dir / "long.csv").string()}});
  ASSERT_EQ(info["rows"], n);
  auto r =
      sql("SELECT count(*) FILTER (WHERE CAST(n AS BIGINT) IS DISTINCT FROM __rid OR __ord IS DISTINCT FROM __rid "
          "OR __rid IS DISTINCT FROM rowid + 1), min(__rid), max(__rid), count(DISTINCT __rid) FROM " +
          tbl(info["id"]));
  EXPECT_EQ(r.i64(0, 0), 0);
  EXPECT_EQ(r.i64(0, 1), 1);
  EXPECT_EQ(r.i64(0, 2), n);
  EXPECT_EQ(r.i64(0, 3), n);
}

TEST_F(Import, HeaderOnlyAndRepeatedImports) {
  put(dir / "empty.csv", "x,y\n");
  Json first = call("import_csv", {{"path", (dir / "empty.csv").string()}});
  EXPECT_EQ(first["rows"], 0);
  EXPECT_EQ(names(first), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(last_audit()["detail"], "empty.csv \u00b7 0 rows");
  Json second = call("import_csv", {{"path", (dir / "empty.csv").string()}});
  EXPECT_EQ(second["name"], "empty.csv");
  std::string a = first["id"], b = second["id"];
  EXPECT_EQ(std::stoi(b.substr(2)), std::stoi(a.substr(2)) + 1);
  // The list and counter survive a restart.
  reopen();
  EXPECT_EQ(db()->datasets.size(), 2u);
  EXPECT_EQ(db()->datasets[1].info.id, b);
}

TEST_F(Import, TextThatIsNotUtf8IsReadByItsEncoding) {
  const std::string le = std::string("\xFF\xFE", 2) + std::string("N\0a\0\n\0J\0\xe9\0 \0=\xd8\x00\xde\n\0", 18);
  const std::string be = std::string("\xFE\xFF", 2) + std::string("\0N\0a\0\n\0J\0\xe9\0 \xd8=\xde\x00\0\n", 18);
  struct Case {
    const char* file;
    std::string bytes;
    std::vector<std::string> header, first;
  } cases[] = {
      {"latin1.csv", "Name,City\nJos\xe9,M\xe1laga\n", {"Name", "City"}, {"Jos\u00e9", "M\u00e1laga"}},
      {"cp1252.csv", "Price,Quote\n\x80 5,\x93hi\x94\n", {"Price", "Quote"}, {"\u20ac 5", "\u201chi\u201d"}},
      // The five bytes Windows-1252 leaves unused keep their Latin-1 code points.
      {"unused.csv", "v\n\x81\x8d\n", {"v"}, {"\u0081\u008d"}},
      {"utf16le.csv", le, {"Na"}, {"J\u00e9 \U0001F600"}},
      {"utf16be.csv", be, {"Na"}, {"J\u00e9 \U0001F600"}},
      {"utf8.csv", "v\nJos\u00e9\n", {"v"}, {"Jos\u00e9"}},
      // Past long plain runs, and a sequence across the eight-byte steps.
      {"late_latin1.csv", "v\nplain text for a while then caf\xe9\n", {"v"}, {"plain text for a while then caf\u00e9"}},
      {"straddle.csv", "v\nabcde\u00e9fghijklmnopq\u20ac\n", {"v"}, {"abcde\u00e9fghijklmnopq\u20ac"}},
  };
  for (const auto& c : cases) {
    put(dir / c.file, c.bytes);
    Json info = call("import_csv", {{"path", (dir / c.file).string()}});
    ASSERT_EQ(names(info), c.header) << c.file;
    for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(column(info["id"], c.header[i])[0], c.first[i]) << c.file;
  }
}

TEST_F(Import, RefusalsCreateNothingAndUseUpTheirNumber) {
  mkdir((dir / "folder.csv").c_str(), 0700);
  mkfifo((dir / "pipe.csv").c_str(), 0600);
  struct Case {
    std::string path;
    std::string starts;
  } cases[] = {
      {(dir / "missing.csv").string(), "Could not read this file: there is no file at "},
      {(dir / "folder.csv").string(), "Could not read this file: " + (dir / "folder.csv").string() + " is a folder"},
      {(dir / "pipe.csv").string(),
          "Could not read this file: " + (dir / "pipe.csv").string() + " is not a regular file"},
      {"https://example.com/a.csv", "Could not read this file: only files on this computer"},
      {"s3://bucket/a.csv", "Could not read this file: only files on this computer"},
  };
  uint64_t seq = db()->seq;
  for (const auto& c : cases) {
    std::string got = fails("import_csv", {{"path", c.path}});
    EXPECT_EQ(got.rfind(c.starts, 0), 0u) << c.path << ": " << got;
  }
  EXPECT_TRUE(db()->datasets.empty());
  EXPECT_EQ(
      sql("SELECT count(*) FROM information_schema.tables WHERE table_name NOT LIKE '\\_\\_%' ESCAPE '\\'").i64(0, 0),
      0);
  EXPECT_EQ(audit_count(), 0);
  put(dir / "ok.csv", "v\n1\n");
  Json ok = call("import_csv", {{"path", (dir / "ok.csv").string()}});
  EXPECT_EQ(ok["id"], "ds" + std::to_string(seq + std::size(cases) + 1));
}

// The reader globs its path; a user's file name is only ever that one file.
TEST_F(Import, PathIsReadLiterally) {
  put(dir / "axb.csv", "v\nwrong\n");
  put(dir / "x.csv", "v\nwrong\n");
  struct Case {
    std::string file;
    std::string content;
  } cases[] = {
      {"a*b.csv", "v\nstar\n"},
      {"a?b.csv", "v\nquestion\n"},
      {"[x].csv", "v\nbracket\n"},
      {"it's {x}.csv", "v\nquote\n"},
      {"~home.csv", "v\ntilde\n"},
  };
  for (const auto& c : cases) {
    put(dir / c.file, c.content);
    Json info = call("import_csv", {{"path", (dir / c.file).string()}});
    EXPECT_EQ(info["name"], c.file);
    EXPECT_EQ(column(info["id"], "v"), std::vector<std::string>{c.content.substr(2, c.content.size() - 3)}) << c.file;
  }
  // A glob with nothing of its own to read is not a file.
  std::string got = fails("import_csv", {{"path", (dir / "a*.csv").string()}});
  EXPECT_EQ(got.rfind("Could not read this file: there is no file at ", 0), 0u) << got;
}

TEST_F(Import, FileNameThatIsNotUtf8) {
  const std::string raw = std::string("caf\xe9") + ".csv";
  put(dir.path / raw, "v\nlatin\n");
  auto d = db();
  auto info = d->import_csv(dir.path / raw);
  EXPECT_EQ(info.name, "table");
  EXPECT_EQ(info.rows, 1u);
  EXPECT_EQ(d->conn->query("SELECT v FROM " + d->datasets.back().tbl).text(0, 0), "latin");
}

}  // namespace
}  // namespace edit_test
