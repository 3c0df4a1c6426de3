// gh_send_for_review: the tables pushed to a review branch, its review opened or found, low-risk changes merged at once.
#include "db/db_inner.hpp"
#include "dispatch/command.hpp"
#include "places/places.hpp"
#include "store/workspace_call.hpp"
#include "sync/place_steps.hpp"
#include "sync/reviews.hpp"
#include "util/error.hpp"
#include "versions/files_form.hpp"

namespace db {

using kelvra::AppState;
using kelvra::Json;
using kelvra::UserError;

namespace {

// Pushes the tables to a review branch, finds or opens the review from there to the shared branch,
// and merges it when the settings and the risk check allow. The whole run sits in one with_db
// call, so the workspace is held until the backend has answered. The push has to come before the
// risk is read, because the risk is worked out from the branches and not from the local files.
std::string gh_send_for_review(
    AppState& state, const std::optional<std::string>& message, const std::optional<std::string>& branch_name) {
  return with_db(state.db_here(), [&](DbInner& db) {
    PlaceConfig c = with_token(state, gh_load_config(db));
    if (auto why = not_connected(c)) throw UserError(*why);
    const std::string shared = stored_or_main(c.base);
    std::string review = c.branch;
    if (c.per_change_branches) {
      // A missing name and one that slugify reduces to nothing are refused alike, before anything
      // is sent.
      review = slugify(branch_name.value_or(""));
      if (review.empty()) throw UserError("Name this change-set first (it becomes the branch name).");
    }
    // Without this the push below would go straight to the shared branch, with nothing left to
    // review.
    if (review == shared) throw UserError("The review branch must differ from the shared branch “" + shared + "”.");
    auto files = workspace_to_files_only(db, c.only_tables);

    auto client = sync::backend(c);
    // Has to precede the push, which is given files and a message but no branch.
    client->set_branch(review);
    (void)client->connect();
    (void)client->push(files, message_or(message, "Kelvra changes for review"));

    std::optional<sync::Review> found;
    // Both ends must match, as the same branch may also have a review open towards another base.
    for (auto& r : client->list_reviews())
      if (review_ref(r, "head") == review && review_ref(r, "base") == shared) {
        found = std::move(r);
        break;
      }
    const std::string label = found ? "Updated review" : "Sent for review —";
    if (!found)
      found = client->open_review(
          review, shared, "Kelvra: " + review + " → " + shared, "Data changes from Kelvra, ready for review.");
    // Puts the place's own branch back before the config is saved; otherwise a per-change branch
    // name would be stored as the place's branch.
    client->set_branch(c.branch);
    gh_save_config(db, client->config());

    const std::string n = std::to_string(review_number(*found));
    // With automatic merging off the risk is not worked out at all.
    if (c.no_auto_merge) return "📤 " + label + " PR #" + n + " — waiting for someone to accept it.";
    Risk risk = review_risk(db, *client, shared, review);
    if (risk.risky) return "📤 " + label + " PR #" + n + " (🟠 needs a buddy: " + joined(risk.reasons) + ")";
    // Reached only when automatic merging is on and the comparison did not come out as risky.
    client->merge_review(static_cast<int64_t>(review_number(*found)));
    return "🟢 Low-risk — auto-merged PR #" + n + ".";
  });
}

const dispatch::Register r_gh_send_for_review{{.name = "gh_send_for_review",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::opt<std::string>("message"), dispatch::opt<std::string>("branchName")},
    .inject = dispatch::kWindow | dispatch::kState,
    .label = true,
    .body = [](dispatch::Call& c) -> Json {
      return gh_send_for_review(c.state, c.args.opt<std::string>("message"), c.args.opt<std::string>("branchName"));
    }}};

}  // namespace

}  // namespace db
