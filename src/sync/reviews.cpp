// Reading reviews: the open list, one review table by table with its risk, one table row by row.
#include "sync/reviews.hpp"

#include <algorithm>
#include <utility>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "github/gh.hpp"
#include "places/places.hpp"
#include "store/workspace_call.hpp"
#include "sync/place_steps.hpp"
#include "util/error.hpp"
#include "versions/files_read.hpp"
#include "versions/snapshot_diffs.hpp"

namespace db {

using kelvra::AppState;
using kelvra::Json;
using kelvra::UserError;

// Answers three questions about reviews: which are open, what one changes, and which rows differ
// in one of its tables. The commands connect a client before asking it for anything and save the
// client's config afterwards, inside the same with_db call. The two that compare fetch their
// snapshots under with_db and do the comparing once it has returned. The helpers at the top also
// serve gh_send_for_review.
uint64_t review_number(const sync::Review& r) {
  if (!r.is_object()) return 0;
  auto it = r.find("number");
  if (it == r.end()) return 0;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  // Covers a non-negative number held as a signed integer; -3, 4.5 and the text "12" all end at 0.
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint64_t>(it->get<int64_t>());
  return 0;
}

// A missing or wrongly typed step gives "", so callers can compare the result without checking the
// JSON first.
std::string review_ref(const sync::Review& r, const char* side) {
  if (!r.is_object()) return "";
  auto s = r.find(side);
  if (s == r.end() || !s->is_object()) return "";
  auto ref = s->find("ref");
  return ref != s->end() && ref->is_string() ? ref->get<std::string>() : "";
}

Risk review_risk(DbInner& db, sync::SyncBackend& client, const std::string& base, const std::string& head) {
  auto shared = client.read_snapshot(base);
  auto review = client.read_snapshot(head);
  // Must stand before the next check, which gives the default Risk (not risky) for the remaining
  // cases with a side missing.
  if (shared && !review) return {true, {"No Kelvra data on the review side."}};
  if (!shared || !review) return {};
  WorkspaceDiff d = diff_snapshots(db, *shared, *review);
  // Reasons are passed on at other levels too, so callers must look at risky and not at whether
  // reasons is empty.
  return {d.level == "risky", d.reasons};
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : ", ") + t;
  return out;
}

namespace {

// The place's client, connected; throws when there is no access token.
std::shared_ptr<sync::SyncBackend> keyed_client(AppState& state, DbInner& db) {
  PlaceConfig c = with_token(state, gh_load_config(db));
  // Only the token is checked here; gh_load_reviews asks not_connected for the fuller check.
  if (c.token.empty()) throw UserError("Pick or add an access key first.");
  auto client = sync::backend(c);
  (void)client->connect();
  return client;
}

Json gh_load_reviews(AppState& state) {
  return with_db(state.db_here(), [&](DbInner& db) {
    PlaceConfig c = with_token(state, gh_load_config(db));
    if (auto why = not_connected(c)) throw UserError(*why);
    auto client = sync::backend(c);
    (void)client->connect();
    auto list = client->list_reviews();
    // The client's config is saved, not c, so that what connecting or listing may have changed in
    // it is kept. A throw before this point leaves the stored config as it was.
    gh_save_config(db, client->config());
    Json out = Json::array();
    for (const auto& r : list) out.push_back(gh::pr_info(r));
    return out;
  });
}

// The comparison needs only the two snapshots, so it runs after the workspace is let go.
WorkspaceDiff gh_review_pr(AppState& state, uint64_t number) {
  // The pair owns both snapshots, so the comparison needs neither db nor the client afterwards.
  const auto [shared, review] = with_db(state.db_here(), [&](DbInner& db) {
    auto client = keyed_client(state, db);
    auto rv = client->get_review(static_cast<int64_t>(number));
    auto shared = client->read_snapshot(review_ref(rv, "base"));
    // Unlike review_risk, a side without data ends the command here, since there would be nothing
    // to show beside the other.
    if (!shared) throw UserError("No Kelvra data on the shared side.");
    auto review = client->read_snapshot(review_ref(rv, "head"));
    if (!review) throw UserError("No Kelvra data on the review side.");
    gh_save_config(db, client->config());
    return std::make_pair(std::move(*shared), std::move(*review));
  });
  return diff_snapshots(shared, review);
}

struct Side {
  std::string text;
  std::vector<std::string> columns;
};

// One table's text and columns out of a snapshot. Without a snapshot or a matching entry both are
// empty; a listed table whose file is absent keeps its columns with empty text.
Side side_of(const std::optional<sync::Snapshot>& snap, const std::string& table) {
  if (!snap) return {};
  for (const auto& t : parse_manifest_tables(snap->manifest))
    if (t.name == table) {
      auto f = snap->files.find(t.file);
      return {f == snap->files.end() ? "" : f->second, t.columns};
    }
  return {};
}

TableReview gh_review_table(
    AppState& state, uint64_t number, const std::string& table, const std::optional<uint64_t>& sample) {
  const auto [s, r] = with_db(state.db_here(), [&](DbInner& db) {
    auto client = keyed_client(state, db);
    auto rv = client->get_review(static_cast<int64_t>(number));
    auto shared = client->read_snapshot(review_ref(rv, "base"));
    auto review = client->read_snapshot(review_ref(rv, "head"));
    gh_save_config(db, client->config());
    // A missing side is no error here: a table that exists only in the review is compared with
    // empty text.
    return std::make_pair(side_of(shared, table), side_of(review, table));
  });
  // A sample of 0 becomes 1, 250000 becomes 100000, and no sample means 1000.
  const uint64_t limit = sample ? std::clamp<uint64_t>(*sample, 1, 100000) : 1000;
  return table_review_rows(s.text, r.text, r.columns, limit);
}

const dispatch::Register r_gh_load_reviews{{.name = "gh_load_reviews",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return gh_load_reviews(c.state); }}};

const dispatch::Register r_gh_review_pr{{.name = "gh_review_pr",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<uint64_t>("number")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json { return Json(gh_review_pr(c.state, c.args.get<uint64_t>("number"))); }}};

const dispatch::Register r_gh_review_table{{.name = "gh_review_table",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<uint64_t>("number"), dispatch::arg<std::string>("table"),
        dispatch::opt<uint64_t>("sample")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return Json(gh_review_table(
          c.state, c.args.get<uint64_t>("number"), c.args.get<std::string>("table"), c.args.opt<uint64_t>("sample")));
    }}};

}  // namespace

}  // namespace db
