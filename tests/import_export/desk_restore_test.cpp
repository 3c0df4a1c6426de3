// The whole-desk back-up and every way back: entry names and order, desk.json, unreadable and failing workspaces, and restores of desks, workbooks and crafted archives.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "db/here.hpp"
#include "db/sql.hpp"
#include "import_export/backup.hpp"
#include "platform/workbook/zip.hpp"
#include "store/workspace_call.hpp"
#include "support/test_app.hpp"
#include "support/zip_writer.hpp"

namespace {

namespace fs = std::filesystem;
using kelvra::Json;
using testing_support::TestApp;

// A file that cannot be opened reads as an empty string, so callers see a failed comparison and
// not an error.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Zip numbers are stored low byte first: the bytes 50 4B 01 02 read as 0x02014b50. The bytes are
// taken as unsigned so that values from 0x80 up are not sign-extended, and the top one is widened
// before its shift so it cannot overflow an int. The caller makes sure that four bytes are there.
uint32_t u32(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}
uint16_t u16(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// directory() fills this by position, so the order of the fields matters. It differs from the
// order in the archive, where flags come before method, time and date.
struct CentralEntry {
  std::string name;
  uint16_t method, time, date, flags;
};

// The archive's own directory, read without any library.
std::vector<CentralEntry> directory(const fs::path& zip) {
  const std::string b = bytes_of(zip);
  // The record that closes a zip sits at its end, so the search runs backwards and takes the last
  // match.
  size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
  EXPECT_NE(eocd, std::string::npos);
  std::vector<CentralEntry> out;
  // Offset 16 of the end record says where the directory starts. Each entry is 46 fixed bytes
  // followed by its name, extra data and comment, so "Sales.xlsx" with neither of the latter moves
  // on by 56. The walk ends at the first bytes without an entry's signature, and the size test
  // comes first so that u32 never reads past the end.
  for (size_t at = u32(b, eocd + 16); at + 46 <= b.size() && u32(b, at) == 0x02014b50;) {
    const size_t n = u16(b, at + 28), e = u16(b, at + 30), c = u16(b, at + 32);
    out.push_back({b.substr(at + 46, n), u16(b, at + 10), u16(b, at + 12), u16(b, at + 14), u16(b, at + 8)});
    at += 46 + n + e + c;
  }
  return out;
}

// Goes through the program's own zip reader and unpacks only on a matching name. A name that is
// not there gives an empty string, and of two equal names the later one wins.
std::string entry(const fs::path& zip, const std::string& name) {
  std::string out;
  workbook::each_entry(
      workbook::Zip::open_file(zip), [&](const std::string& n, bool, const std::function<std::string()>& read) {
        if (n == name) out = read();
      });
  return out;
}

// A crafted archive: regular entries, and links where the content starts with "->".
void craft(const fs::path& path, const testing_support::ZipParts& parts) {
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  // Compression matters to the bomb cases, which need a long run of equal bytes to pack down to
  // very little.
  archive_write_set_options(a, "zip:compression=deflate");
  // A failed ASSERT leaves only this function. The calling test carries on with whatever file is
  // at the path.
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& [name, content] : parts) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_perm(e, 0644);
    // What follows the "->" is stored as the link's target, and the entry gets no data of its own.
    if (content.rfind("->", 0) == 0) {
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, content.substr(2).c_str());
      archive_write_header(a, e);
    } else {
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
      archive_write_header(a, e);
      archive_write_data(a, content.data(), content.size());
    }
    archive_entry_free(e);
  }
  // Closing writes the archive's directory, so the file is complete only after this call.
  archive_write_close(a);
  archive_write_free(a);
}

std::vector<std::string> workspace_names(TestApp& app) {
  std::vector<std::string> out;
  for (const auto& w : app.ok("workspace_list")) out.push_back(w["name"]);
  return out;
}

std::vector<std::string> table_names(const Json& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t["name"]);
  return out;
}

// Looks the id up in the workspace the app is currently on, so a test has to switch to the right
// one first. NULL comes back as an empty string.
std::vector<std::string> cells(TestApp& app, const std::string& id, const std::string& col) {
  std::vector<std::string> out;
  db::with_db(app.state->db_here(), [&](db::DbInner& d) {
    auto r = d.c().query("SELECT coalesce(" + db::qident(col) + ", '') FROM " + db::qident(d.datasets[d.idx(id)].tbl) +
                         " ORDER BY __ord");
    for (size_t i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
  });
  return out;
}

TEST(DeskEntryNames, TableOfCases) {
  // Shared by all the cases, so their order matters: "sales" becomes "sales (2)" only because
  // "Sales" came before it.
  std::vector<std::string> taken;
  const std::pair<std::string, std::string> cases[] = {
      {"Sales", "Sales.xlsx"},
      {"sales", "sales (2).xlsx"},
      {"SALES", "SALES (3).xlsx"},
      {"a/b:c", "a_b_c.xlsx"},
      {" .Report. ", "Report.xlsx"},
      {"...", "Workspace.xlsx"},
      {"...", "Workspace (2).xlsx"},
      {"<x|y>?*\"\\", "_x_y_____.xlsx"},
      {". x", " x.xlsx"},
      {"\u00c9t\u00e9", "\u00c9t\u00e9.xlsx"},
      {"\u00e9t\u00e9", "\u00e9t\u00e9 (2).xlsx"},
  };
  // The test never adds to taken itself, so the numbered names also show that desk_entry_name
  // records what it hands out. Clashes ignore case, accented letters included. The trimmed names
  // fit one pass over outer spaces and then one over outer dots: " .Report. " loses both, while ".
  // x" keeps the space that stood behind its dot.
  for (const auto& [ws, name] : cases) EXPECT_EQ(db::desk_entry_name(ws, taken), name) << ws;
}

TEST(DeskBackup, EntriesInOrderWithTheirIndex) {
  TestApp app;
  for (const char* n : {"Sales", "sales", "a/b:c", "...", "Empty", "Gone"}) {
    app.ok("workspace_create", {{"name", n}});
    // Creating a workspace also moves into it, so each table lands in the one just made. "Empty"
    // is left without a table on purpose.
    if (std::string(n) != "Empty") app.add_table(std::string("T ") + n, {"v"}, {{n}});
  }
  // A workspace whose file is missing is simply not there.
  fs::path gone;
  for (const auto& w : app.state->store.lock()->workspaces)
    if (w.name == "Gone") gone = app.account() / w.file;
  app.ok("workspace_switch", {{"id", "ws2"}});  // Sales is shown here; the rest are read from their files
  // "Gone" was created last and was therefore the workspace in use. Its file is removed only after
  // the switch to Sales.
  fs::remove(gone);
  const fs::path out = app.root() / "desk.zip";
  ASSERT_TRUE(app.ok("backup_desk", {{"path", out.string()}}).is_null());
  auto dir = directory(out);
  std::vector<std::string> names;
  for (const auto& e : dir) names.push_back(e.name);
  // "Empty" and the Default workspace have no tables and get no entry, and "Gone" has no file. The
  // index comes last, after the workbooks it lists.
  EXPECT_EQ(
      names, (std::vector<std::string>{"Sales.xlsx", "sales (2).xlsx", "a_b_c.xlsx", "Workspace.xlsx", "desk.json"}));
  for (const auto& e : dir) {
    EXPECT_EQ(e.method, 8) << e.name;
    // One time stamp is shared by the whole archive, the index included.
    EXPECT_EQ(e.time, dir[0].time);
    EXPECT_EQ(e.date, dir[0].date);
  }
  // Compared as exact text, so key order and spacing count too. The index keeps the real workspace
  // names, which could not be worked out from the file names: "a/b:c" is stored as a_b_c.xlsx.
  EXPECT_EQ(entry(out, "desk.json"),
      R"({"kelvra":"save","schema":1,"kind":"desk","workspaces":[{"name":"Sales","file":"Sales.xlsx"},)"
      R"({"name":"sales","file":"sales (2).xlsx"},{"name":"a/b:c","file":"a_b_c.xlsx"},)"
      R"({"name":"...","file":"Workspace.xlsx"}]})");
  auto book = db::vx_read_workbook(entry(out, "a_b_c.xlsx"));
  ASSERT_TRUE(book.meta);
  EXPECT_EQ((*book.meta)["workspace"], "a/b:c");
  EXPECT_EQ((*book.meta)["kind"], "workspace");
  // The description is handed over as meta and is not counted among the sheets, so this is the
  // number of tables. The sheet's first row holds the column names.
  ASSERT_EQ(book.sheets.size(), 1u);
  EXPECT_EQ(book.sheets[0].rows, (std::vector<std::vector<std::string>>{{"v"}, {"a/b:c"}}));
}

TEST(DeskBackup, UnreadableWorkspaceIsNamedAndFailureKeepsTheOldFile) {
  TestApp app;
  app.ok("workspace_create", {{"name", "Shop"}});  // ws2
  app.add_table("Orders", {"id"}, {{"1"}});
  app.ok("workspace_create", {{"name", "Broken"}});  // ws3
  app.add_table("X", {"a"}, {{"1"}});
  app.ok("workspace_create", {{"name", "Th\u00efrd"}});  // ws4
  app.add_table("Y", {"b"}, {{"2"}});
  const fs::path broken = app.account() / "workspaces/ws3.duckdb";
  // The app has to let go of the file before it is overwritten. The write-ahead log beside it goes
  // too, so that nothing but the damaged bytes is left to open at the next start.
  app.stop();
  fs::remove(broken.string() + ".wal");
  std::ofstream(broken, std::ios::binary | std::ios::trunc) << std::string(9000, 'x');
  app.start();
  const fs::path out = app.root() / "desk.zip";
  // The reply is an error even though the archive was written: it reports what is missing from it.
  // The checks that follow open the saved file.
  EXPECT_EQ(app.err("backup_desk", {{"path", out.string()}}),
      "The backup was saved without \u201cBroken\u201d: they could not be read.");
  std::vector<std::string> names;
  for (const auto& e : directory(out)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Shop.xlsx", "Th\u00efrd.xlsx", "desk.json"}));
  EXPECT_TRUE(directory(out)[1].flags & 0x800) << "the name is marked as UTF-8";

  // A back-up that fails half-way (a cell the format can't hold, in a
  // workspace read from its file) leaves the earlier file as it was.
  fs::remove(broken);
  // With its damaged file deleted, "Broken" counts as a missing workspace and is passed over
  // without a word, so the same command now succeeds.
  ASSERT_TRUE(app.ok("backup_desk", {{"path", out.string()}}).is_null());
  const std::string before = bytes_of(out);
  app.ok("workspace_switch", {{"id", "ws4"}});
  // 32,768 characters is one more than a cell can hold. Switching back to ws2 afterwards means ws4
  // is read from its file, and Shop, which comes before it in the archive, has already been
  // handled when the failure comes.
  app.add_table("Long", {"c"}, {{std::string(32768, 'z')}});
  app.ok("workspace_switch", {{"id", "ws2"}});
  EXPECT_EQ(app.err("backup_desk", {{"path", out.string()}}), "String exceeds Excel's limit of 32,767 characters.");
  EXPECT_EQ(bytes_of(out), before);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(app.root())) left.push_back(e.path().filename().string());
  // Counts every name that contains "desk.zip", so a temporary file named after the target would
  // make it two.
  EXPECT_EQ(std::count_if(
                left.begin(), left.end(), [](const std::string& n) { return n.find("desk.zip") != std::string::npos; }),
      1)
      << "no sibling left behind";
  // rfind with position 0 matches only at the very start, so the test fixes the beginning of the
  // message and leaves the rest open.
  EXPECT_EQ(app.err("backup_desk", {{"path", (app.root() / "no/such/desk.zip").string()}})
                .rfind("Could not create the backup file: ", 0),
      0u);
}

TEST(Restore, DeskBackupComesBackAsNewWorkspaces) {
  TestApp app;
  app.ok("workspace_create", {{"name", "Sales"}});  // ws2
  std::string a = app.add_table("Orders", {"n", "who"}, {{"007", "Ann"}, {"12", "Bo, \"B\""}});
  {
    db::HereGuard here(db::Label{});
    db::with_db(app.state->db_here(), [&](db::DbInner& d) {
      auto& info = d.datasets[d.idx(a)].info;
      // These fields are changed directly in the dataset list, so persist_meta has to follow. By
      // the time of the back-up Stock is the current workspace, and Sales is read from its file.
      info.columns[0].type = "number";
      info.segments = {db::Segment{1, 2.0, "Top", "#123456", std::nullopt}};
      d.persist_meta();
    });
  }
  app.ok("workspace_create", {{"name", "Stock"}});  // ws3
  app.add_table("Items", {"sku"}, {{"A-1"}});
  const fs::path out = app.root() / "desk.zip";
  ASSERT_TRUE(app.ok("backup_desk", {{"path", out.string()}}).is_null());

  auto r = app.ok("restore_backup", {{"path", out.string()}});
  EXPECT_EQ(r["kind"], "desk");
  EXPECT_EQ(r["message"], "Restored 2 workspaces from the Desk backup.");
  // The reply lists the tables of the last workspace restored, Stock, and not those of the whole
  // desk.
  EXPECT_EQ(table_names(r["datasets"]), (std::vector<std::string>{"Items"}));
  EXPECT_EQ(workspace_names(app),
      (std::vector<std::string>{"Default", "Sales", "Stock", "Sales (restored)", "Stock (restored)"}));
  // Default is ws1 and the two originals are ws2 and ws3, so the restored copies are ws4 and ws5.
  // The app ends up on the last of them.
  EXPECT_EQ(app.state->store.lock()->current, "ws5");
  app.ok("workspace_switch", {{"id", "ws4"}});
  auto tables = app.ok("list_datasets");
  ASSERT_EQ(tables.size(), 1u);
  const std::string id = tables[0]["id"];
  // The column type travels in the workbook's description, apart from the cells. That is how a
  // column marked as a number can still hold "007" with its zeros.
  EXPECT_EQ(tables[0]["columns"][0]["type"], "number");
  EXPECT_EQ(tables[0]["segments"][0]["label"], "Top");
  EXPECT_EQ(cells(app, id, "n"), (std::vector<std::string>{"007", "12"}));  // "007" stayed text in the workbook
  EXPECT_EQ(cells(app, id, "who"), (std::vector<std::string>{"Ann", "Bo, \"B\""}));
  auto audit = app.ok("audit_log", {{"limit", 1}});
  EXPECT_EQ(audit[0]["action"], "Restored from backup");
}

TEST(Restore, WorkbooksAsTablesOrAsAWorkspace) {
  TestApp app;
  std::string t = app.add_table("Orders", {"n"}, {{"1"}});
  app.add_table("Notes", {"x"}, {{"a"}});
  const fs::path one = app.root() / "orders.xlsx", all = app.root() / "shop.xlsx";
  app.ok("export_xlsx", {{"id", t}, {"path", one.string()}});
  // Both files are written before anything is restored, so shop.xlsx holds just Orders and Notes
  // however many copies are added later.
  app.ok("backup_workspace_xlsx", {{"name", "Shop"}, {"path", all.string()}});

  // A workbook of kind "table" is added to the workspace in use. Orders is taken there, so the
  // copy is renamed, and a second restore has to count on to "(restored 2)".
  auto r = app.ok("restore_backup", {{"path", one.string()}});
  EXPECT_EQ(r["kind"], "table");
  EXPECT_EQ(r["message"], "Restored 1 table into this workspace.");
  EXPECT_EQ(table_names(r["datasets"]), (std::vector<std::string>{"Orders", "Notes", "Orders (restored)"}));
  r = app.ok("restore_backup", {{"path", one.string()}});
  EXPECT_EQ(r["datasets"].back()["name"], "Orders (restored 2)");

  // A workbook of kind "workspace" opens as a workspace of its own, so its tables meet no others
  // and keep their names. "Shop" is free as a workspace name the first time and needs no suffix.
  r = app.ok("restore_backup", {{"path", all.string()}});
  EXPECT_EQ(r["kind"], "workspace");
  EXPECT_EQ(r["message"], "Restored a workspace with 2 tables.");
  EXPECT_EQ(table_names(r["datasets"]), (std::vector<std::string>{"Orders", "Notes"}));
  EXPECT_EQ(workspace_names(app), (std::vector<std::string>{"Default", "Shop"}));

  // From a side window: bound there, the account's current workspace unchanged.
  app.state->set_window_ws("w-side", "ws1");
  // The last argument names the window the command comes from. The new workspace ws3 is bound to
  // that window, while the account stays on ws2, where the restore before this one left it.
  r = app.ok("restore_backup", {{"path", all.string()}}, "w-side");
  EXPECT_EQ(workspace_names(app).back(), "Shop (restored)");
  EXPECT_EQ(app.state->window_ws("w-side"), "ws3");
  EXPECT_EQ(app.state->store.lock()->current, "ws2");

  // A workbook without the description: a workspace named by the file, one table per sheet.
  const fs::path plain = app.root() / "Plain.xlsx";
  // The second sheet has no rows at all and yields no table, which is why the message counts one.
  testing_support::write_zip(plain,
      testing_support::xlsx_parts(
          {{"Data", "",
               R"(<row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c></row><row r="2"><c r="A2"><v>5</v></c></row>)"},
              {"Empty", "", ""}},
          ""));
  r = app.ok("restore_backup", {{"path", plain.string()}});
  EXPECT_EQ(r["message"], "Restored a workspace with 1 table.");
  EXPECT_EQ(workspace_names(app).back(), "Plain");
  EXPECT_EQ(app.err("restore_backup", {{"path", (app.root() / "none.xlsx").string()}})
                .rfind("Could not open the backup: ", 0),
      0u);
  std::ofstream(app.root() / "t.csv") << "a,b\n";
  // A file that exists but is no workbook gets past the opening step and fails in the Excel
  // reader, so its message differs from the one for a missing file.
  EXPECT_EQ(app.err("restore_backup", {{"path", (app.root() / "t.csv").string()}})
                .rfind("Could not read this Excel file: ", 0),
      0u);
}

TEST(Restore, DescriptionRulesForTables) {
  TestApp app;
  app.add_table("t", {"a"}, {});
  // Each part of this text tries one rule. "DATA" and "data" must both find the sheet "Data",
  // "weird" is not a known type, and the third column type has no column in a sheet of two. The
  // first segment's position is not a number and it has no colour. One table points at a sheet
  // that is not there and is dropped, and the last has no name. Three descriptions therefore make
  // two tables, both from the same sheet.
  const std::string meta =
      R"({"kind":"table","tables":[{"name":"T","sheet":"DATA","columns":[{"type":"text"},{"type":"weird"},{"type":"number"}],)"
      R"("segments":[{"ord":"x","label":"L"},{"ord":2.5,"label":"M","color":"#000000"}],"firstRowIsHeader":false},)"
      R"({"name":"Missing","sheet":"Nope"},{"sheet":"data"}]})";
  std::string esc;
  // The JSON is placed inside XML. It contains no ampersand or angle bracket, so the quotes are
  // the only characters replaced.
  for (char c : meta) esc += c == '"' ? std::string("&quot;") : std::string(1, c);
  const fs::path book = app.root() / "rules.xlsx";
  testing_support::write_zip(book,
      testing_support::xlsx_parts(
          {{"Data", "",
               R"(<row r="1"><c r="A1" t="inlineStr"><is><t>n</t></is></c><c r="B1" t="inlineStr"><is><t>m</t></is></c></row>)"
               R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2"><v>2</v></c></row>)"},
              {"_Kelvra", "hidden", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + esc + "</t></is></c></row>"}},
          ""));
  auto r = app.ok("restore_backup", {{"path", book.string()}});
  EXPECT_EQ(r["message"], "Restored 2 tables into this workspace.");
  // The table that was there before plus the two restored ones.
  ASSERT_EQ(r["datasets"].size(), 3u);
  const auto& t = r["datasets"][1];
  EXPECT_EQ(t["name"], "T (restored)");  // "t" is taken, in any case
  EXPECT_EQ(t["columns"][0]["type"], "text");
  EXPECT_EQ(t["first_row_is_header"], false);
  // A position that is not a number becomes 0.0 and a missing colour becomes #888888. Matching the
  // dumped text also pins the order of the keys.
  EXPECT_EQ(t["segments"].dump().find(R"("ord":0.0,"label":"L","color":"#888888")") != std::string::npos, true)
      << t["segments"].dump();
  EXPECT_EQ(t["segments"][1]["ord"], 2.5);
  // A description without a name falls back to "Table".
  EXPECT_EQ(r["datasets"][2]["name"], "Table");
}

TEST(Restore, CraftedArchives) {
  TestApp app;
  std::string keep = app.add_table("Keep", {"k"}, {{"1"}, {"2"}});
  const fs::path wb = app.root() / "wb.xlsx";
  app.ok("export_xlsx", {{"id", keep}, {"path", wb.string()}});  // kind "table", no workspace name
  const std::string good = bytes_of(wb);
  const fs::path z = app.root() / "c.zip";

  // An index alone is not enough to restore from, and it gets the same answer as the archive with
  // no entries below.
  craft(z, {{"desk.json", "{}"}});
  EXPECT_EQ(app.err("restore_backup", {{"path", z.string()}}), "No workspace workbooks were found in that backup.");
  craft(z, {});
  EXPECT_EQ(app.err("restore_backup", {{"path", z.string()}}), "No workspace workbooks were found in that backup.");
  std::ofstream(app.root() / "junk.zip") << "not a zip";
  EXPECT_EQ(app.err("restore_backup", {{"path", (app.root() / "junk.zip").string()}})
                .rfind("That .zip could not be read: ", 0),
      0u);

  // Capital extension, names with folders and escapes: only the stem names
  // the workspace, a link entry is passed over, nothing lands outside.
  const fs::path up = app.root() / "UP.ZIP";
  craft(up, {{"../../evil.xlsx", good}, {"/abs/path.xlsx", good}, {"x/link.xlsx", "->/etc/passwd"}, {"notes.txt", "x"},
                {"a/Sales.xlsx", good}, {"b/Sales.xlsx", good}});
  auto r = app.ok("restore_backup", {{"path", up.string()}});
  // Four of the six entries count: the link and the text file are left out. Folders are dropped
  // from the names, so a/Sales.xlsx and b/Sales.xlsx both ask for "Sales" and the second gets the
  // suffix.
  EXPECT_EQ(r["message"], "Restored 4 workspaces from the Desk backup.");
  EXPECT_EQ(workspace_names(app), (std::vector<std::string>{"Default", "evil", "path", "Sales", "Sales (restored)"}));
  // From the app's folder "../../evil.xlsx" would end up two levels up, so that is where the test
  // looks.
  EXPECT_FALSE(fs::exists(app.root().parent_path().parent_path() / "evil.xlsx"));
  EXPECT_EQ(table_names(r["datasets"]), (std::vector<std::string>{"Keep"}));

  // A bomb stops the restore with the reader's sentence.
  craft(z, {{"bomb.xlsx", std::string(60u << 20, '\0')}});
  std::string why = app.err("restore_backup", {{"path", z.string()}});
  EXPECT_NE(why.find("unpacks to far more than its packed size"), std::string::npos) << why;

  // Failing at the third entry: the two before stay, what existed is unchanged.
  const auto before = workspace_names(app);
  // Workbooks are restored in archive order and each is kept as soon as it is done. The third is
  // not a workbook and ends the run, so "four" never appears although its content is good.
  craft(z, {{"one.xlsx", good}, {"two.xlsx", good}, {"three.xlsx", "not a workbook"}, {"four.xlsx", good}});
  why = app.err("restore_backup", {{"path", z.string()}});
  EXPECT_EQ(why.rfind("Could not read this Excel file: ", 0), 0u) << why;
  auto after = workspace_names(app);
  // The sizes must be settled first, because std::equal below reads before.size() names from after
  // without checking its length.
  ASSERT_EQ(after.size(), before.size() + 2);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
  EXPECT_EQ(after.back(), "two");
  // The same when the third entry fails while it is still being unpacked
  // (the workbook before it is being read meanwhile).
  craft(
      z, {{"five.xlsx", good}, {"six.xlsx", good}, {"bomb.xlsx", std::string(60u << 20, '\0')}, {"seven.xlsx", good}});
  why = app.err("restore_backup", {{"path", z.string()}});
  EXPECT_NE(why.find("unpacks to far more than its packed size"), std::string::npos) << why;
  after = workspace_names(app);
  // before was taken ahead of both failing archives, so the count now covers one, two, five and
  // six.
  ASSERT_EQ(after.size(), before.size() + 4);
  EXPECT_EQ(after.back(), "six");
  // The restores left the app on another workspace, and cells() finds the id only in the one in
  // use.
  app.ok("workspace_switch", {{"id", "ws1"}});
  EXPECT_EQ(cells(app, keep, "k"), (std::vector<std::string>{"1", "2"}));
}

}  // namespace

namespace {

// A workbook whose sheets are given as good (a header and one row) or damaged (XML that does not close).
void damaged_book(const fs::path& path, const std::vector<std::pair<std::string, bool>>& sheets) {
  // The archive and workbook around the sheets are well formed either way. A damaged sheet fails
  // on its own XML, where cell A1 is still open when its row closes, so the sheets beside it can
  // still be read.
  std::vector<std::tuple<std::string, std::string, std::string>> parts;
  for (const auto& [name, good] : sheets)
    parts.emplace_back(name, "",
        good
            ? R"(<row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c></row><row r="2"><c r="A2"><v>5</v></c></row>)"
            : R"(<row r="1"><c r="A1"><v>5</v></row>)");
  testing_support::write_zip(path, testing_support::xlsx_parts(parts, ""));
}

}  // namespace

TEST(Restore, DamagedSheetsAreNamedAndAnUnreadableBackUpRestoresNothing) {
  TestApp app;
  const fs::path none = app.root() / "None.xlsx", half = app.root() / "Half.xlsx", z = app.root() / "desk.zip";
  damaged_book(none, {{"A", false}, {"B", false}});
  damaged_book(half, {{"Good", true}, {"Bad", false}});

  // With no readable sheet the restore is an error, and the check below shows that not even an
  // empty workspace is left behind.
  EXPECT_EQ(app.err("restore_backup", {{"path", none.string()}}),
      "Could not read the sheets \u201cA\u201d, \u201cB\u201d. Nothing was restored.");
  EXPECT_EQ(workspace_names(app), (std::vector<std::string>{"Default"}));
  auto r = app.ok("restore_backup", {{"path", half.string()}});
  // One readable sheet is enough for success. The damaged one is named after the count, so the
  // user learns what is missing.
  EXPECT_EQ(r["message"], "Restored a workspace with 1 table. \u00b7 Could not read the sheet \u201cBad\u201d.");
  EXPECT_EQ(table_names(r["datasets"]), (std::vector<std::string>{"Good"}));

  // The same rule holds for a desk: if none of its workbooks has a readable sheet, the whole
  // restore is refused.
  craft(z, {{"None.xlsx", bytes_of(none)}});
  EXPECT_EQ(app.err("restore_backup", {{"path", z.string()}}),
      "Could not read any sheet of \u201cNone.xlsx\u201d. Nothing was restored.");
  EXPECT_EQ(workspace_names(app), (std::vector<std::string>{"Default", "Half"}));
  // A workbook whose sheets are all damaged is passed over and named as long as another entry can
  // be restored, whereas an entry that is no workbook at all ends the restore, as in
  // CraftedArchives. The damaged sheet is reported together with its workbook, without the folder:
  // "Half.xlsx: Bad".
  craft(z, {{"None.xlsx", bytes_of(none)}, {"x/Half.xlsx", bytes_of(half)}});
  r = app.ok("restore_backup", {{"path", z.string()}});
  EXPECT_EQ(r["message"],
      "Restored 1 workspace from the Desk backup. \u00b7 Could not read any sheet of \u201cNone.xlsx\u201d."
      " \u00b7 Could not read the sheet \u201cHalf.xlsx: Bad\u201d.");
  // "Half" is already taken by the single workbook restored earlier, hence the suffix.
  EXPECT_EQ(workspace_names(app), (std::vector<std::string>{"Default", "Half", "Half (restored)"}));
}
