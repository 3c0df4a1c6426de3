// The answering side of transfer: refusals before a request opens, freshness and replays, and the five operations.
#include <map>
#include <mutex>
#include <thread>

#include "lan/transfer_fixture.hpp"

using kelvra::Json;
using lan_test::read_all;
using lan_test::TransferFixture;
using lan_test::write_all;
namespace fs = std::filesystem;

// Opening succeeds just when the key, the nonce, the extra data and every sealed byte are the same
// as at sealing; changing any one of them gives no text at all.
TEST(LanSeal, OpensOnlyWithTheSameKeyNonceAndData) {
  auto key = lan_pair::random_array<32>();
  auto n = lan_pair::random_array<12>();
  std::string sealed = lan_send::seal(key, n, "aad", "hello");
  // Five bytes of text plus a 16-byte authentication tag.
  ASSERT_EQ(sealed.size(), 5u + 16u);
  EXPECT_EQ(lan_send::open(key, n, sealed, "aad"), "hello");
  std::string flipped = sealed;
  flipped[2] ^= 1;
  EXPECT_FALSE(lan_send::open(key, n, flipped, "aad"));
  EXPECT_FALSE(lan_send::open(key, n, sealed, "aae"));
  EXPECT_FALSE(lan_send::open(lan_pair::random_array<32>(), n, sealed, "aad"));
  EXPECT_NE(lan_send::seal(key, lan_pair::random_array<12>(), "aad", "hello"), sealed);
  // Both ends build this data separately, and a difference of one byte would keep every message
  // from opening, so the lengths are pinned.
  EXPECT_EQ(lan_send::request_aad(std::string(32, 'a'), std::string(32, 'b')).size(), 77u);
  EXPECT_EQ(lan_send::answer_aad(n).size(), 31u);
}

// The checks run in order: who sent it, whether its fields can be decoded, then whether it opens.
// Text that can't be parsed names no sender, so it gets the same answer as an unknown device.
TEST_F(TransferFixture, RefusedBeforeOpening) {
  auto n = lan_pair::random_array<12>();
  std::string good = envelope(Json{{"op", "list"}, {"t", clock->load()}}, n);
  Json env = Json::parse(good);
  // Copies the valid envelope with one field replaced, or removed when the value is null.
  auto with = [&](const char* key, const Json& v) {
    Json e = env;
    if (v.is_null()) e.erase(key);
    else e[key] = v;
    return e.dump();
  };
  std::string flipped_c = kelvra::unbase64(env["c"].get<std::string>());
  // Flips one bit and encodes the bytes again below, so the field still decodes and the failure
  // comes from opening it.
  flipped_c[0] ^= 1;
  struct Case {
    std::string body;
    uint16_t status;
    std::string error;
  } cases[] = {
      {"not json", 403, "This device isn't paired with that one."},
      {with("from", std::string(32, 'd')), 403, "This device isn't paired with that one."},
      {good.substr(0, good.size() / 2), 403, "This device isn't paired with that one."},  // cut by the listener
      {with("n", "!!!"), 400, "That isn't a request."},
      {with("c", "abc"), 400, "That isn't a request."},
      {with("n", nullptr), 403, "That request didn't open with the pairing key."},
      {with("c", kelvra::base64(flipped_c)), 403, "That request didn't open with the pairing key."},
  };
  for (const auto& c : cases) {
    auto [status, body] = lan_send::serve(c.body);
    EXPECT_EQ(status, c.status) << c.body;
    EXPECT_EQ(Json::parse(body)["error"], c.error) << c.body;
  }
}

// A request is answered when its time is within 300 seconds of this clock, in either direction,
// and its nonce hasn't been seen. The nonces are kept with the account, so a restart doesn't make
// an old request new again.
TEST_F(TransferFixture, FreshOnceAndNeverAgain) {
  lan_send::start_serving(app.account());
  int64_t now = clock->load();
  struct Case {
    Json t;
    bool fresh;
  } cases[] = {{now + 300, true}, {now - 300, true}, {now + 301, false}, {now - 301, false}, {nullptr, false},
      {"1700000000", false}, {INT64_MIN, false}};
  for (const auto& c : cases) {
    Json req{{"op", "list"}};
    req["t"] = c.t;
    if (c.t.is_null()) req["t"] = Json();
    auto got = ask(req);
    if (c.fresh) EXPECT_EQ(got.status, 200) << c.t;
    else EXPECT_EQ(got.error(), "That request is too old \u2014 are both clocks right?") << c.t;
  }
  // The same nonce twice: also after a failed operation, and after a restart of the answering side.
  auto n = lan_pair::random_array<12>();
  // Operation names are case-sensitive, so "List" is unknown. The nonce is used up even so, as the
  // next request shows.
  EXPECT_EQ(ask(Json{{"op", "List"}}, &n).error(), "Not something this device does.");
  auto again = ask(Json{{"op", "list"}}, &n);
  EXPECT_EQ(again.status, 403);
  EXPECT_EQ(again.error(), "That request was already answered.");
  auto m = lan_pair::random_array<12>();
  EXPECT_EQ(ask(Json{{"op", "done"}, {"tid", "x"}}, &m).status, 200);
  // Drops what is held in memory, so the refusal below can come just from what start_serving reads
  // back.
  lan_send::forget_for_testing();
  lan_send::start_serving(app.account());
  EXPECT_EQ(ask(Json{{"op", "done"}}, &m).error(), "That request was already answered.");
  auto k = lan_pair::random_array<12>();
  EXPECT_EQ(ask(Json{{"op", "done"}}, &k).status, 200);
  // Forgotten once 600 seconds have passed.
  lan_send::forget_for_testing();
  *clock += 601;
  lan_send::start_serving(app.account());
  // The same nonce is accepted after 601 seconds. By then a copy of the old request would be
  // refused for its time, so its nonce needn't be remembered.
  EXPECT_EQ(ask(Json{{"op", "done"}, {"t", clock->load()}}, &k).status, 200);
}

TEST_F(TransferFixture, ListOfferAndTheirBounds) {
  auto list = ask(Json{{"op", "list"}});
  ASSERT_EQ(list.status, 200);
  Json l = list.json();
  EXPECT_EQ(l["ok"], true);
  ASSERT_EQ(l["workspaces"].size(), 1u);
  EXPECT_EQ(l["workspaces"][0]["name"], "Default");

  Json ws = Json::array();
  for (int i = 0; i < 250; ++i) ws.push_back(Json{{"id", "w" + std::to_string(i)}, {"name", std::string(100, 'n')}});
  // An entry without a name goes in front; it is skipped, so "w0" is still the first item kept.
  ws.insert(ws.begin(), Json{{"id", "no name"}});
  EXPECT_EQ(ask(Json{{"op", "offer"}, {"ws", ws}}).json()["ok"], true);
  auto offers = lan_send::offers_now();
  ASSERT_EQ(offers.size(), 1u);
  // Of 250 named entries the first 200 are kept, and names of 100 characters are cut to 80.
  EXPECT_EQ(offers[0].items.size(), 200u);
  EXPECT_EQ(offers[0].items[0].first, "w0");
  EXPECT_EQ(offers[0].items[0].second.size(), 80u);
  EXPECT_EQ(offers[0].peer_name, "Office");
  EXPECT_EQ(ask(Json{{"op", "offer"}, {"ws", Json::array()}}).error(), "Nothing to send.");
  // A second offer from one device takes the place of its first.
  ask(Json{{"op", "offer"}, {"ws", Json::array({Json{{"id", "a"}, {"name", "A"}}})}});
  offers = lan_send::offers_now();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].items.size(), 1u);
  // Answering an offer that isn't there is reported to the user as an error, not ignored.
  EXPECT_THROW(lan_send::answer_offer("nope", false), kelvra::UserError);
  *clock += 3599;
  // An offer lasts 3600 seconds: still listed after 3599, gone one second later.
  EXPECT_EQ(lan_send::offers_now().size(), 1u);
  *clock += 1;
  EXPECT_EQ(lan_send::offers_now().size(), 0u);
  // Without the app there are no workspaces to read, so list and prepare are refused while the
  // request itself still opens.
  lan_send::set_app_for_testing(nullptr);
  EXPECT_EQ(ask(Json{{"op", "list"}, {"t", clock->load()}}).error(), "Not ready yet.");
  EXPECT_EQ(ask(Json{{"op", "prepare"}, {"t", clock->load()}}).error(), "Not ready yet.");
}

// The life of one copy: prepare stages the files in a folder named after the tid, piece reads from
// that folder, and done removes it. The asking side needs the tid for every later step.
TEST_F(TransferFixture, PrepareStagesPiecesServeDoneRemoves) {
  app.add_table("Orders", {"id"}, {{"1"}, {"2"}});
  std::string ws = app.ok("workspace_list", {})[0]["id"];
  auto p = ask(Json{{"op", "prepare"}, {"ws", ws}});
  ASSERT_EQ(p.status, 200) << p.plain;
  Json a = p.json();
  ASSERT_EQ(a["ok"], true) << a;
  std::string tid = a["tid"];
  EXPECT_EQ(tid.size(), 24u);
  EXPECT_EQ(a["root"], (Json{{"device", me}, {"ws", ws}}));
  EXPECT_EQ(a["files"][0]["path"], "schema.json");
  fs::path staged = app.account() / "lan-out" / tid;
  // The hash in the list is that of the staged file, so the receiver can check the bytes it put
  // together.
  EXPECT_EQ(a["files"][0]["sha"], lan_pair::hex(lan_pair::sha256(read_all(staged / "schema.json"))));
  uint64_t size = a["files"][0]["size"];

  auto piece = [&](const std::string& path, uint64_t off) {
    return ask(Json{{"op", "piece"}, {"tid", tid}, {"path", path}, {"off", off}});
  };
  // File bytes come after a leading "B", which tells them apart from an answer in JSON.
  EXPECT_EQ(piece("schema.json", 0).plain, "B" + read_all(staged / "schema.json"));
  EXPECT_EQ(piece("schema.json", 5).plain, "B" + read_all(staged / "schema.json").substr(5));
  // An offset equal to the size gives an empty piece instead of an error.
  EXPECT_EQ(piece("schema.json", size).plain, "B");
  // A path has to be one of the files in the copy, so stepping out of the folder is answered like
  // any unknown file.
  EXPECT_EQ(piece("../lan-self.json", 0).error(), "No such file in that copy.");
  EXPECT_EQ(ask(Json{{"op", "done"}, {"tid", tid}}).json()["ok"], true);
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_EQ(piece("schema.json", 0).error(), "That copy has gone \u2014 start again.");
  // Finishing an unknown copy succeeds, so done can be repeated without harm.
  EXPECT_EQ(ask(Json{{"op", "done"}, {"tid", "unknown"}}).json()["ok"], true);
  EXPECT_EQ(ask(Json{{"op", "prepare"}, {"ws", "ws404"}}).error(), "That workspace isn't on this device any more.");
  EXPECT_TRUE(fs::is_empty(app.account() / "lan-out"));  // a failed copy leaves no folder behind

  // A copy never finished goes with the first prepare 1800 seconds on, not sooner.
  std::string old = ask(Json{{"op", "prepare"}, {"ws", ws}}).json()["tid"];
  *clock += 1799;
  // Old copies are cleared as part of prepare, so each check needs a new prepare after the clock
  // moves. 1799 seconds keep the folder and 1800 remove it.
  ask(Json{{"op", "prepare"}, {"ws", ws}, {"t", clock->load()}});
  EXPECT_TRUE(fs::exists(app.account() / "lan-out" / old));
  *clock += 1;
  ask(Json{{"op", "prepare"}, {"ws", ws}, {"t", clock->load()}});
  EXPECT_FALSE(fs::exists(app.account() / "lan-out" / old));
}

// Two limits apply: how many copies are being made at the same moment and how many unfinished ones
// are held, sixteen. The first part asks from 40 threads at once, the second one after another.
TEST_F(TransferFixture, PreparesAreBoundedAtOnceAndInAll) {
  app.add_table("Orders", {"id"}, {{"1"}, {"2"}});
  std::string ws = app.ok("workspace_list", {})[0]["id"];
  // Many prepares at once, none ever done: only so many copies are made.
  std::mutex m;
  std::map<std::string, int> outcomes;
  std::vector<std::string> tids;
  std::vector<std::thread> askers;
  for (int i = 0; i < 40; ++i)
    askers.emplace_back([&] {
      auto p = ask(Json{{"op", "prepare"}, {"ws", ws}});
      // The threads share tids and outcomes, so both are changed under this lock; the request
      // itself runs outside it, so the prepares really overlap.
      std::lock_guard<std::mutex> g(m);
      if (p.json().value("ok", false)) tids.push_back(p.json()["tid"]);
      else outcomes[p.error()] += 1;
    });
  for (auto& t : askers) t.join();
  // How many succeed depends on timing, so just the bounds are checked: at least one, at most
  // sixteen.
  EXPECT_GE(tids.size(), 1u);
  EXPECT_LE(tids.size(), 16u);
  for (const auto& [why, n] : outcomes)
    EXPECT_TRUE(why == "This computer is already getting several copies ready. Try again in a moment." ||
                why ==
                    "This computer is holding too many copies for transfers that haven't finished. Try again in a "
                    "few minutes.")
        << why;
  auto folders = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(app.account() / "lan-out")) n += e.is_directory();
    return n;
  };
  // One folder for each success, so a refused prepare leaves nothing on disk.
  EXPECT_EQ(folders(), tids.size());
  // Filled up one at a time: sixteen, then refusals until one is done or they age out.
  while (tids.size() < 16) tids.push_back(ask(Json{{"op", "prepare"}, {"ws", ws}}).json()["tid"]);
  EXPECT_EQ(ask(Json{{"op", "prepare"}, {"ws", ws}}).error(),
      "This computer is holding too many copies for transfers that haven't finished. Try again in a few minutes.");
  // Finishing one copy frees its place, so the next prepare succeeds and the count is back at
  // sixteen.
  ask(Json{{"op", "done"}, {"tid", tids[0]}});
  EXPECT_TRUE(ask(Json{{"op", "prepare"}, {"ws", ws}}).json().value("ok", false));
  EXPECT_EQ(folders(), 16u);
  *clock += 1800;
  EXPECT_TRUE(ask(Json{{"op", "prepare"}, {"ws", ws}}).json().value("ok", false));
  // After 1800 seconds all sixteen are too old; this prepare clears them and leaves its own folder
  // alone.
  EXPECT_EQ(folders(), 1u);
}

// No transfer outlives the program, so the first start clears staged copies in lan-out and
// half-received ones in lan-in.
TEST_F(TransferFixture, LeftoversOfAnEarlierRunGoAtTheFirstStart) {
  write_all(app.account() / "lan-out" / "old" / "schema.json", "{}");
  write_all(app.account() / "lan-in" / "job" / "db", "x");
  lan_send::start_serving(app.account());
  EXPECT_FALSE(fs::exists(app.account() / "lan-out" / "old"));
  EXPECT_FALSE(fs::exists(app.account() / "lan-in" / "job"));
}
