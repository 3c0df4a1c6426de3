// The sync places' records against their stored JSON text, filled and default.
#include "places/place_config.hpp"
#include "places/push_places.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace db;

// Compares the stored JSON text of the place records with the expected bytes. Every field of the
// primary has a value other than its default, so a field dropped or renamed shows up, and both
// places carry a token that must not appear in the text.
TEST(Records, SyncPlacesStayAsStored) {
  PlaceConfig relay;
  relay.kind = "relay";
  relay.url = "https://relay.example.test";
  relay.token_id = "t2";
  relay.token = "fixture-in-memory";
  PlaceConfig c;
  c.kind = "github";
  c.url = "https://example.test";
  c.owner = "acme";
  c.repo = "books-data";
  c.branch = "main";
  c.base = "abc123";
  c.token_id = "t1";
  c.per_change_branches = true;
  c.no_auto_merge = true;
  c.review_mode = "ask";
  c.only_tables = {"ds1", "ds2"};
  c.share_owner = "bo";
  c.share_repo = "shared";
  c.share_branch = "share";
  c.share_tables = {"ds1"};
  c.share_keep = {"Notes"};
  c.token = "fixture-in-memory";  // never written
  c.mirror = std::make_unique<PlaceConfig>(relay);

  PlaceResult ok{"github", true, "abc123", 1700000000};
  PlaceResult failed{"relay", false, "Couldn't reach the relay.", 1700000001};
  // The three parts are the latest result by kind, the latest success by kind, and the history as
  // a list of runs.
  SyncLog log{{{"github", ok}, {"relay", failed}}, {{"github", ok}}, {{ok, failed}, {ok}}};

  std::vector<record_bytes::Case> cases;
  // The configuration is moved in, so c must not be used after this.
  record_bytes::both(cases, "PlaceConfig", std::move(c));
  record_bytes::both(cases, "PlaceResult", failed);
  record_bytes::both(cases, "SyncLog", log);
  record_bytes::check("places", cases);
}

}  // namespace
