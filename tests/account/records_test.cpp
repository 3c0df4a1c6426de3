// The account replies' records against their stored JSON text, filled and default.
#include "account/feedback.hpp"
#include "account/sign_in.hpp"
#include "support/record_bytes.hpp"

namespace {

TEST(Records, AccountRepliesStayAsStored) {
  std::vector<record_bytes::Case> cases;
  record_bytes::both_written(cases, "FeedbackMsg", auth::FeedbackMsg{"dev", "Thanks!", "1.2.0 · linux", 1700000000});
  record_bytes::both_written(cases, "SignInStatus", auth::SignInStatus{"ok_offline", "ana@example.com", "offline"});
  record_bytes::check("account", cases);
}

}  // namespace
