// Document pages: file names from document names, the private folder, a swapped-in file, and the opener's refusal.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "docs_fixture.hpp"
#include "documents/viewer.hpp"
#include "platform/opener/opener.hpp"
#include "support/temp_dir.hpp"

namespace docs_test {
namespace {

namespace fs = std::filesystem;

// Runs open_document through the app fixture and reads back what it left on disk. The Viewer
// fixture points the runtime folder at a temporary one and swaps the opener for a recorder, so no
// program starts. The command writes the page under the private folder, then hands the opener a
// file URI. The tests compare the page's bytes, the folder and file modes, the noted URIs and the
// error texts.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

unsigned mode_of(const fs::path& p) {
  // Zeroed first, so a failed lstat gives mode 0, which matches neither 0700 nor 0600. A link
  // reports its own mode, not its target's.
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// The runtime folder points at a temporary one, and the opener only notes what it was given.
struct Viewer : Docs {
  testing_support::TempDir run{"kelvra-run"};
  std::string saved;
  // Tells an unset variable from one set to an empty text, so TearDown can unset it or put it
  // back.
  bool had = false;
  std::vector<std::string> opened;
  bool refuse = false;
  void SetUp() override {
    if (const char* v = std::getenv("XDG_RUNTIME_DIR")) had = true, saved = v;
    ::chmod(run.path.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", run.path.c_str(), 1);
    // The lambda holds this, so TearDown must clear the opener before the fixture goes away. It
    // reads refuse at call time, so a test may set it late.
    platform::set_opener_for_testing([this](const std::string& uri) {
      opened.push_back(uri);
      return !refuse;
    });
  }
  void TearDown() override {
    platform::set_opener_for_testing({});
    if (had) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
  fs::path folder() const { return run.path / "kelvra-documents"; }
};

TEST_F(Viewer, NamesBecomeFilesInsideThePrivateFolder) {
  // A slash, space or dot becomes one dash, while underscores and non-ASCII letters and digits
  // stay: "../x" gives three dashes and x. The fallback name is for an empty name; two spaces give
  // "--".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Invoice INV-0042", "Invoice-INV-0042.html"},
      {"Q3/2024 report.final", "Q3-2024-report-final.html"},
      {"", "document.html"},
      {"  ", "--.html"},
      {"Fa\u00e7ture \u00dc", "Fa\u00e7ture-\u00dc.html"},
      {"../x", "---x.html"},
      {"a_b\u0663", "a_b\u0663.html"},
  };
  for (const auto& [name, file] : cases) {
    app.ok("open_document", {{"name", name}, {"html", "<p>" + name + "</p>"}});
    EXPECT_EQ(slurp(folder() / file), "<p>" + name + "</p>") << name;
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back().rfind("file://" + folder().string() + "/", 0), 0u) << opened.back();
  }
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(folder() / "document.html"), 0600u);
  // Opening again replaces the page; nothing else is left in the folder.
  app.ok("open_document", {{"name", ""}, {"html", "second"}});
  EXPECT_EQ(slurp(folder() / "document.html"), "second");
  // Seven distinct files: the second page with an empty name reuses document.html, so a leftover
  // temporary file would make eight.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), long(cases.size()));
}

TEST_F(Viewer, APlantedLinkIsReplacedNotFollowed) {
  testing_support::TempDir elsewhere{"kelvra-victim"};
  const fs::path victim = elsewhere / "victim.html";
  { std::ofstream(victim) << "mine"; }
  fs::create_directory(folder());
  ::chmod(folder().c_str(), 0755);
  // The link sits at the very name the command will pick, so writing through it would change the
  // file outside.
  fs::create_symlink(victim, folder() / "Invoice.html");
  app.ok("open_document", {{"name", "Invoice"}, {"html", "page"}});
  EXPECT_EQ(slurp(victim), "mine");
  EXPECT_FALSE(fs::is_symlink(folder() / "Invoice.html"));
  EXPECT_EQ(slurp(folder() / "Invoice.html"), "page");
  EXPECT_EQ(mode_of(folder()), 0700u) << "the folder is tightened";
  // A folder that is itself a link is refused, and nothing is written through it.
  fs::remove_all(folder());
  fs::create_directory_symlink(elsewhere.path, folder());
  EXPECT_EQ(app.err("open_document", {{"name", "x"}, {"html", "page"}}), "Too many levels of symbolic links");
  EXPECT_FALSE(fs::exists(elsewhere / "x.html"));
}

TEST_F(Viewer, AnOpenerThatFailsKeepsTheFile) {
  refuse = true;
  EXPECT_EQ(app.err("open_document", {{"name", "Invoice INV-7"}, {"html", "kept"}}),
      "Couldn't open the document: no program could be started");
  // The page is written before the opener is asked, and a refusal doesn't take it away.
  EXPECT_EQ(slurp(folder() / "Invoice-INV-7.html"), "kept");
}

}  // namespace
}  // namespace docs_test
