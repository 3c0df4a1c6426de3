// The client on the wire: statuses and their sentences, transport failures, addresses built from names, certificates, identity.
#include "gh_fixture.hpp"

namespace gh_test {
namespace {

using Wire = GhFixture;

// Each case scripts one reply for one path, runs one operation and compares the start of the error
// text. Statuses that often invite another try, such as 429 and 502, must still surface after a
// single request.
TEST_F(Wire, EachStatusGivesItsSentenceAfterOneRequest) {
  server.add_repo("acme", "books");
  struct Case {
    int status;
    std::string body;
    std::string path;  // the request that answers it
    std::function<void(db::Gh&)> op;
    std::string sentence;
  };
  auto read = [](db::Gh& g) { g.read_manifest("main"); };
  const std::string contents = "/repos/acme/books/contents/kelvra/kelvra.json";
  // The 200 with a body that isn't JSON has to fail too, with a sentence saying nothing was
  // changed. The connect() case has a blank owner, so the account is looked up first and the 401
  // is met on /user.
  std::vector<Case> cases = {
      {409, "{}", contents, read, "read kelvra/kelvra.json (409)"},
      {422, "{}", contents, read, "read kelvra/kelvra.json (422)"},
      {429, "{}", contents, read, "read kelvra/kelvra.json (429)"},
      {502, "<html>bad gateway</html>", contents, read, "read kelvra/kelvra.json (502)"},
      {200, "not json", "/repos/acme/books/git/ref/heads/main", [](db::Gh& g) { g.head("main"); },
          "GitHub's answer couldn't be read, so nothing was changed. Try again in a moment."},
      {404, "{}", "/user", [](db::Gh& g) { g.login(); }, "Could not read your account (404)."},
      {401, "{}", "/user", [](db::Gh&) { db::Gh(GhFixture::place("", "books")).connect(); },
          "Could not read your account (401). Check the token."},
      {403, "{}", "/repos/acme/books/git/trees", [](db::Gh& g) { g.file_hashes("main"); },
          "Couldn't read a back-up's files on GitHub (403)."},
      {500, "{}", "/repos/acme/books/branches", [](db::Gh& g) { g.list_branches(); }, "list branches (500)"},
      {404, "{}", "/repos/acme/books/commits/abc", [](db::Gh& g) { g.commit_meta("abc"); }, "commit abc (404)"},
      {500, "{}", "/repos/acme/books", [](db::Gh& g) { g.test(); }, "GitHub returned 500 for acme/books"},
      {403, "{}", "/repos/acme/books", [](db::Gh& g) { g.repo_access(); }, "Couldn't read acme/books on GitHub (403)."},
  };
  for (const auto& c : cases) {
    server.clear_log();
    server.fail(c.path == "/user" ? "GET" : "GET", c.path, {c.status, c.body}, 1);
    auto g = client("acme", "books");
    std::string got = error_of([&] { c.op(g); });
    // Only as much of the text as the case names is compared, so anything the client adds after
    // the sentence is left open.
    EXPECT_EQ(got.substr(0, c.sentence.size()), c.sentence) << c.path << " " << c.status;
    EXPECT_EQ(server.requests().size(), 1u) << c.path << " " << c.status << ": no retry";
  }
}

TEST_F(Wire, TransportFailuresAndCertificates) {
  // A closed port: the HTTP client's own text, nothing added, one try.
  db::gh::set_endpoints_for_testing(closed_port());
  // The text must name the address that was tried and must not start with the sentence used for a
  // refused account lookup, since no status ever came back.
  std::string closed = error_of([&] { client().login(); });
  EXPECT_NE(closed.find("127.0.0.1"), std::string::npos) << closed;
  EXPECT_EQ(closed.find("Could not"), std::string::npos) << closed;

  // The stand-in without its CA: a certificate error, and it sees nothing.
  db::gh::set_endpoints_for_testing({server.base(), server.base(), "", ""});
  std::string cert = error_of([&] { client().login(); });
  EXPECT_NE(cert.find("certificate"), std::string::npos) << cert;
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Wire, NamesStayInsideTheirSegment) {
  server.add_repo("acme", "books");
  // The slashes in the owner are escaped as %2F, so the whole text stays one segment. A slash in a
  // table name does divide the path, but its ".." goes out as %2E%2E and can't climb out of the
  // folder.
  db::Gh g(place("a/../../user", "r"));
  EXPECT_FALSE(g.read_table("main", "../x"));
  EXPECT_FALSE(client("acme", "books").read_table("main", "../x"));
  EXPECT_FALSE(client("acme", "books").read_path_at("kelvra/../../../user", "main"));
  // rfind with position 0 matches only at the start, so this checks that every address still
  // begins with /repos/.
  for (const auto& l : server.requests()) EXPECT_EQ(l.target.rfind("/repos/", 0), 0u) << l.target;
  auto first = server.requests()[0].target;
  EXPECT_EQ(first.rfind("/repos/a%2F..%2F..%2Fuser/r/contents/kelvra/tables/%2E%2E/x?ref=main", 0), 0u) << first;

  // Real names go out unchanged.
  server.clear_log();
  server.add_repo("Acme-Co", "q3_sales.data");
  client("Acme-Co", "q3_sales.data").head("main");
  EXPECT_EQ(server.requests()[0].target, "/repos/Acme-Co/q3_sales.data/git/ref/heads/main");
}

TEST_F(Wire, IdentityOperations) {
  server.add_repo("ann", "r");
  server.add_repo("ann", "open", true, /*is_private=*/false);
  auto none = place("", "r");
  db::Gh g(none);
  // The configured owner is blank, so test() asks for the login and writes it into its own
  // configuration, as the next check shows. A caller that reads config() before this would still
  // see a blank owner.
  EXPECT_EQ(g.test(), "Connected as ann · repo ann/r (private ✓)");
  EXPECT_EQ(g.config().owner, "ann") << "the login becomes the owner";
  EXPECT_EQ(client("ann", "open").test(), "Connected as ann · repo ann/open (⚠ PUBLIC)");
  // A repo that doesn't exist yet is not an error here, because the first push will create it.
  EXPECT_EQ(client("bo", "new").test(), "Connected as bo · repo bo/new will be created (private) on first push.");

  server.clear_log();
  auto u = client().user(" @@bo-2 ");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->login, "bo-2");
  EXPECT_FALSE(client().user("no one"));
  EXPECT_FALSE(client().user("a_b"));
  EXPECT_FALSE(client().user("@@"));
  // The one request is the lookup of bo-2. A space, an underscore, or nothing left after the @
  // signs are all turned down before anything is sent.
  EXPECT_EQ(server.requests().size(), 1u) << "names that can't be logins send nothing";

  auto access = client("ann", "r").repo_access();
  EXPECT_FALSE(access.is_org);
  EXPECT_TRUE(access.can_push);
}

// A text of exactly 160 stays whole, and a longer one is cut there with "…" added after the limit.
// A line feed becomes a space while a carriage return stays.
TEST(Short, CutsAtWholeCharacters) {
  const std::string a160(160, 'a'), a159(159, 'a');
  std::string cut = a160;
  cut.append("…");
  EXPECT_EQ(db::gh::short_text(std::string(200, 'a')), cut);
  EXPECT_EQ(db::gh::short_text(a160), a160);
  EXPECT_EQ(db::gh::short_text("a\r\nb"), "a\r b");
  // The limit counts bytes. Here é takes bytes 160 and 161, so a cut at 160 would split it; the
  // cut moves back to 159 and drops the letter whole.
  std::string wide = a159;
  wide.append("é").append("zz");
  std::string back = a159;
  back.append("…");
  EXPECT_EQ(db::gh::short_text(wide), back);
}

TEST(Base64, StrictDecoder) {
  EXPECT_EQ(db::gh::unbase64("YW\nJj\r\n"), "abc");
  EXPECT_EQ(db::gh::unbase64("YQ=="), "a");
  EXPECT_EQ(db::gh::unbase64(""), "");
  // In order: missing or short padding, leftover bits that aren't zero (R ends in 0001 where Q
  // ends in 0000), a single letter that can't fill a byte, text after the padding, a character
  // outside the alphabet, and padding where none belongs.
  for (const char* bad : {"YQ", "YQ=", "YR==", "Y===", "YQ==YQ==", "Y*Jj", "YWJj="})
    EXPECT_THROW(db::gh::unbase64(bad), kelvra::UserError) << bad;
  std::string bytes;
  // All 256 byte values go through, zero and the high ones included. Since 256 is 85 groups of
  // three and one over, the padded ending is covered as well.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  EXPECT_EQ(db::gh::unbase64(db::gh::base64(bytes)), bytes);
}

TEST(Settings, OnlyPlainHttpsBases) {
  // An empty answer means the base is usable. A path is allowed, but not a trailing slash, a
  // query, a user name and password, a missing host or a scheme other than https.
  EXPECT_EQ(db::gh::base_problem("https://api.github.com"), "");
  EXPECT_EQ(db::gh::base_problem("https://ghe.example.com/api/v3"), "");
  for (const char* bad :
      {"http://api.github.com", "https://user:pw@api.github.com", "https://", "https://x/", "https://x?y", "ftp://x"})
    EXPECT_NE(db::gh::base_problem(bad), "") << bad;
}

}  // namespace
}  // namespace gh_test
