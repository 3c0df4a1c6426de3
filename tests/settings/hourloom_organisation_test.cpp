// The stand-in's organisation through the time-clock commands: the shift feed paged by cursors,
// approvals checked by version, people put with and without a dry run, and its test API.
#include <gtest/gtest.h>

#include "fakes/hourloom/hourloom_stand_in.hpp"
#include "support/test_app.hpp"

using kelvra::Json;
using J = nlohmann::ordered_json;

namespace {

struct Organisation : ::testing::Test {
  testing_support::TestApp app;
  fake_hourloom::StandIn hl;
  void SetUp() override { app.ok("hourloom_connect", {{"key", hl.add_key("org1", "Acme Crew")}, {"base", hl.base()}}); }
  // Two layers come off: the command answers with a JSON string, and that string is the body the
  // server sent, itself JSON.
  Json get(const std::string& path) {
    return Json::parse(app.ok("hourloom_get", {{"base", hl.base()}, {"path", path}}).get<std::string>());
  }
  // Hands back the raw outcome, since some callers expect a refusal. The body travels as dumped
  // text inside the arguments, not as a nested object.
  dispatch::Outcome send(const char* cmd, const std::string& path, const J& body) {
    return app.call(cmd, {{"base", hl.base()}, {"path", path}, {"body", body.dump()}});
  }
  // Zero hours leaves the field out altogether. Sending the same id again with other hours is how
  // the tests make a change to a shift.
  static J shift(const std::string& id, const std::string& day, int hours = 0) {
    J s{{"id", id}, {"status", "closed"}, {"employee", {{"id", "h1"}, {"name", "Dana"}}},
        {"clock_in", {{"at", day + "T08:00:00-04:00"}}}};
    if (hours) s["hours"] = hours;
    return s;
  }
};

TEST_F(Organisation, TheFeedPagesByCursorAndCarriesChangesOnce) {
  // Gives s0 to s4 on the 10th to the 14th of July, so a start on the 12th leaves s2, s3 and s4: a
  // page of two with more to come, then a page of one.
  for (int i = 0; i < 5; ++i) hl.shift(shift("s" + std::to_string(i), "2026-07-1" + std::to_string(i)));
  Json p = get("/v1/shifts?from=2026-07-12&limit=2");
  ASSERT_EQ(p["shifts"].size(), 2u);
  EXPECT_EQ(p["shifts"][0]["id"], "s2") << "older days are left out";
  EXPECT_TRUE(p["more"].get<bool>());
  Json q = get("/v1/shifts?since=" + p["next"].get<std::string>() + "&limit=2");
  ASSERT_EQ(q["shifts"].size(), 1u);
  EXPECT_FALSE(q["more"].get<bool>());
  // A change comes once more, at its next version; nothing else does.
  hl.shift(shift("s1", "2026-07-11", 9));
  // Two changes in a row take s1 from version 1 to version 3, and the feed shows just the last. It
  // comes although its day lies before the "from" of the first page, because the cursor follows
  // changes, not days.
  hl.shift(shift("s1", "2026-07-11", 10));
  Json r = get("/v1/shifts?since=" + q["next"].get<std::string>() + "&limit=500");
  ASSERT_EQ(r["shifts"].size(), 1u);
  EXPECT_EQ(r["shifts"][0]["version"], 3);
  // A cursor that can't be read is an error. Quietly starting again from the beginning would hand
  // the caller old shifts as if they were new.
  auto bad = app.call("hourloom_get", {{"base", hl.base()}, {"path", "/v1/shifts?since=zz&limit=500"}});
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(Json::parse(bad.text)["code"], "bad_cursor");
}

TEST_F(Organisation, AnApprovalOfAnOlderVersionIsRefusedAsChanged) {
  // The space in the id makes the path carry "%20", and the recorded approval has to show it
  // decoded.
  hl.shift(shift("s 1", "2026-07-14"));
  EXPECT_TRUE(
      send("hourloom_post", "/v1/shifts/s%201/approval", {{"version", 1}, {"approved", true}, {"by", "Pat"}}).ok);
  ASSERT_EQ(hl.approvals().size(), 1u);
  EXPECT_EQ(hl.approvals()[0], (J{{"id", "s 1"}, {"version", 1}, {"approved", true}, {"by", "Pat"}}));
  // The approval also comes back on the shift in the feed, with the version it was given for.
  EXPECT_EQ(get("/v1/shifts?from=2026-07-01&limit=500")["shifts"][0]["approved_in_kelvra"]["version"], 1);
  // This raises the shift to version 2, so the same approval of version 1 that was accepted before
  // is now out of date and gets 409.
  hl.shift(shift("s 1", "2026-07-14", 9));
  auto late = send("hourloom_post", "/v1/shifts/s%201/approval", {{"version", 1}, {"approved", true}, {"by", "Pat"}});
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(Json::parse(late.text)["status"], 409);
  EXPECT_EQ(Json::parse(late.text)["code"], "changed");
}

TEST_F(Organisation, PeopleLinkByEmailOrNumberAndOthersAreCreatedUnlessADryRun) {
  // The address differs from the item's in letter case, and the number 77 matches neither item, so
  // the link to h1 can't have come through the number.
  hl.employee({{"id", "h1"}, {"name", "Dana Smith"}, {"email", "Dana@Example.com"}, {"number", "77"}});
  // The second person has no address, given as null, and a number nobody has, so there is nothing
  // to link to and the answer is "create".
  J items{{"items",
      J::array({J{{"ref", "EMP-1"}, {"email", "dana@example.com"}, {"number", "EMP-1"}, {"first_name", "Dana"},
                    {"last_name", "Smith"}},
          J{{"ref", "EMP-2"}, {"email", nullptr}, {"number", "EMP-2"}, {"first_name", "Lee"}, {"last_name", "Ray"}}})}};
  auto dry = send("hourloom_put", "/v1/employees?dry_run=1", items);
  ASSERT_TRUE(dry.ok) << dry.text;
  // The outer parse unwraps the command's string answer, the inner one reads the server's JSON.
  Json d = Json::parse(Json::parse(dry.text).get<std::string>());
  EXPECT_EQ(d["results"][0]["result"], "link");
  EXPECT_EQ(d["results"][0]["hourloom_id"], "h1");
  EXPECT_EQ(d["results"][1]["result"], "create");
  EXPECT_EQ(get("/v1/employees")["employees"].size(), 1u) << "a dry run changes nothing";
  // The same items without the dry run. h1 is linked in place and takes the reference EMP-1, and
  // one person is added, so two remain rather than three.
  ASSERT_TRUE(send("hourloom_put", "/v1/employees", items).ok);
  Json people = get("/v1/employees")["employees"];
  ASSERT_EQ(people.size(), 2u);
  EXPECT_EQ(people[0]["kelvra_ref"], "EMP-1");
  EXPECT_EQ(people[1]["name"], "Lee Ray");
  // The fake server logs the dry run as well as the real put, in the order they came.
  EXPECT_EQ(hl.puts().size(), 2u);
  EXPECT_TRUE(hl.puts()[0]["dry_run"].get<bool>());
}

}  // namespace

TEST_F(Organisation, CustomersPutAreKeptAndLinkedOnTheirNextPut) {
  J items{{"items", J::array({J{{"ref", "C-1"}, {"name", "Birch"}}})}};
  // Sends the same items each time, so the results differ by the path and by what earlier puts
  // left behind.
  auto put = [&](const std::string& path) {
    return Json::parse(Json::parse(send("hourloom_put", path, items).text).get<std::string>());
  };
  auto dry = put("/v1/customers?dry_run=1");
  EXPECT_EQ(dry["results"][0]["result"], "create");
  EXPECT_TRUE(get("/v1/customers?leads=1")["customers"].empty()) << "a dry run keeps nothing";
  auto made = put("/v1/customers");
  // The reference C-1 is known by now, so the second put updates and keeps the id given by the
  // first instead of making a twin.
  auto again = put("/v1/customers");
  EXPECT_EQ(again["results"][0]["result"], "update");
  EXPECT_EQ(again["results"][0]["hourloom_id"], made["results"][0]["hourloom_id"]);
  EXPECT_EQ(get("/v1/customers?leads=1")["customers"][0]["kelvra_ref"], "C-1");
  EXPECT_EQ(get("/v1/work?limit=500")["work"], Json::array());
}

TEST_F(Organisation, WorkAndSalesFeedsPageWhatTheTestApiPutsAndCarryChangesOnce) {
  // The kind is both the last part of the path and the name of the array in the answer, so one
  // body covers all four feeds.
  for (std::string kind : {"work", "contracts", "quotes", "payments"}) {
    hl.record(kind, {{"id", "a"}, {"status", "scheduled"}});
    hl.record(kind, {{"id", "b"}, {"status", "scheduled"}});
    hl.record(kind, {{"id", "a"}, {"status", "done"}});
    Json p = get("/v1/" + kind);
    ASSERT_EQ(p[kind].size(), 2u) << kind;
    // "a" was put again after "b" and still holds the first place, now with its newer status and
    // version 2.
    EXPECT_EQ(p[kind][0]["status"], "done") << kind << ": a record comes once, at its newest";
    EXPECT_EQ(p[kind][0]["version"], 2) << kind;
    EXPECT_FALSE(p["more"].get<bool>());
    Json q = get("/v1/" + kind + "?since=" + p["next"].get<std::string>());
    EXPECT_TRUE(q[kind].empty()) << kind;
    hl.record(kind, {{"id", "b"}, {"status", "done"}});
    // The cursor comes from an empty page: a page with nothing on it still has to give a usable
    // "next", or a caller that is up to date would lose its place.
    Json r = get("/v1/" + kind + "?since=" + q["next"].get<std::string>());
    ASSERT_EQ(r[kind].size(), 1u) << kind;
    EXPECT_EQ(r[kind][0]["id"], "b");
    auto bad = app.call("hourloom_get", {{"base", hl.base()}, {"path", "/v1/" + kind + "?since=c99"}});
    EXPECT_EQ(Json::parse(bad.text)["code"], "bad_cursor") << kind;
  }
  // The test API over HTTP: one record, or a list; the work feed pages by its limit.
  httplib::Client c(hl.base());
  ASSERT_EQ(c.Post("/test/work", R"([{"id":"w1","work_order_ref":"T-1"},{"id":"w2","work_order_ref":"T-2"}])",
                 "application/json")
                ->status,
      200);
  ASSERT_EQ(c.Post("/test/payments", R"({"id":"p1","amount":"10.00"})", "application/json")->status, 200);
  // The work feed still holds a and b from the loop above. With w1 and w2 added there are four
  // records, so a limit of three stops after w1 and leaves w2 for the next page.
  Json w = get("/v1/work?limit=3");
  ASSERT_EQ(w["work"].size(), 3u) << "a and b once each, then w1";
  EXPECT_EQ(w["work"][2]["id"], "w1");
  EXPECT_TRUE(w["more"].get<bool>());
  Json rest = get("/v1/work?since=" + w["next"].get<std::string>() + "&limit=500");
  ASSERT_EQ(rest["work"].size(), 1u);
  EXPECT_EQ(rest["work"][0]["work_order_ref"], "T-2");
  // The payment is looked up at the back because the loop's two records come before it.
  EXPECT_EQ(get("/v1/payments")["payments"].back()["amount"], "10.00");
  EXPECT_EQ(c.Post("/test/nothing", "{}", "application/json")->status, 404);
}
