// Asking a paired device and bringing its workspaces: the client's failures, pieces checked, seeds reused, jobs.
#include "duck/duck.hpp"
#include "fakes/lan_peer/lan_peer.hpp"
#include "lan/fixture.hpp"
#include "lan/transfer/arrived_seeds.hpp"
#include "lan/transfer/install.hpp"
#include "lan/transfer/snapshot.hpp"
#include "lan/transfer_fixture.hpp"
#include "support/temp_dir.hpp"

using kelvra::Json;
using lan_fake::Answer;
using lan_fake::Copy;
using lan_fake::LanPeer;
using lan_test::eventually;
using lan_test::failure;
using lan_test::read_all;
using lan_test::TransferFixture;
using lan_test::write_all;
namespace fs = std::filesystem;

namespace {

// The files of a sending copy made from SQL, as (listed path, bytes).
std::vector<std::pair<std::string, std::string>> copy_files(const std::string& sql) {
  // The export writes real files under dir, and dir is deleted when this function returns. The
  // bytes are therefore read into memory here, and callers hold no path into the folder.
  testing_support::TempDir dir{"kelvra-copy"};
  duck::Database d(":memory:");
  duck::Connection c(d);
  c.exec(sql);
  std::vector<std::pair<std::string, std::string>> out;
  // lan_export pairs the path to be listed with the place on disk. The listed path is kept and the
  // place is swapped for its contents.
  for (const auto& [rel, path] : db::lan_export(c, dir.path)) out.emplace_back(rel, read_all(path));
  return out;
}

// A paired device called Office, played by a LanPeer whose answers each test scripts. A test sets
// the script or the copy, starts a bring, then checks the job, the workspaces and the requests
// Office received.
struct Bring : TransferFixture {
  std::unique_ptr<LanPeer> office;
  void SetUp() override {
    // The base comes first, since office is built from peer and key. Office has to exist before
    // hear, which passes on the port it listens on.
    TransferFixture::SetUp();
    office = std::make_unique<LanPeer>(peer, key);
    hear(peer, "Office", office->port());
  }
  // Taken down in the reverse order of SetUp: the peer goes before the fixture it was built on.
  void TearDown() override {
    office.reset();
    TransferFixture::TearDown();
  }
  // Brings one workspace and waits for its job to end; the job.
  lan_send::Job bring_one(const std::string& ws = "ws7", const std::string& name = "Shop") {
    // Finished jobs stay listed for a while, so a new one is recognised by the list growing. With
    // one arrived job already there, before is 1 and the wait ignores that job until the size
    // reaches 2. This needs the clock to stand still meanwhile, or an old job could drop out and
    // hide the new one.
    size_t before = lan_send::jobs_now().size();
    lan_send::bring(peer, {{ws, name}});
    lan_send::Job last;
    // last is refreshed on each look, so after a timeout it holds the newest state seen. EXPECT is
    // used because ASSERT can't return from a function that gives back a value.
    EXPECT_TRUE(eventually([&] {
      auto j = lan_send::jobs_now();
      if (j.size() <= before) return false;
      last = j.back();
      return last.phase == "arrived" || last.phase == "failed";
    }));
    return last;
  }
  size_t workspaces() { return app.ok("workspace_list", {}).size(); }
};

}  // namespace

TEST(LanSafeRel, PartsThatMayBeWritten) {
  // Spaces and accented letters are fine inside a part. Empty parts, dot parts, a leading slash,
  // backslashes and a drive prefix are refused, so a listed path stays below the folder it is
  // joined to.
  struct Case {
    std::string in;
    bool ok;
  } cases[] = {{"a/b c/\u00e9t\u00e9.pdf", true}, {"a", true}, {"", false}, {"a//b", false}, {"a/", false},
      {"/a", false}, {"a/./b", false}, {"../a", false}, {"a\\b", false}, {"c:/a", false}};
  for (const auto& c : cases) EXPECT_EQ(lan_send::safe_rel(c.in).has_value(), c.ok) << c.in;
  // An empty out means the name is refused. Among these, only schema.json and names with something
  // after t/ or files/ pass, and the part after files/ obeys the same rule as above: "files/../x"
  // is refused.
  struct Name {
    std::string in;
    std::string out;
  } names[] = {{"schema.json", "schema.json"}, {"t/0.parquet", "t/0.parquet"}, {"files/a b/c.pdf", "files/a b/c.pdf"},
      {"db", ""}, {"wal", ""}, {"t/", ""}, {"files/", ""}, {"other/x", ""}, {"files/../x", ""}};
  for (const auto& n : names) {
    auto got = lan_send::staged_name(n.in);
    EXPECT_EQ(got ? got->string() : "", n.out) << n.in;
  }
}

TEST_F(Bring, WhatTheClientSaysWhenAnAnswerIsWrong) {
  // The first letter of an opened answer tells its kind: J for JSON, B for bytes, anything else
  // isn't accepted. The two strings of digits lie on either side of a length limit: 11 bytes
  // counts as nothing, while 12 gets as far as being opened with the key and fails there. Brackets
  // nested 200,000 deep must end in an ordinary message too, both in an opened answer and in the
  // body of a refusal.
  struct Case {
    Answer answer;
    std::string want;
  } cases[] = {
      {{502, "<html>Bad gateway</html>", true}, "Office refused (502)."},
      {{403, "{\"ok\":false,\"error\":\"That request was already answered.\"}", true},
          "That request was already answered."},
      {{200, "01234567890", true}, "Office answered with nothing."},
      {{200, "012345678901", true}, "Office's answer didn't open with the pairing key."},
      {{200, "J{\"ok\":false}"}, "That device refused."},
      {{200, "J{\"ok\":false,\"error\":\"Not ready yet.\"}"}, "Not ready yet."},
      {{200, "Xsomething"}, "That answer wasn't one Kelvra gives."},
      {{200, "Bbytes"}, "Expected an answer, got a file."},
      {{200, "J" + std::string(200000, '[') + std::string(200000, ']')},
          "Office answered with something this computer can't read."},
      {{200, "J{\"ok\":tru"}, "Office answered with something this computer can't read."},
      {{403, std::string(200000, '[') + std::string(200000, ']'), true}, "Office refused (403)."},
  };
  for (const auto& c : cases) {
    office->script([&](const Json&) { return c.answer; });
    EXPECT_EQ(failure([&] { lan_send::call_json(peer, Json{{"op", "list"}}); }), c.want);
  }
  // An answer sealed for an earlier request does not open for this one.
  office->script([](const Json&) { return Answer{200, "J{\"ok\":true}"}; });
  EXPECT_EQ(lan_send::call_json(peer, Json{{"op", "list"}}), (Json{{"ok", true}}));
  office->script([](const Json&) { return Answer{200, "", false, true}; });
  // The message is the one that 12 stray bytes get: either way the answer fails to open.
  EXPECT_EQ(failure([&] {
    lan_send::call_json(peer, Json{{"op", "list"}});
  }),
      "Office's answer didn't open with the pairing key.");
  // "t" goes last, in place of one the caller put in.
  office->script([](const Json&) { return Answer{200, "J{\"ok\":true,\"workspaces\":[]}"}; });
  lan_send::call_json(peer, Json{{"op", "x"}, {"t", 5}, {"y", 1}});
  Json sent = office->requests().back();
  // Comparing the dumped text makes key order count. The caller's "t" keeps its position between
  // op and y, but its value changes from 5 to the clock's time.
  EXPECT_EQ(sent.dump(), Json({{"op", "x"}, {"t", clock->load()}, {"y", 1}}).dump());
  EXPECT_EQ(lan_send::list(peer), Json::array());
  office->script([](const Json&) { return Answer{200, "J{\"ok\":true}"}; });
  // A missing list comes back as null and isn't an error, so callers can tell it from a device
  // that has no workspaces, which gives an empty array.
  EXPECT_TRUE(lan_send::list(peer).is_null());
  // One has the wrong type for the whole list, the other is an array whose entry isn't an object.
  for (const char* odd : {"J{\"ok\":true,\"workspaces\":5}", "J{\"ok\":true,\"workspaces\":[[[]]]}"}) {
    office->script([&](const Json&) { return Answer{200, odd}; });
    EXPECT_EQ(
        failure([&] { lan_send::list(peer); }), "Office answered with something that isn't a list of workspaces.");
  }

  // From here the calls fail one stage later each time: an id that isn't paired, then one paired
  // but not heard on the network, then one heard at a port that refuses the connection.
  std::string stranger(32, '3');
  EXPECT_EQ(failure([&] {
    lan_send::call(stranger, Json{{"op", "list"}});
  }),
      "That device isn't paired with this one.");
  std::string away(32, '4');
  pair(away, lan_pair::random_array<32>(), "Laptop");
  EXPECT_EQ(failure([&] {
    lan_send::call(away, Json{{"op", "list"}});
  }),
      "That device isn't on this network right now.");
  hear(away, "Laptop", 9);  // nothing listens there
  // rfind from position 0 tests only the start of the message. What follows the colon is left
  // open, as the reason for a failed connection can differ between systems.
  EXPECT_EQ(failure([&] { lan_send::call(away, Json{{"op", "list"}}); }).rfind("Couldn't reach Laptop: ", 0), 0u);
}

TEST_F(Bring, OfferSendsTheStoresOrderOnce) {
  app.ok("workspace_create", {{"name", "Second"}});
  Json list = app.ok("workspace_list", {});
  std::string a = list[0]["id"], b = list[1]["id"];
  office->script([](const Json&) { return Answer{200, "J{\"ok\":true}"}; });
  // Given second, first, first again and an unknown id, the offer must hold first then second.
  // Order and names come from the store, the repeat is sent once and the unknown id is dropped.
  lan_send::offer(peer, {b, a, a, "nope"});
  Json sent = office->requests().back();
  EXPECT_EQ(sent["op"], "offer");
  EXPECT_EQ(sent["ws"], (Json::array({Json{{"id", a}, {"name", "Default"}}, Json{{"id", b}, {"name", "Second"}}})));
  size_t n = office->requests().size();
  // When no id is known there is nothing to offer, and the call fails before a request goes out,
  // so the count stays at n.
  EXPECT_EQ(failure([&] { lan_send::offer(peer, {"nope"}); }), "Choose at least one workspace to send.");
  EXPECT_EQ(office->requests().size(), n);
}

TEST_F(Bring, ArrivesRebuiltWithItsFilesAndComesAgainFromSeeds) {
  Copy c;
  c.files =
      copy_files("CREATE TABLE orders(id INT, city VARCHAR); INSERT INTO orders VALUES (1, 'Oslo'), (2, 'Lima');");
  c.files.emplace_back("files/sub/a.pdf", std::string(5u << 20, 'p'));  // two pieces
  // No piece is asked for a file of size 0, so it has to be created from the listing alone.
  c.files.emplace_back("files/empty.txt", "");
  office->serve_copy(c);
  size_t before = workspaces();
  auto job = bring_one();
  ASSERT_EQ(job.phase, "arrived") << job.error;
  EXPECT_EQ(job.name, "Shop");
  // With nothing kept from an earlier arrival, all bytes were fetched: done reaches the total
  // while reused stays 0.
  EXPECT_EQ(job.done, job.total);
  EXPECT_EQ(job.reused, 0u);
  EXPECT_EQ(workspaces(), before + 1);
  // The attached files lose their files/ prefix on arrival: "files/sub/a.pdf" is found at
  // sub/a.pdf in this folder.
  auto folder = db::lan_folder_of(app.account(), job.arrived);
  ASSERT_TRUE(folder);
  EXPECT_EQ(fs::file_size(*folder / "sub" / "a.pdf"), 5u << 20);
  EXPECT_TRUE(fs::exists(*folder / "empty.txt"));
  // The origin ties the new local workspace to the device and the workspace id it came from.
  auto o = lan_send::origins(*app.state);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].local, job.arrived);
  EXPECT_EQ(o[0].root_device, peer);
  EXPECT_EQ(o[0].root_ws, "ws7");
  EXPECT_TRUE(fs::is_empty(app.account() / "lan-in"));
  int pieces = 0;
  // Each comparison adds 1 or 0, so this counts the piece requests among everything asked so far.
  for (const auto& r : office->requests()) pieces += r["op"] == "piece";
  EXPECT_EQ(pieces, 4);  // schema, table, and the big file twice; none for the empty one
  EXPECT_EQ(office->requests().back()["op"], "done");

  // Again: every file comes from what arrived, attached ones too, without copying the earlier copy out;
  // an attached file the user has since replaced there doesn't matter.
  EXPECT_EQ(lan_send::arrived_seeds(job.arrived).size(), c.files.size());
  // Removing the name first makes write_all create a new file. Overwriting in place would also
  // change the bytes of anything that shares storage with the old one.
  fs::remove(*folder / "sub" / "a.pdf");
  write_all(*folder / "sub" / "a.pdf", "mine now");
  office->serve_copy(c);
  // The first bring's piece requests are still in the list, so the check below starts from this
  // index.
  const size_t asked = office->requests().size();
  auto again = bring_one();
  ASSERT_EQ(again.phase, "arrived") << again.error;
  // Shop is already taken by the first arrival, so the second is told apart by the device it came
  // from.
  EXPECT_EQ(again.name, "Shop (from Office)");
  EXPECT_EQ(again.reused, again.total);
  EXPECT_EQ(again.done, again.total);
  for (size_t i = asked; i < office->requests().size(); ++i) EXPECT_NE(office->requests()[i]["op"], "piece");
  EXPECT_EQ(lan_send::origins(*app.state).size(), 2u);
  auto second = db::lan_folder_of(app.account(), again.arrived);
  ASSERT_TRUE(second);
  // The second copy has the 5 MiB that Office listed, not the 8 bytes the user put in the first
  // copy's folder.
  EXPECT_EQ(fs::file_size(*second / "sub" / "a.pdf"), 5u << 20);
}

TEST_F(Bring, AKeptFileThatChangedIsFetchedAgain) {
  Copy c;
  c.files =
      copy_files("CREATE TABLE orders(id INT, city VARCHAR); INSERT INTO orders VALUES (1, 'Oslo'), (2, 'Lima');");
  office->serve_copy(c);
  auto first = bring_one();
  ASSERT_EQ(first.phase, "arrived") << first.error;
  // What the copy was rebuilt from is kept, by content.
  auto kept = lan_send::arrived_seeds(first.arrived);
  ASSERT_EQ(kept.size(), c.files.size());
  EXPECT_TRUE(fs::is_empty(app.account() / "lan-in"));
  uint64_t table_bytes = 0;
  // Only the table's kept file is spoiled, and its length stays the same. A check of size would
  // still accept it, so the bytes themselves have to be compared with the listed hash.
  for (const auto& [sha, path] : kept)
    if (path.parent_path().filename() == "t") {
      table_bytes = fs::file_size(path);
      write_all(path, std::string(table_bytes, 'x'));
    }
  // Proves that the loop did find a table file. Had it stayed 0, the sum below would expect full
  // reuse and show nothing about the spoiled file.
  ASSERT_GT(table_bytes, 0u);

  office->serve_copy(c);
  auto again = bring_one();
  ASSERT_EQ(again.phase, "arrived") << again.error;
  // If the schema were 300 bytes and the table 700, the total would be 1000 and reused 300: the
  // schema still comes from its seed and the table is fetched.
  EXPECT_EQ(again.reused, again.total - table_bytes);
  int pieces = 0;
  for (const auto& r : office->requests()) pieces += r["op"] == "piece" && r["path"] == "t/0.parquet";
  EXPECT_EQ(pieces, 2);  // once for each bring
}

TEST_F(Bring, FailuresAddNothing) {
  auto good = copy_files("CREATE TABLE t(v INT); INSERT INTO t VALUES (1);");
  // Each case spoils one thing in a good copy: a false hash, a path that climbs out, a reserved
  // name, a name with a zero byte inside, or a missing entry. The zero byte needs the explicit
  // length of 13, as a plain literal would end at "files/a".
  struct Case {
    std::function<void(Copy&)> change;
    std::string want;
  } cases[] = {
      {[](Copy& c) { c.listed_sha["t/0.parquet"] = std::string(64, '0'); },
          "A file from Office didn't arrive intact. Nothing was added \u2014 try again."},
      {[](Copy& c) { c.files.emplace_back("../escape", "x"); }, "That device named a file this one won't write."},
      {[](Copy& c) { c.files.emplace_back("db", "raw database"); }, "That device named a file this one won't write."},
      {[](Copy& c) { c.files.emplace_back(std::string("files/a\0b.txt", 13), "x"); },
          "That device named a file this one won't write."},
      {[](Copy& c) { c.files.erase(c.files.begin()); }, "That device named a file this one won't write."},
  };
  size_t before = workspaces();
  for (const auto& k : cases) {
    // A fresh copy for each case, so that one change doesn't carry over to the next.
    Copy c;
    c.files = good;
    k.change(c);
    office->serve_copy(c);
    auto job = bring_one();
    EXPECT_EQ(job.phase, "failed");
    EXPECT_EQ(job.error, k.want);
    // Office is told the transfer is over after a failure as well as after an arrival.
    EXPECT_EQ(office->requests().back()["op"], "done");
  }
  // A size larger than the file: the other side runs out of bytes.
  Copy c;
  c.files = good;
  office->serve_copy(c);
  auto inner = [&](const Json& r) -> Answer {
    if (r["op"] == "prepare")
      return {200, lan_send::json(Json{{"ok", true}, {"tid", "t"},
                       {"files", Json::array({Json{{"path", "schema.json"}, {"size", 10}, {"sha", ""}}})}})};
    // The listing promises 10 bytes. The first piece carries 5 after its B, and the next, asked
    // from offset 5, carries none. An empty piece before the listed size must end the job, or the
    // client would ask from the same offset again and again.
    if (r["op"] == "piece") return {200, r["off"] == 0 ? "B12345" : "B"};
    return {200, "J{\"ok\":true}"};
  };
  office->script(inner);
  auto job = bring_one();
  EXPECT_EQ(job.error, "Office stopped part-way through a file.");
  EXPECT_EQ(job.name, "Workspace");  // the answer named none
  // Everything but the piece is answered as before, so the job gets as far as expecting bytes and
  // is handed JSON.
  office->script([&](const Json& r) -> Answer {
    return r["op"] == "piece" ? Answer{200, "J{\"ok\":true}"} : inner(r);
  });
  EXPECT_EQ(bring_one().error, "Expected a piece of a file.");
  // Checked once for all seven failed jobs above: no workspace was added and the folder for
  // incoming files was left empty.
  EXPECT_EQ(workspaces(), before);
  EXPECT_TRUE(fs::is_empty(app.account() / "lan-in"));

  // This id isn't paired either, so the message shows that an empty choice is checked before the
  // pairing.
  EXPECT_EQ(failure([&] { lan_send::bring(std::string(32, '3'), {}); }), "Choose at least one workspace to bring.");
  // An unpaired device is refused by the call itself, before a job is listed.
  size_t jobs = lan_send::jobs_now().size();
  EXPECT_EQ(failure([&] {
    lan_send::bring(std::string(32, '3'), {{"a", "A"}});
  }),
      "That device isn't paired with this one.");
  EXPECT_EQ(lan_send::jobs_now().size(), jobs);
}

TEST_F(Bring, WhatACopyListsMustFitBeforeAnythingIsWritten) {
  const uint64_t gib = 1ull << 30;
  // Builds a listing out of sizes alone; no file of such a size exists here.
  auto listing = [](std::vector<uint64_t> sizes) {
    Json files = Json::array();
    for (size_t i = 0; i < sizes.size(); ++i)
      files.push_back(Json{{"path", "files/" + std::to_string(i)}, {"size", sizes[i]}, {"sha", std::string(64, '0')}});
    return files;
  };
  // The first two cases leave free space unlimited, so only the transfer limit can refuse them. In
  // the second, 2^63 + 2^63 + 5 wraps round to 5 in 64 bits, which would look tiny. In the third,
  // 1 GiB would fit in 2 GiB by itself; the room for rebuilding and the spare gigabyte make it too
  // much. Messages count in decimal units, so 2 GiB reads as 2.1 GB.
  struct Case {
    Json files;
    uint64_t free;
    std::string want;
  } cases[] = {
      {listing({1ull << 40}), UINT64_MAX,
          "\u201cShop\u201d is larger than the 64 GB this computer takes in one transfer. Nothing was added."},
      // Sizes that would wrap round to a small sum.
      {listing({1ull << 63, 1ull << 63, 5}), UINT64_MAX,
          "\u201cShop\u201d is larger than the 64 GB this computer takes in one transfer. Nothing was added."},
      // Room for the copy, the database rebuilt beside it, and a gigabyte to spare.
      {listing({gib}), 2 * gib,
          "There isn't room for \u201cShop\u201d here: it needs about 2.6 GB free, and this computer has 2.1 GB. "
          "Nothing was added."},
  };
  for (const auto& c : cases) {
    lan_send::set_free_space_for_testing([&](const fs::path&) { return c.free; });
    office->script([&](const Json& r) -> Answer {
      if (r["op"] == "prepare")
        return {200, lan_send::json(Json{{"ok", true}, {"tid", "t"}, {"name", "Shop"}, {"files", c.files}})};
      // A client that did ask would get bytes, so it is the check on the requests below that shows
      // the listing alone was enough to refuse.
      if (r["op"] == "piece") return {200, "B" + std::string(4u << 20, 'x')};
      return {200, "J{\"ok\":true}"};
    });
    size_t asked = office->requests().size();
    auto job = bring_one();
    EXPECT_EQ(job.error, c.want);
    for (size_t i = asked; i < office->requests().size(); ++i) EXPECT_NE(office->requests()[i]["op"], "piece");
  }
  // The function set in the loop refers to cases, a local of this test, and would outlive it if it
  // stayed in place.
  lan_send::set_free_space_for_testing({});
  // A piece longer than the file it is listed as can't be that file: it stops there.
  office->script([&](const Json& r) -> Answer {
    if (r["op"] == "prepare")
      return {200, lan_send::json(Json{{"ok", true}, {"tid", "t"}, {"name", "Shop"}, {"files", listing({1})}})};
    // 4 MiB arrives for a file listed as 1 byte. The job ends with the same message as a wrong
    // hash.
    if (r["op"] == "piece") return {200, "B" + std::string(4u << 20, 'x')};
    return {200, "J{\"ok\":true}"};
  });
  EXPECT_EQ(bring_one().error, "A file from Office didn't arrive intact. Nothing was added \u2014 try again.");
  EXPECT_TRUE(fs::is_empty(app.account() / "lan-in"));
}

TEST_F(Bring, FinishedJobsStayTenMinutesAndLongNamesAreCut) {
  Copy c;
  // All plain ASCII, so the cut at 80 characters is also 80 bytes.
  c.name = std::string(100, 'n');
  c.files = copy_files("CREATE TABLE t(v INT);");
  office->serve_copy(c);
  auto job = bring_one();
  ASSERT_EQ(job.phase, "arrived") << job.error;
  EXPECT_EQ(job.name.size(), 80u);
  *clock += 599;
  // The job ended at the clock's current time, t. It is still listed at t + 599 and gone at t +
  // 600, so ten full minutes is already too old.
  EXPECT_EQ(lan_send::jobs_now().size(), 1u);
  *clock += 1;
  EXPECT_EQ(lan_send::jobs_now().size(), 0u);
  // Without the app kept, each job fails at once.
  lan_send::set_app_for_testing(nullptr);
  // bring itself still succeeds and lists a job; the failure shows up in that job. This stands
  // last because the app isn't put back within the test.
  EXPECT_EQ(bring_one().error, "Not ready yet.");
}

TEST_F(Bring, AnAcceptedOfferIsBroughtADeclinedOneIsGone) {
  Copy c;
  c.name = "Notes";
  c.files = copy_files("CREATE TABLE n(v VARCHAR); INSERT INTO n VALUES ('a');");
  office->serve_copy(c);
  // The offer is filed directly, as if Office had just sent it, so the test needs no incoming
  // request.
  lan_send::file_offer(peer, Json::array({Json{{"id", "ws3"}, {"name", "Notes"}}}));
  auto offers = lan_send::offers_now();
  ASSERT_EQ(offers.size(), 1u);
  // Accepting uses the offer up at once, which is why a second answer with the same id fails. It
  // also starts the job, so the wait below watches the list and doesn't go through bring_one.
  lan_send::answer_offer(offers[0].id, true);
  EXPECT_EQ(failure([&] { lan_send::answer_offer(offers[0].id, true); }), "That offer has gone.");
  ASSERT_TRUE(eventually([&] {
    auto j = lan_send::jobs_now();
    return !j.empty() && j.back().phase == "arrived";
  }));
  EXPECT_EQ(lan_send::jobs_now().back().name, "Notes");
  lan_send::file_offer(peer, Json::array({Json{{"id", "ws3"}, {"name", "Notes"}}}));
  // Declining is settled on this computer: the offer disappears and Office gets no request about
  // it.
  size_t asked = office->requests().size();
  lan_send::answer_offer(lan_send::offers_now()[0].id, false);
  EXPECT_TRUE(lan_send::offers_now().empty());
  EXPECT_EQ(office->requests().size(), asked);
}
