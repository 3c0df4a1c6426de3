// Every declared command must match its row in the fixed command table: kind,
// argument keys in order (optional ones marked), injected values, label flag.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "dispatch/command.hpp"
#include "support/test_paths.hpp"

namespace {

struct Row {
  std::string kind, keys, inject, label;
};

// Each command on one row: a second row, even an equal one, is a fault of the table.
std::map<std::string, Row> fixture() {
  std::ifstream in(std::filesystem::path(KELVRA_SOURCE_DIR) / "tests/fixtures/command_table.tsv");
  std::map<std::string, Row> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream ss(line);
    std::string name;
    Row r;
    std::getline(ss, name, '\t');
    std::getline(ss, r.kind, '\t');
    std::getline(ss, r.keys, '\t');
    std::getline(ss, r.inject, '\t');
    std::getline(ss, r.label, '\t');
    EXPECT_TRUE(out.emplace(name, r).second) << name << " is listed twice";
  }
  return out;
}

std::string kind_text(dispatch::Kind k) {
  switch (k) {
    case dispatch::Kind::Sync: return "sync";
    case dispatch::Kind::Async: return "async";
    case dispatch::Kind::Blocking: return "blocking";
  }
  return "?";
}

std::string keys_text(const dispatch::Command& c) {
  std::string s;
  for (const auto& p : c.params) {
    if (!s.empty()) s += ",";
    s += p.optional ? "[" + p.key + "]" : p.key;
  }
  return s.empty() ? "-" : s;
}

std::string inject_text(unsigned i) {
  std::string s;
  auto add = [&](const char* w) { s += s.empty() ? w : std::string(",") + w; };
  if (i & dispatch::kWindow) add("window");
  if (i & dispatch::kState) add("state");
  if (i & dispatch::kApp) add("app");
  return s.empty() ? "none" : s;
}

}  // namespace

TEST(CommandTable, FixtureHoldsTheWholeTable) {
  auto f = fixture();
  EXPECT_EQ(f.size(), 359u);
  size_t sync = 0, labelled = 0;
  for (const auto& [n, r] : f) {
    sync += r.kind == "sync";
    labelled += r.kind == "sync" && r.label == "yes";
  }
  EXPECT_EQ(sync, 329u);
  EXPECT_EQ(labelled, 296u);
}

TEST(CommandTable, EveryDeclaredCommandMatchesItsRow) {
  auto f = fixture();
  for (const auto& [name, cmd] : dispatch::table()) {
    if (name.rfind("test_", 0) == 0) continue;  // commands a test program declares for itself
    auto it = f.find(name);
    ASSERT_NE(it, f.end()) << name << " is not a command of the table";
    EXPECT_EQ(kind_text(cmd.kind), it->second.kind) << name;
    EXPECT_EQ(keys_text(cmd), it->second.keys) << name;
    EXPECT_EQ(inject_text(cmd.inject), it->second.inject) << name;
    EXPECT_EQ(cmd.label ? "yes" : "no", it->second.label) << name;
    EXPECT_TRUE(static_cast<bool>(cmd.body)) << name;
  }
}
