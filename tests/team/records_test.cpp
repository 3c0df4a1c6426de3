// The team's stored state and replies against their stored JSON text, filled and default.
#include "support/record_bytes.hpp"
#include "team/base_marks.hpp"
#include "team/cycle.hpp"
#include "team/overview.hpp"
#include "team/review.hpp"
#include "team/status.hpp"
#include "team/take_in.hpp"
#include "team/team_state.hpp"

namespace {

using namespace db;
using namespace db::team;

// Pins the JSON text of the team's records, so that a change to a field's name or form shows up as
// a failed comparison. One filled value of each record is built first, with a single clash shared
// by the state, the status, the sync reply and the overview. Each then joins one list of cases
// under its type's name, and a single check compares the list with what is kept for "team".
TEST(Records, TeamTextsStayAsStored) {
  // The values are given by position, so they must follow the order of the fields. The three
  // amounts differ, which makes a swap of two of them visible in the text.
  PendingClash clash{"Sales", "k1", 2, "Amount", "1.00", "2.00", "3.00", "bo", 1700000000};
  TeamState state;
  state.on = true;
  state.me = "ann";
  state.every = 10;
  state.auto_send = false;
  state.last_checked = 1700000100;
  state.waiting = 3;
  state.clashes = {clash};
  state.names = {{"bo", "Bo Berg"}};
  state.held = std::vector<std::string>{"Sales"};
  Fresh fresh{"ds1", "bo", 1700000200};
  TeamStatus status;
  status.on = true;
  status.me = "ann";
  status.kind = "github";
  status.every = 10;
  status.auto_send = false;
  status.waiting = 3;
  status.clashes = {clash};
  status.last_checked = 1700000100;
  status.fresh = {fresh};
  status.names = {{"bo", "Bo Berg"}};
  status.held = std::vector<std::string>{"Sales"};
  Arrived arrived{"Sales", "ds1", "bo", 4, 2, 1, true};
  TeamSync sync;
  sync.on = true;
  sync.arrived = {arrived};
  sync.notes = {"Sales came in"};
  sync.clashes = {clash};
  sync.sent = "abc123";
  sync.reasons = {"Columns changed in Sales"};
  sync.review = 7;
  sync.commit = "def456";
  // An explicitly empty list, so no field of DatasetInfo enters this record's text.
  sync.tables = std::vector<DatasetInfo>{};
  sync.waiting = 1;
  sync.checked_at = 1700000300;
  // The counts 1, 1, 1 agree with the one row in each list; the changed row has key 2, with b and
  // B as the values of v.
  histdiff::TableDiff diff{{"id", "v"}, {{"3", "c"}}, {{"1", "a"}}, {{"2", {{"v", "b", "B"}}}}, 1, 1, 1, true};
  // The diff goes into the table and the table into the detail, so they are built in this order.
  ReviewTable table{"Sales", {"Amount"}, diff};
  ReviewDetail detail{
      7, "Prices", "bo", "2026-01-02", "Please look", true, true, {"Guarded column"}, {table}, "abc123"};
  // This is the overview's record of a person, not the Member the other team tests drive.
  Member member{"bo", "Bo Berg", "works", "2026-01-02", "Sales", 12, true};
  FeedItem feed{"f1", "2026-01-02", "bo", "Changed Sales"};
  ReviewItem review{7, "Prices", "bo", "2026-01-02", true, "ann", "2026-01-03"};
  TeamOverview overview;
  overview.on = true;
  overview.kind = "github";
  overview.me = "ann";
  overview.owner = "acme";
  overview.repo = "books-data";
  overview.url = "https://example.test";
  overview.org = true;
  overview.can_invite = true;
  overview.can_write = true;
  overview.people = {member};
  overview.reviews = {review};
  overview.feed = {feed};
  overview.every = 10;
  overview.auto_send = false;
  overview.mode = "ask";
  overview.no_auto_merge = true;
  overview.guarded = 2;
  overview.clashes = {clash};
  overview.last_checked = 1700000100;
  overview.names = {{"bo", "Bo Berg"}};
  overview.held = std::vector<std::string>{"Sales"};
  // The values needn't fit together: alone is true beside a listed person, because only the text
  // is compared.
  overview.alone = true;
  std::vector<record_bytes::Case> cases;
  record_bytes::both(cases, "PendingClash", clash);
  record_bytes::both(cases, "TeamState", state);
  // Built in place because no other record here holds a Mark; Person below is done the same way.
  record_bytes::both_written(cases, "Mark", Mark{5, "Amount", "bo", 1700000000, "1.00", "edit"});
  record_bytes::both_written(cases, "Fresh", fresh);
  record_bytes::both_written(cases, "TeamStatus", status);
  record_bytes::both_written(cases, "Arrived", arrived);
  record_bytes::both_written(cases, "TeamSync", sync);
  record_bytes::both_written(cases, "ReviewTable", table);
  record_bytes::both_written(cases, "ReviewDetail", detail);
  record_bytes::both_written(cases, "Member", member);
  record_bytes::both_written(cases, "FeedItem", feed);
  record_bytes::both_written(cases, "ReviewItem", review);
  record_bytes::both_written(cases, "Person", Person{"bo", "Bo Berg", "2026-01-01"});
  record_bytes::both_written(cases, "TeamOverview", overview);
  // Has to come last, as a case added after it would never be compared.
  record_bytes::check("team", cases);
}

}  // namespace
