// A back-up to a GitHub place and a relay place side by side, each on its own worker.
#include "fakes/relay/relay_stand_in.hpp"
#include "gh_fixture.hpp"
#include "places/push_places.hpp"

namespace gh_test {
namespace {

using BothPlaces = GhFixture;

TEST_F(BothPlaces, EachPlaceGetsItsOwnOutcome) {
  fake_relay::StandIn relay;
  std::string key = relay.add_space("Books");
  db::PreparedPlace gh{place("", "books"), false};
  db::PlaceConfig rc;
  rc.kind = "relay";
  rc.url = relay.base();
  rc.repo = relay.space_of(key);
  rc.branch = "main";
  rc.token = key;
  db::PreparedPlace rl{rc, true};
  std::vector<db::sync::RepoFile> files{{"kelvra/kelvra.json", "{\"format\":\"kelvra\",\"tables\":[]}"}};

  auto out = db::push_everywhere({gh, rl}, files, "Kelvra update");
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].result.place, "github");
  EXPECT_TRUE(out[0].result.ok) << out[0].result.detail;
  EXPECT_EQ(out[0].result.detail, server.head("ann", "books", "main"));
  ASSERT_TRUE(out[0].learned);
  EXPECT_EQ(out[0].learned->owner, "ann") << "the token's login became the owner";
  EXPECT_EQ(out[1].result.place, "relay");
  EXPECT_TRUE(out[1].result.ok) << out[1].result.detail;
  EXPECT_TRUE(out[1].mirror);
  EXPECT_EQ(out[1].result.detail, relay.branch_head(rc.repo, "main"));
}

}  // namespace
}  // namespace gh_test
