// The stored place configuration: defaults, refusals of unreadable text, the stored form, old tokens.
#include <gtest/gtest.h>

#include "db/db_inner.hpp"
#include "places/place_config.hpp"

namespace {

using db::PlaceConfig;
using kelvra::Json;

struct Place : ::testing::Test {
  db::DbInner db = db::DbInner::open_mem();
  std::string stored() { return db.get_kv("gh_config").value_or("<none>"); }
};

TEST_F(Place, MissingAndUnreadableTextLoadAsTheDefault) {
  PlaceConfig none = db::gh_load_config(db);
  EXPECT_EQ(none.kind, "");
  EXPECT_FALSE(none.token_id);
  EXPECT_FALSE(none.mirror);
  EXPECT_FALSE(none.per_change_branches);

  // Each text has one defect: no JSON, null or a wrong type for a field, a repeated key, text
  // after the end, a wrong list element, or no object. One bad field discards everything, so repo
  // "a" is not kept from the texts that have it.
  for (const char* bad : {"not json", R"({"branch":null})", R"({"per_change_branches":"yes"})",
           R"({"repo":"a","repo":"b"})", R"({"repo":"a"} x)", R"({"only_tables":[1]})", "[]"}) {
    db.set_kv("gh_config", bad);
    PlaceConfig c = db::gh_load_config(db);
    EXPECT_EQ(c.repo, "") << bad;
    EXPECT_EQ(stored(), bad) << "the stored text stays until the next save";
  }
}

TEST_F(Place, StoredFormKeepsFieldOrderAndNeverTheToken) {
  db.set_kv("gh_config", R"({"repo":"books","extra":{"x":1},"token":"old","token_id":null,"kind":"github",)"
                         R"("mirror":{"kind":"relay","url":"https://r.example","token_id":"tok2"}})");
  PlaceConfig c = db::gh_load_config(db);
  EXPECT_EQ(c.repo, "books");
  EXPECT_EQ(c.token, "") << "an old embedded token is not read as the runtime token";
  ASSERT_TRUE(c.mirror);
  EXPECT_EQ(c.mirror->token_id, "tok2");
  c.token = "s3cret";
  c.mirror->token = "s3cret-too";
  db::gh_save_config(db, c);
  // The primary and the mirror end in the same run of fields, all written even when empty. Only
  // the mirror key is left out when there is none, as inside the mirror itself.
  const std::string fields =
      R"("url":"","owner":"","repo":"books","branch":"","base":"","token_id":null,"per_change_branches":false,)"
      R"("no_auto_merge":false,"review_mode":"","only_tables":[],"share_owner":"","share_repo":"",)"
      R"("share_branch":"","share_tables":[],"share_keep":[])";
  EXPECT_EQ(stored(), R"({"kind":"github",)" + fields + R"(,"mirror":{"kind":"relay","url":"https://r.example",)" +
                          R"("owner":"","repo":"","branch":"","base":"","token_id":"tok2","per_change_branches":false,)"
                          R"("no_auto_merge":false,"review_mode":"","only_tables":[],"share_owner":"","share_repo":"",)"
                          R"("share_branch":"","share_tables":[],"share_keep":[]}})");
  EXPECT_EQ(stored().find("s3cret"), std::string::npos);

  c.mirror.reset();
  db::gh_save_config(db, c);
  EXPECT_EQ(stored().find("mirror"), std::string::npos);
}

TEST_F(Place, CopiesOwnTheirMirror) {
  PlaceConfig a;
  a.mirror = std::make_unique<PlaceConfig>();
  a.mirror->repo = "one";
  PlaceConfig b = a;
  b.mirror->repo = "two";
  EXPECT_EQ(a.mirror->repo, "one");
  // Assignment has to copy the mirror as deeply as construction does; with a shared one, the next
  // change to b would show in a.
  a = b;
  b.mirror->repo = "three";
  EXPECT_EQ(a.mirror->repo, "two");
}

TEST_F(Place, OldEmbeddedTokenIsMovedOutOnce) {
  // An empty token, a token that isn't text and unreadable JSON all count as nothing to take, and
  // the stored text is not rewritten.
  for (const char* keep : {R"({"repo":"r","token":""})", R"({"repo":"r","token":5})", "nope"}) {
    db.set_kv("gh_config", keep);
    EXPECT_FALSE(db::take_legacy_gh_token(db)) << keep;
    EXPECT_EQ(stored(), keep);
  }
  db.set_kv("gh_config", R"({"repo":"r","token":"ghp_abc","junk":1})");
  EXPECT_EQ(db::take_legacy_gh_token(db), "ghp_abc");
  EXPECT_EQ(stored().find("ghp_abc"), std::string::npos);
  // Taking the token saves the configuration in its normal form, so the unknown key goes too, and
  // a second call finds no token.
  EXPECT_EQ(stored().find("junk"), std::string::npos);
  EXPECT_EQ(db::gh_load_config(db).repo, "r");
  EXPECT_FALSE(db::take_legacy_gh_token(db));
}

}  // namespace
