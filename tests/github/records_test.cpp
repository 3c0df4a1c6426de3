// The GitHub replies' records against their stored JSON text, filled and default.
#include "github/gh.hpp"
#include "support/record_bytes.hpp"

namespace {

using namespace db::gh;

TEST(Records, GitHubRepliesStayAsStored) {
  std::vector<record_bytes::Case> cases;
  record_bytes::both_written(
      cases, "Invitation", Invitation{7, "acme", "books-data", "bo", "2024-05-01T10:00:00Z", true});
  record_bytes::both_written(cases, "FoundBackup",
      FoundBackup{"acme", "books-data", "main", "2024-05-01T10:00:00Z", "Books", "Acme", 4, true});
  record_bytes::check("github", cases);
}

}  // namespace
