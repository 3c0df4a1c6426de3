// Deciding on a review: approving, sending back, closing, and merging with risky changes guarded.
#include <functional>

#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "store/workspace_call.hpp"
#include "sync/place_steps.hpp"
#include "sync/reviews.hpp"
#include "util/ascii.hpp"
#include "util/error.hpp"

namespace db {

using kelvra::AppState;
using kelvra::Json;
using kelvra::UserError;

namespace {

// The place's client connected, the decision made, then what the client
// learned stored: a failed decision leaves the configuration as it was.
std::string decide(
    AppState& state, const std::function<std::string(DbInner&, const PlaceConfig&, sync::SyncBackend&)>& act) {
  // The whole decision runs under the workspace's lock, network calls included, and act works on
  // the database and connected client it is handed. An exception from act passes straight through,
  // which skips the save.
  return with_db(state.db_here(), [&](DbInner& db) {
    PlaceConfig c = with_token(state, gh_load_config(db));
    auto client = sync::backend(c);
    (void)client->connect();
    std::string answer = act(db, c, *client);
    gh_save_config(db, client->config());
    return answer;
  });
}

// Lets a review without risky changes straight through. A risky one needs an approval from someone
// other than its author in team mode, where confirmed is not looked at; in any other mode it needs
// confirmed.
std::string merge(DbInner& db, const PlaceConfig& c, sync::SyncBackend& client, uint64_t number, bool confirmed) {
  const bool team = c.review_mode == "team";
  const auto n = static_cast<int64_t>(number);
  auto rv = client.get_review(n);
  std::string author;
  if (rv.is_object() && rv.contains("user") && rv["user"].is_object() && rv["user"].contains("login") &&
      rv["user"]["login"].is_string())
    author = rv["user"]["login"].get<std::string>();
  // Worked out from the review's base and head on each attempt, so a confirmed retry is measured
  // again.
  Risk risk = review_risk(db, client, review_ref(rv, "base"), review_ref(rv, "head"));
  if (risk.risky) {
    if (team) {
      bool other = false;
      // Names are compared without regard to ASCII case, so an approval by "Ann" on a review by
      // "ann" is the author's own and does not count.
      for (const auto& who : client.approvals(n))
        if (!kelvra::ascii_ieq(who, author)) other = true;
      if (!other)
        throw UserError("This needs a second pair of eyes before it can go in — " + joined(risk.reasons) +
                        ". Ask a teammate to open it and approve it. If you're working on your own, switch “Who "
                        "checks guarded changes” to “Just me”.");
    } else if (!confirmed) {
      // The fixed prefix sets this refusal apart from other errors. Calling again with confirmed
      // set gets past it.
      throw UserError("NEEDS_CONFIRMATION: " + joined(risk.reasons));
    }
  }
  // Reached only once the checks above have passed, since each refusal throws.
  client.merge_review(n);
  return "Merged PR #" + std::to_string(number) + " ✓";
}

const dispatch::Register r_gh_approve_pr{{.name = "gh_approve_pr",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<uint64_t>("number")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const uint64_t n = c.args.get<uint64_t>("number");
      // Capturing by reference works because decide runs the lambda before it returns.
      return decide(c.state, [&](DbInner&, const PlaceConfig&, sync::SyncBackend& b) {
        b.approve_review(static_cast<int64_t>(n));
        return "Approved PR #" + std::to_string(n) + " ✓";
      });
    }}};

// A decision that leaves a reason on the review; its answer is `before`, the number, `after`.
dispatch::Command with_reason(const char* name, void (sync::SyncBackend::*act)(int64_t, const std::string&),
    const char* before, const char* after) {
  // The body outlives this call, so it captures by copy. For before and after that copies only the
  // pointers, so they must point to text that lasts, as the string literals below do.
  return {.name = name,
      .kind = dispatch::Kind::Sync,
      .params = {dispatch::arg<uint64_t>("number"), dispatch::arg<std::string>("reason")},
      .inject = dispatch::kWindow | dispatch::kState,
      .label = true,
      .body = [=](dispatch::Call& c) -> Json {
        const uint64_t n = c.args.get<uint64_t>("number");
        return decide(c.state, [&](DbInner&, const PlaceConfig&, sync::SyncBackend& b) {
          (b.*act)(static_cast<int64_t>(n), c.args.get<std::string>("reason"));
          // For gh_close_pr and number 12 this gives "Closed request #12. Their own copy is
          // untouched."
          return before + std::to_string(n) + after;
        });
      }};
}

const dispatch::Register r_gh_request_changes{with_reason("gh_request_changes", &sync::SyncBackend::request_changes,
    "Sent back to the author with your notes — request #", " is still open.")};
const dispatch::Register r_gh_close_pr{
    with_reason("gh_close_pr", &sync::SyncBackend::close_review, "Closed request #", ". Their own copy is untouched.")};

const dispatch::Register r_gh_merge_pr{{.name = "gh_merge_pr",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<uint64_t>("number"), dispatch::opt<bool>("confirmed")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      const uint64_t n = c.args.get<uint64_t>("number");
      // Left out, it counts as false, so outside team mode a risky merge is refused until the
      // caller confirms.
      const bool confirmed = c.args.get_or<bool>("confirmed", false);
      return decide(c.state,
          [&](DbInner& db, const PlaceConfig& g, sync::SyncBackend& b) { return merge(db, g, b, n, confirmed); });
    }}};

}  // namespace

}  // namespace db
