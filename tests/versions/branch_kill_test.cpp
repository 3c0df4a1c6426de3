// A new branch killed at random moments: reopened, the ref and the current branch are both there or neither.
#include "support/kill_fixture.hpp"

namespace edit_test {
namespace {

TEST_F(Kills, ANewBranchAndTheCurrentBranchLandTogether) {
  table("T", {"a"}, {{"1"}});
  call("vcs_commit", {{"message", "first"}});
  expect_whole("vcs_create_branch", {{"name", "dev"}}, 12);
}

}  // namespace
}  // namespace edit_test
