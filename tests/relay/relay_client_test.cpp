// The relay client against the loopback stand-in: probing, pieces, commits, reads, refusals and the address guards.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fakes/relay/relay_stand_in.hpp"
#include "places/places.hpp"
#include "relay/relay_client.hpp"
#include "support/deadline.hpp"
#include "support/hostile_server.hpp"

namespace {

using db::Relay;
using db::sync::RepoFile;
using kelvra::Json;

struct Client : ::testing::Test {
  void SetUp() override {
    Relay::set_retry_waits_for_testing(std::chrono::milliseconds(20), std::chrono::milliseconds(40));
  }
  void TearDown() override {
    Relay::set_retry_waits_for_testing(std::chrono::milliseconds(500), std::chrono::milliseconds(1000));
  }

  fake_relay::StandIn server;
  std::string key = server.add_space("Books");

  // Builds a new Relay per call, so each one probes the server again and sees the api level set
  // just before; a test about what one client remembers has to keep the pointer instead. The two
  // slashes added to the address make these tests depend on the client trimming them. An empty k
  // means the space's owner key.
  std::unique_ptr<Relay> client(const std::string& k = "") {
    db::PlaceConfig c;
    c.kind = "relay";
    c.url = server.base() + "//";
    c.token = k.empty() ? key : k;
    c.branch = "main";
    return std::make_unique<Relay>(std::move(c));
  }
  // Turns the sentence a user would see into a string to compare. Other exception types pass
  // through and fail the test, and a call that works yields a marker text, so a missing refusal
  // shows up as a mismatch.
  std::string fails(const std::function<void()>& f) {
    try {
      f();
    } catch (const kelvra::UserError& e) {
      return e.what();
    }
    return "<no error>";
  }
};

// Makes text that looks random but is the same on each run. x wraps around at 32 bits, and the
// letter is taken from bit 16 upwards because the lowest bits of such a generator repeat after a
// few steps. With seed 'b', which is 98, x becomes 770323955; shifted by 16 that is 11754, and
// 11754 % 26 is 2, so the text starts with 'c'.
std::string bytes(size_t n, char seed) {
  std::string s(n, 'a');
  uint32_t x = static_cast<unsigned char>(seed);
  for (auto& ch : s) {
    x = x * 1103515245u + 12345u;
    ch = static_cast<char>('a' + (x >> 16) % 26);
  }
  return s;
}

TEST_F(Client, PiecesGoOncePerContentInAtMostFourLanes) {
  testing_support::Deadline d("piece push", std::chrono::seconds(120));
  server.set_api(3, 65536);
  // The delay makes the uploads overlap, without which the lower bound on most_in_flight could
  // fail by timing.
  server.put_delay_ms(30);
  std::string big = bytes(200000, 'b'), same = bytes(1000, 's');
  // a.csv and c.csv have the same bytes, so four files hold three different contents. The hashes
  // to ask about and the uploads are counted per content, while the commit still lists four paths.
  std::vector<RepoFile> files{{"kelvra/tables/b.csv", big}, {"kelvra/tables/a.csv", same},
      {"kelvra/tables/c.csv", same},
      {"kelvra/kelvra.json", R"({"tables":[{"file":"a.csv"},{"file":"b.csv"},{"file":"c.csv"}]})"}};
  std::string id = client()->push(files, "first");
  EXPECT_FALSE(id.empty());

  auto missing = server.requests_to("/v2/missing");
  ASSERT_EQ(missing.size(), 1u);
  auto asked = Json::parse(missing[0].body)["hashes"];
  ASSERT_EQ(asked.size(), 3u) << "equal contents are asked once";
  EXPECT_TRUE(std::is_sorted(asked.begin(), asked.end()));
  auto puts = server.requests_to("/v2/pieces/");
  // 200,000 bytes in 65,536-byte pieces is four; each small file one.
  EXPECT_EQ(puts.size(), 4u + 1u + 1u);
  // 200,000 bytes are three full pieces, 196,608 bytes together, and a last one of 3,392. The
  // request path names the content's hash, the piece and the count of four.
  EXPECT_EQ(server.requests_to("/v2/pieces/" + db::relay::sha256_hex(big) + "/3/4").size(), 1u);
  EXPECT_LE(server.most_in_flight(), 4);
  EXPECT_GE(server.most_in_flight(), 2) << "the pieces do run side by side";
  for (const auto& r : server.requests()) {
    EXPECT_EQ(r.accept_encoding, "") << r.path;
    if (r.path == "/health") {
      EXPECT_FALSE(r.authorization);
    }
  }

  auto c = server.commit(id);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->files.size(), 4u);

  // Nothing missing the second time: no piece, but a commit all the same.
  server.clear_log();
  client()->push(files, "again");
  EXPECT_TRUE(server.requests_to("/v2/pieces/").empty());
  EXPECT_EQ(server.requests_to("/v2/commit").size(), 1u);

  // Reading gives the tables back under their bare names, without the folder they were pushed
  // with, and the manifest apart from them. A branch that doesn't exist is an empty result, not an
  // error.
  auto snap = client()->read_snapshot("main");
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->manifest, files[3].content);
  EXPECT_EQ(snap->files.at("b.csv"), big);
  EXPECT_EQ(snap->files.at("a.csv"), same);
  EXPECT_EQ(client()->read_table("main", "b.csv"), big);
  EXPECT_FALSE(client()->read_snapshot("nope"));
  auto hist = client()->history("main", 10);
  ASSERT_EQ(hist.size(), 2u);
  EXPECT_EQ(hist[0].message, "again");
  EXPECT_EQ(hist[0].parent, id);
  EXPECT_EQ(client()->head("main"), hist[0].id);
}

TEST_F(Client, DroppedUploadsAreTriedAgainAndRefusalsAreNot) {
  testing_support::Deadline d("retries", std::chrono::seconds(120));
  server.set_api(3, 65536);
  server.drop_puts(2);
  std::vector<RepoFile> files{{"kelvra/kelvra.json", "{}"}};
  EXPECT_FALSE(client()->push(files, "m").empty()) << "two dropped attempts, the third lands";
  EXPECT_EQ(server.requests_to("/v2/pieces/").size(), 3u);

  server.clear_log();
  server.fail("/v2/pieces/", 500);
  // The content has to be new. The server already holds "{}" from the push above, so sending that
  // again would upload nothing and the failure set for pieces wouldn't be met.
  std::vector<RepoFile> other{{"kelvra/kelvra.json", "{\"x\":1}"}};
  EXPECT_EQ(fails([&] { client()->push(other, "m"); }), "Your sync server returned an error (500).");
  EXPECT_EQ(server.requests_to("/v2/pieces/").size(), 1u) << "a refusal is not retried";
  EXPECT_TRUE(server.requests_to("/v2/commit").empty()) << "no commit after a failed piece";
}

TEST_F(Client, DownloadsCheckWhatArrived) {
  testing_support::Deadline d("downloads", std::chrono::seconds(120));
  server.set_api(2, 65536);
  std::string big = bytes(150000, 'd');
  client()->push({{"kelvra/kelvra.json", R"({"tables":[{"file":"t.csv"}]})"}, {"kelvra/tables/t.csv", big}}, "m");
  std::string h = db::relay::sha256_hex(big);
  server.tamper_pieces(true);
  EXPECT_EQ(fails([&] { client()->fetch(h); }), "A file from your server didn't match its fingerprint. Try again.");
  server.tamper_pieces(false);
  EXPECT_EQ(fails([&] { client()->fetch(std::string(h.size(), 'A')); }),
      "Your server didn't recognise that request — it may be running an older version.");
  // A count no file can have is refused before anything is prepared for it.
  server.x_pieces("70000");
  EXPECT_EQ(fails([&] { client()->fetch(h); }), "A piece from your server was bigger than it said.");
  // Read as one piece, the download ends after the first 65,536 of 150,000 bytes, and the
  // fingerprint of that part can't match. With the real header back, the same hash loads in full.
  server.x_pieces("+abc");
  EXPECT_EQ(fails([&] { client()->fetch(h); }), "A file from your server didn't match its fingerprint. Try again.")
      << "an unreadable count is one piece";
  server.x_pieces(std::nullopt);
  EXPECT_EQ(client()->fetch(h), big);
}

TEST_F(Client, GenerationsCommitsAndRefusals) {
  testing_support::Deadline d("generations", std::chrono::seconds(120));
  server.set_api(1);
  std::vector<RepoFile> files{{"kelvra/kelvra.json", R"({"tables":[]})"}, {".kelvra-audit/i1.jsonl", "{}\n"}};
  // At level 1 the whole back-up goes in one request to /v1/push, and the c0 given as the commit
  // to build on is left out of the body.
  std::string id = client()->push_onto(files, "whole", "main", std::string("c0"), std::nullopt, true);
  EXPECT_FALSE(id.empty());
  auto pushed = server.requests_to("/v1/push");
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(Json::parse(pushed[0].body).dump().find("onto"), std::string::npos);
  EXPECT_EQ(fails([&] { client()->history("main", 5); }),
      "Your server needs updating to show its history — run its install command again.");
  EXPECT_EQ(fails([&] { client()->file_hashes("main"); }),
      "Your server needs updating to show its history — run its install command again.");
  EXPECT_EQ(client()->read_manifest("main"), files[0].content);
  auto audit = client()->fetch_audit_files("main");
  ASSERT_EQ(audit.size(), 1u);
  EXPECT_EQ(audit[0].content, "{}\n");

  // Takes effect because the next client() is a new object with its own probe. The push below
  // moves main from id to onto2, which the level 3 checks rely on: onto2 is then the head and id
  // is out of date.
  server.set_api(2, 65536);
  auto onto2 = client()->push_onto(files, "p", "main", id, std::nullopt, true);
  auto commits = server.requests_to("/v2/commit");
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(Json::parse(commits[0].body).dump().find("onto"), std::string::npos) << "api 2 sends no onto";

  server.set_api(3, 65536);
  server.clear_log();
  // The last argument is force. Without it a push onto id is refused, since main has moved on to
  // onto2, and the caller gets the bare word MOVED. Built onto the present head, the same push
  // goes through.
  EXPECT_EQ(fails([&] { client()->push_onto(files, "p", "main", id, std::nullopt, false); }), "MOVED");
  auto body = Json::parse(server.requests_to("/v2/commit")[0].body);
  EXPECT_EQ(body["onto"], id);
  EXPECT_EQ(body["force"], false);
  EXPECT_FALSE(client()->push_onto(files, "p", "main", onto2, std::nullopt, false).empty());

  // A success that names no version is not taken for a back-up.
  server.omit_commit(true);
  EXPECT_EQ(
      fails([&] { client()->push(files, "p"); }), "Your sync server didn't confirm the back-up. Check the address.");
  server.set_api(1);
  EXPECT_EQ(
      fails([&] { client()->push(files, "p"); }), "Your sync server didn't confirm the back-up. Check the address.");
  server.omit_commit(false);

  EXPECT_EQ(fails([&] { client("rly_wrong")->login(); }), "That access key isn't valid for this server.");
  server.fail("/v1/branches", 409, R"({"error":"Busy, try later."})");
  EXPECT_EQ(fails([&] { client()->list_branches(); }), "Busy, try later.");
  server.fail("/v1/changes", 502, "<html>");
  EXPECT_EQ(fails([&] { client()->commit_meta("c1"); }), "Your sync server returned an error (502).");
}

TEST_F(Client, ProbeDefaultsAndWhoIAm) {
  server.fail("/health", 404);
  // One client is kept for the whole test, since the probe's result is remembered per object. A
  // failed probe counts as api 1 with pieces of 8,388,608 bytes, which is 8 times 1,048,576.
  auto c = client();
  EXPECT_EQ(c->capabilities().api, 1u);
  EXPECT_EQ(c->capabilities().piece, 8388608u);
  EXPECT_EQ(server.requests_to("/health").size(), 1u) << "one probe per client";
  EXPECT_EQ(c->connect(), "Owner desk");
  EXPECT_EQ(c->config().owner, "127.0.0.1");
  EXPECT_EQ(c->config().repo, server.space_of(key));
  EXPECT_EQ(c->test(), "Connected to " + server.space_of(key) + " as Owner desk.");
}

// What a server says is bounded before it is believed or shown.
TEST_F(Client, AnswersThatCantBeTaken) {
  // A piece size past 64 MB is not taken; nor is one below the floor.
  for (uint64_t piece : {uint64_t{1} << 40, (uint64_t{64} << 20) + 1, uint64_t{65535}}) {
    server.set_api(2, piece);
    EXPECT_EQ(client()->capabilities().piece, 8388608u) << piece;
  }
  server.set_api(2, uint64_t{64} << 20);
  EXPECT_EQ(client()->capabilities().piece, uint64_t{64} << 20);

  // The server's own sentence: no control or direction characters, at most 300 characters.
  server.fail("/v1/whoami", 400, Json{{"error", "bad\u202e\x07 key" + std::string(400, 'x')}}.dump());
  const std::string said = fails([&] { client()->test(); });
  EXPECT_EQ(said.rfind("bad keyxxx", 0), 0u) << said;
  EXPECT_EQ(said, "bad key" + std::string(293, 'x') + "\u2026");
  // An answer that names no one is refused, not shown as "Connected to  as .".
  server.fail("/v1/whoami", 200, "{}");
  EXPECT_EQ(fails([&] { client()->test(); }),
      "The server answered, but didn't say which space this key belongs to. Check the address.");
  // A key that would add headers of its own.
  server.fail(
      "/v1/link", 200, Json{{"key", "k\r\nX-Extra: 1"}, {"space", "s"}, {"name", "n"}, {"role", "member"}}.dump());
  EXPECT_EQ(fails([&] { Relay::redeem(server.base(), "ABCD-EFGH", "desk"); }),
      "The server sent back a key Kelvra can't use. Try a new code.");
  // Sixty megabytes of empty objects: refused by count, not parsed whole.
  std::string many = "[";
  // Three million objects are about nine megabytes of text, far below the size tried next, so it's
  // the count that refuses them.
  for (int i = 0; i < 3000000; ++i) many += i ? ",{}" : "{}";
  server.fail("/v1/access", 200, many + "]");
  EXPECT_NE(fails([&] { client()->get("/v1/access"); }).find("more than 2000000 values"), std::string::npos);
  // An answer past the cap says what happened, not "Couldn't reach".
  server.fail("/v1/access", 200, std::string((64u << 20) + 10, ' '));
  const std::string big = fails([&] { client()->get("/v1/access"); });
  EXPECT_NE(big.find("answered with more than Kelvra takes"), std::string::npos) << big;
}

TEST_F(Client, UnreachableServersAndTheAddressGuards) {
  testing_support::Deadline d("unreachable", std::chrono::seconds(60));
  db::PlaceConfig c;
  c.kind = "relay";
  c.token = key;
  // The Relay is made outside fails(), so these cases need the constructor to accept bad addresses
  // and login() to be what reports them.
  auto sentence = [&](const std::string& url) {
    c.url = url;
    Relay r(c);
    return fails([&] { r.login(); });
  };
  EXPECT_EQ(sentence("  "), "No server address set. Add one under Connect.");
  // A port nothing listens on.
  std::string dead;
  int port = 0;
  {
    fake_relay::StandIn gone;
    dead = gone.base();
    port = gone.port();
  }
  EXPECT_EQ(sentence(dead + "/"), "Couldn't reach 127.0.0.1:" + std::to_string(port) +
                                      ". Is the server on, and is this computer on the same network?");

  // Plain http goes only to a peer on this network: seen as public, the
  // loopback stand-in receives nothing at all.
  db::set_local_peer_for_testing([](const std::string&) { return false; });
  server.clear_log();
  EXPECT_EQ(sentence(server.base()), "Couldn't reach " + server.host_port() +
                                         ". Check the address, and that the server is running. (plain http only on "
                                         "your own network)");
  db::set_local_peer_for_testing({});
  EXPECT_TRUE(server.requests().empty());
  // A user name in the address never reaches libcurl.
  std::string with_user = "http://localhost:x@" + server.host_port();
  EXPECT_NE(sentence(with_user).find("Check the address"), std::string::npos);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Client, HttpsWithTheStandInsCertificate) {
  fake_relay::StandIn tls(true);
  std::string k = tls.add_space("Books");
  // The environment variable names the certificate file to trust. Clearing it and making a new
  // Relay repeats the same login without that trust, so the two results differ by the certificate
  // alone.
  setenv("KELVRA_RELAY_CA", tls.ca_file().c_str(), 1);
  db::PlaceConfig c;
  c.kind = "relay";
  c.url = tls.base();
  c.token = k;
  EXPECT_EQ(Relay(c).login(), "Owner desk");
  unsetenv("KELVRA_RELAY_CA");
  EXPECT_NE(fails([&] { Relay(c).login(); }).find("Check the address"), std::string::npos)
      << "an unknown certificate is refused";
}

TEST_F(Client, AReviewFromOpeningToMerging) {
  testing_support::Deadline d("reviews", std::chrono::seconds(60));
  std::string space = server.space_of(key);
  std::string anna = server.add_member(space, "Anna"), bo = server.add_member(space, "Bo");
  std::vector<RepoFile> files{{"kelvra/kelvra.json", R"({"tables":[]})"}};
  client()->push_onto(files, "shared", "main", std::nullopt, std::nullopt, true);
  // The id is kept because merging is expected to move main to exactly this commit, not to make a
  // new one.
  std::string head = client(anna)->push_onto(files, "mine", "anna", std::nullopt, std::nullopt, true);

  EXPECT_TRUE(client()->list_reviews().empty());
  auto opened = client(anna)->open_review("anna", "main", "March prices", "");
  EXPECT_EQ(Json::parse(server.requests_to("/v1/reviews").back().body).dump(),
      R"({"head":"anna","base":"main","title":"March prices","body":""})")
      << "the four texts in order, an empty body sent as empty";
  int64_t n = opened["number"].get<int64_t>();
  auto listed = client(bo)->list_reviews();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["title"], "March prices");

  // Bo approves and then asks for changes: only his last word counts. Owner desk approves.
  client(bo)->approve_review(n);
  client()->approve_review(n);
  client(bo)->request_changes(n, " not yet ");
  EXPECT_EQ(client(anna)->approvals(n), std::vector<std::string>{"Owner desk"});
  EXPECT_EQ(client()->get_review(n)["events"].back()["reason"], " not yet ") << "the reason goes as typed";
  client(bo)->approve_review(n);
  // Worked out from the events: Bo approves, Owner desk approves, Bo asks for changes, Bo
  // approves. Bo's last approval is the newest of these, yet he's listed first because his first
  // one came before Owner desk's.
  EXPECT_EQ(client(anna)->approvals(n), (std::vector<std::string>{"Bo", "Owner desk"}))
      << "in the order each actor first acted";

  client()->merge_review(n);
  EXPECT_EQ(server.branch_head(space, "main"), head);
  EXPECT_EQ(client()->get_review(n)["state"], "merged");
  client()->close_review(n, "");
  EXPECT_EQ(Json::parse(server.requests_to("/v1/reviews/" + std::to_string(n) + "/close").back().body).dump(),
      R"({"reason":""})");
  EXPECT_EQ(client()->approvals(n), (std::vector<std::string>{"Bo", "Owner desk"})) << "other events change nothing";
  // Asked before another review is opened, since that one may take the number n + 1.
  EXPECT_EQ(fails([&] { client()->approve_review(n + 1); }), "There's no such review.");
  auto lost = client(bo)->open_review("nowhere", "main", "Lost", "x");
  EXPECT_EQ(fails([&] { client()->merge_review(lost["number"].get<int64_t>()); }),
      "The review's changes aren't on the server.")
      << "the server's refusal comes back as it said it";
}

// A server that answers and then drips, or takes the request and goes silent, was reached: it stopped sending.
TEST(RelayHostile, APieceThatDripsOrGoesSilentStoppedSending) {
  // A plain test without the fixture, so it sets the static waits itself and sets them again at
  // the end. The short reply wait lets the client give up soon.
  Relay::set_retry_waits_for_testing(std::chrono::milliseconds(20), std::chrono::milliseconds(40));
  Relay::set_reply_wait_for_testing(std::chrono::milliseconds(1500));
  for (const bool drips : {true, false}) {
    // Plays a server by hand. The first line tells the probe from the piece request, and the loop
    // reads on to the empty line that ends the headers. The probe gets a proper answer, so the
    // trouble starts at the piece.
    testing_support::Hostile h([drips](testing_support::Hostile& s, int c) {
      const std::string first = s.hear(c);
      while (!s.hear(c).empty()) {
      }
      if (first.find("/health") != std::string::npos) {
        const std::string body = R"({"api":2})";
        testing_support::Hostile::say(c, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        return;
      }
      if (!drips) return s.wait_close(c);
      // Promises 100,000 bytes that then trickle in, so the client has to give up on a transfer
      // that has already begun.
      testing_support::Hostile::say(c, "HTTP/1.1 200 OK\r\nX-Pieces: 1\r\nContent-Length: 100000\r\n\r\n");
      s.drip(c, "x", 400);
    });
    db::PlaceConfig c;
    c.kind = "relay";
    c.url = "http://127.0.0.1:" + std::to_string(h.port);
    c.token = "k";
    Relay r(c);
    const auto t0 = std::chrono::steady_clock::now();
    std::string said = "<no error>";
    try {
      r.fetch(std::string(64, 'a'));
    } catch (const kelvra::UserError& e) {
      said = e.what();
    }
    EXPECT_EQ(said, "127.0.0.1:" + std::to_string(h.port) +
                        " stopped sending before the transfer was done. Try again; if it keeps happening, check the "
                        "server.")
        << (drips ? "drips" : "silent");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
  }
  Relay::set_reply_wait_for_testing(std::chrono::milliseconds(0));
  Relay::set_retry_waits_for_testing(std::chrono::milliseconds(500), std::chrono::milliseconds(1000));
}

TEST(Lanes, ResultsInOrderFirstErrorInOrder) {
  std::vector<int> none;
  EXPECT_TRUE(db::relay::in_lanes(none, [](int) { return 0; }).empty());
  std::vector<int> items{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Results are placed by the item's position, not by which lane finishes first: the tenth item,
  // 10, gives out[9] as 20.
  auto out = db::relay::in_lanes(items, [](int i) { return i * 2; });
  EXPECT_EQ(out[9], 20);
  try {
    // Items 2 and 3 both fail. The error reported goes by position and not by time, so the crash
    // of item 2 wins over the UserError of item 3, and an exception of another type reaches the
    // caller as a UserError with a general sentence.
    db::relay::in_lanes(items, [](int i) -> int {
      if (i == 3) throw kelvra::UserError("three");
      if (i == 2) throw std::runtime_error("crash");
      return i;
    });
    FAIL();
  } catch (const kelvra::UserError& e) {
    // Item 2's lane ended abnormally: its slot is empty, and it comes first.
    EXPECT_STREQ(e.what(), "A transfer stopped part-way.");
  }
}

}  // namespace
