// Arguments refused before any work: NUL in names and paths, and sizes no one means; values keep their NUL.
#include <filesystem>
#include <string>

#include "support/deadline.hpp"
#include "support/edit_fixture.hpp"

namespace edit_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

// Sends commands arguments that must be turned down and checks the sentence each one answers. One
// test puts a NUL into paths, names, labels and keys, the other sends oversized filters, paths and
// column lists, and both finish with a call that has to succeed, so the rules are shown not to
// reach too far. The constant needs the s suffix: built from a plain literal, the string would end
// at the NUL and be empty.
const std::string kNul = "\0"s;

class ArgRules : public Workspace {};

TEST_F(ArgRules, NulInANameOrPathIsRefusedInWords) {
  std::string id = table("T", {"a"}, {{"1"}});
  // The path that would remain if code further down cut the argument at its NUL. The final check
  // that this file does not exist shows that write_text_file and export_csv did not write there.
  const std::string safe = (dir / "safe.csv").string();
  struct Case {
    std::string cmd;
    Json args;
    std::string said;
  } cases[] = {
      {"write_text_file", {{"path", safe + kNul + ".txt"}, {"content", "x"}}, "A file path"},
      {"read_text_file", {{"path", safe + kNul + ".csv"}}, "A file path"},
      {"export_csv", {{"id", id}, {"path", safe + kNul + ".x"}}, "A file path"},
      {"import_csv", {{"path", safe + kNul}}, "A file path"},
      {"workspace_open_file", {{"path", safe + kNul}, {"name", ""}}, "A file path"},
      {"add_column", {{"id", id}, {"at", 0}, {"name", "b" + kNul + "c"}}, "A name"},
      {"rename_column", {{"id", id}, {"col", 0}, {"name", "b" + kNul}}, "A name"},
      {"create_table", {{"name", "N"}, {"columns", {"x" + kNul}}}, "A column name"},
      {"field_add", {{"table", "a" + kNul + "b"}, {"label", "L"}, {"kind", "text"}}, "A table name"},
      {"field_add", {{"table", "T"}, {"label", "L" + kNul}, {"kind", "text"}}, "A label"},
      {"audit_log", {{"actor", "me" + kNul}}, "An actor"},
      {"record_get", {{"table", "T"}, {"keyColumn", "a"}, {"key", "1" + kNul}}, "A key"},
      {"query_page", {{"req", {{"id", id}, {"offset", 0}, {"limit", 5}, {"sort_col", "a" + kNul}}}}, "A column name"},
  };
  for (const auto& c : cases) {
    // Each case gives only the subject of the sentence; the rest of the wording is the same for
    // all of them.
    EXPECT_EQ(fails(c.cmd, c.args), c.said + " can't contain the character U+0000 (NUL).") << c.cmd;
  }
  EXPECT_FALSE(fs::exists(dir / "safe.csv"));
  // A value keeps its NUL.
  call("update_cell", {{"req", {{"id", id}, {"rid", 1}, {"col", 0}, {"value", "x" + kNul + "y"}}}});
  // All three characters come back, so the cell was neither cut at the NUL nor refused.
  EXPECT_EQ(column(id, "a"), std::vector<std::string>{"x" + kNul + "y"});
}

TEST_F(ArgRules, SizesNoOneMeansAreRefusedBeforeAnyWork) {
  std::string id = table("T", {"a"}, {{"1"}});
  // 10 << 20 is 10,485,760 characters.
  const std::string huge(10 << 20, 'x');
  // One column more than the 16,384 allowed.
  std::vector<std::string> many(16385, "c");
  // Numbering the names c0 to c16384 keeps them distinct, so that duplicates cannot be the reason
  // for the refusal.
  for (size_t i = 0; i < many.size(); ++i) many[i] += std::to_string(i);
  struct Case {
    std::string cmd;
    Json args;
    std::string starts;
  } cases[] = {
      {"query_page", {{"req", {{"id", id}, {"offset", 0}, {"limit", 5}, {"filter", huge}}}}, "That filter is too long"},
      {"count_rows", {{"req", {{"id", id}, {"filter", huge}}}}, "That filter is too long"},
      {"count_rows", {{"req", {{"id", id}, {"conds", {{{"column", "a"}, {"op", "contains"}, {"value", huge}}}}}}},
          "That filter is too long"},
      {"export_csv", {{"id", id}, {"path", "/tmp/" + huge}}, "That path is too long"},
      {"create_table", {{"name", "Wide"}, {"columns", many}}, "A table can have at most 16,384 columns."},
  };
  for (const auto& c : cases) {
    // A new deadline of 20 seconds for each case, started before the call, so that slow work on
    // the argument shows up as well as a wrong answer.
    testing_support::Deadline d(c.cmd + " with a huge argument", 20s);
    std::string got = fails(c.cmd, c.args);
    // Compares the beginning only, and prints at most 200 characters of the answer in case it
    // quotes the huge argument.
    EXPECT_EQ(got.rfind(c.starts, 0), 0u) << c.cmd << ": " << got.substr(0, 200);
  }
  // At the limits things still work.
  call("count_rows", {{"req", {{"id", id}, {"filter", std::string(4096, 'x')}}}});
}

}  // namespace
}  // namespace edit_test
