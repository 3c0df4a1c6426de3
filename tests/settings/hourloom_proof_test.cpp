// Hourloom's PDF links attached to rows: fetched without the key, tested, kept
// in a private folder of their own only until attached, in the calling
// window's workspace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "fakes/hourloom/hourloom_stand_in.hpp"
#include "support/test_app.hpp"

using kelvra::Json;

namespace {

namespace fs = std::filesystem;

// The commands look for "%PDF" at the start of a download, and the attachment list is checked
// against this text's size.
const std::string kPdf = "%PDF-1.4\n1 0 obj <<>> endobj\n%%EOF\n";

// Members are built in the order they are declared, so the key, which is asked from the fake
// server, has to stay below it.
struct Proofs : ::testing::Test {
  testing_support::TempDir tmp{"kelvra-hourloom-tmp"};
  std::string old_tmp;
  testing_support::TestApp app;
  fake_hourloom::StandIn hl;
  std::string key = hl.add_key("org1", "Acme Books");

  void SetUp() override {
    if (const char* t = std::getenv("TMPDIR")) old_tmp = t;
    // Downloads use the temporary folder, so pointing it at an empty folder of the test's own lets
    // any leftover be seen.
    setenv("TMPDIR", tmp.path.c_str(), 1);
    app.add_table("Payroll", {"Who"}, {{"Ann"}, {"Bo"}});
    app.ok("hourloom_connect", {{"key", key}, {"base", hl.base()}});
    // Drops whatever connecting sent, so that the log holds the PDF requests alone and can be
    // counted.
    hl.clear_log();
  }
  // An empty old_tmp means there was no value to put back, so the variable is removed rather than
  // set to an empty text.
  void TearDown() override {
    if (old_tmp.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", old_tmp.c_str(), 1);
  }
  // The base is passed with a slash at its end while the link is built without one, so the two
  // match only after the command has tidied the base.
  dispatch::Outcome proof(const std::string& url, const std::string& name, const std::string& row = "1",
      const std::string& window = "main") {
    return app.call("hourloom_proof",
        {{"base", hl.base() + "/"}, {"url", url}, {"table", "Payroll"}, {"row", row}, {"name", name}}, window);
  }
  // Parses without throwing: a refusal that isn't JSON gives a discarded value, and the caller's
  // comparison fails with a readable message.
  Json record(const dispatch::Outcome& o) {
    EXPECT_FALSE(o.ok) << o.text;
    return Json::parse(o.text, nullptr, false);
  }
  // Nothing of a download stays in the temporary folder.
  void expect_nothing_left() {
    for (const auto& e : fs::directory_iterator(tmp.path)) ADD_FAILURE() << "left behind: " << e.path();
  }
};

TEST_F(Proofs, ALinkIsAttachedWithoutTheKey) {
  hl.pdf("/api/proof/7?sig=abc", kPdf);
  // The blanks and the line break around the link are trimmed off. The logged target below shows
  // that the path and query went out unchanged.
  auto o = proof("  " + hl.base() + "/api/proof/7?sig=abc \n", "Contract: May/June");
  ASSERT_TRUE(o.ok) << o.text;
  std::string name = Json::parse(o.text).get<std::string>();
  EXPECT_EQ(name.substr(name.size() - 4), ".pdf");
  auto log = hl.requests();
  // One download is one request: nothing is asked of the server beforehand.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/api/proof/7?sig=abc");
  EXPECT_EQ(log[0].authorization(), std::nullopt) << "a PDF link never gets the key";
  auto list = app.ok("attach_list", {{"table", "Payroll"}, {"row", "1"}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], name);
  EXPECT_EQ(list[0]["bytes"], kPdf.size());
  expect_nothing_left();

  // The other two folders, and a body that is just the four bytes.
  hl.pdf("/api/contracts/c1", "%PDF");
  hl.pdf("/api/quotes/q1", kPdf);
  EXPECT_TRUE(proof(hl.base() + "/api/contracts/c1", "").ok);
  EXPECT_TRUE(proof(hl.base() + "/api/quotes/q1", "Timesheet.PDF").ok);
  // The attachments add up on the same row: one from the first link and two from these.
  EXPECT_EQ(app.ok("attach_list", {{"table", "Payroll"}, {"row", "1"}}).size(), 3u);
  expect_nothing_left();
}

TEST_F(Proofs, WhatIsNotAPdfIsNotAttached) {
  const std::string gone =
      "Hourloom's PDF link didn't answer. It lasts about an hour; Kelvra asks for a fresh one at the next look.";
  // The answer carries a Retry-After of 5, yet the expected record has null there: for a PDF link
  // the header isn't passed on.
  hl.answer("GET", "/api/proof/old", {410, {{"Retry-After", "5"}}, "<html>gone</html>", "text/html"});
  hl.answer("GET", "/api/proof/page", {200, {}, "<html>sign in</html>", "text/html"});
  // Three bytes, one short of the "%PDF" it has to start with. The content type says PDF, but the
  // bytes decide.
  hl.answer("GET", "/api/proof/short", {200, {}, "%PD", "application/pdf"});
  hl.cut_off("/api/proof/cut", 100000, 10);
  // 64 shifted by 20 is 67,108,864 bytes, so this body is one byte over 64 MiB and is refused for
  // its size although it starts like a PDF.
  hl.huge("/api/proof/huge", (64u << 20) + 1, "%PDF", "application/pdf");
  struct Case {
    std::string url;
    Json want;
  } cases[] = {
      {"/api/proof/old", {{"status", 410}, {"code", "proof"}, {"message", gone}, {"retry_after", nullptr}}},
      {"/api/proof/page", {{"status", 0}, {"code", "proof"}, {"message", "Hourloom's link didn't send a PDF."},
                              {"retry_after", nullptr}}},
      {"/api/proof/short", {{"status", 0}, {"code", "proof"}, {"message", "Hourloom's link didn't send a PDF."},
                               {"retry_after", nullptr}}},
      {"/api/proof/huge",
          {{"status", 0}, {"code", "too_big"},
              {"message", "Hourloom sent more than Kelvra reads at once. Kelvra will try again at the next look."},
              {"retry_after", nullptr}}},
      {"/api/proofs/7", {{"status", 0}, {"code", "bad_proof"}, {"message", "That isn't one of Hourloom's PDF links."},
                            {"retry_after", nullptr}}},
  };
  for (const auto& c : cases) EXPECT_EQ(record(proof(hl.base() + c.url, "x")), c.want) << c.url;
  Json cut = record(proof(hl.base() + "/api/proof/cut", "x"));
  EXPECT_EQ(cut["code"], "proof");
  // The sentence ends with the transfer's own error text, so just its beginning is compared. That
  // is why this case isn't in the table.
  EXPECT_EQ(cut["message"].get<std::string>().rfind("Couldn't read the PDF: ", 0), 0u) << cut;
  // It names the same port, but the host is written differently from the base, and that is enough
  // to refuse the link.
  EXPECT_EQ(record(proof("http://localhost:" + std::to_string(hl.port()) + "/api/proof/7", "x"))["code"], "bad_proof");
  // The link does belong to this base, but the base itself is plain http to another host. The code
  // shows that the address is judged before the link.
  EXPECT_EQ(record(app.call("hourloom_proof", {{"base", "http://x"}, {"url", "http://x/api/proof/7"},
                                                  {"table", "Payroll"}, {"row", "1"}, {"name", "x"}}))["code"],
      "bad_address");
  EXPECT_EQ(app.ok("attach_list", {{"table", "Payroll"}, {"row", "1"}}).size(), 0u);
  expect_nothing_left();
}

TEST_F(Proofs, TheAttachmentsOwnRefusalIsItsPlainSentence) {
  hl.pdf("/api/proof/7", kPdf);
  auto o = proof(hl.base() + "/api/proof/7", "x", "  ");
  EXPECT_FALSE(o.ok);
  // This refusal comes as a plain sentence, not as a JSON record, so the text is compared
  // directly. The blank row is refused although the PDF is good, and the download must still be
  // cleared away.
  EXPECT_EQ(o.text, "An attachment has to belong to a row.");
  expect_nothing_left();
}

// Another user can make the shared folder name, or links in it, before us:
// each download gets a folder of its own.
TEST_F(Proofs, AFolderNobodyElseCouldHaveMade) {
  testing_support::TempDir elsewhere{"kelvra-hourloom-elsewhere"};
  fs::create_directory_symlink(elsewhere.path, tmp.path / "kelvra-hourloom");
  // The link's target doesn't exist yet. A download written to "kelvra-hourloom/Pay.pdf" would
  // follow both links and create "stolen.pdf", which is what the check below looks for.
  fs::create_symlink(elsewhere.path / "stolen.pdf", elsewhere.path / "Pay.pdf");
  hl.pdf("/api/proof/7", kPdf);
  auto o = proof(hl.base() + "/api/proof/7", "Pay");
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_FALSE(fs::exists(elsewhere.path / "stolen.pdf"));
  // Removes the link itself, not the folder behind it. It has to go first, since the next check
  // reports anything left in the temporary folder.
  fs::remove(tmp.path / "kelvra-hourloom");
  expect_nothing_left();

  // A name past what a file system takes is cut, not refused, and the attachment still ends in ".pdf".
  auto l = proof(hl.base() + "/api/proof/7", std::string(300, 'w'));
  ASSERT_TRUE(l.ok) << l.text;
  // 76 letters and the four of ".pdf" make 80 characters.
  EXPECT_EQ(Json::parse(l.text), std::string(76, 'w') + ".pdf");
  expect_nothing_left();
}

TEST_F(Proofs, ASideWindowAttachesInItsOwnWorkspace) {
  app.ok("workspace_create", {{"name", "Second"}});
  // Both workspaces now have a Payroll table with a row 1. An attachment sent to the wrong one
  // would succeed without an error, so both lists are checked.
  app.add_table("Payroll", {"Who"}, {{"Cy"}});
  app.state->set_window_ws("w-side", "ws1");
  hl.pdf("/api/proof/7", kPdf);
  ASSERT_TRUE(proof(hl.base() + "/api/proof/7", "Side", "1", "w-side").ok);
  EXPECT_EQ(app.ok("attach_list", {{"table", "Payroll"}, {"row", "1"}}, "w-side").size(), 1u);
  EXPECT_EQ(app.ok("attach_list", {{"table", "Payroll"}, {"row", "1"}}).size(), 0u);
}

}  // namespace
