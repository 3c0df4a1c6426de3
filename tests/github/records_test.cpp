// The GitHub replies' records against their stored JSON text, filled and default.
#include "github/gh.hpp"
#include "support/record_bytes.hpp"

namespace {

template <class T>
void written(std::vector<record_bytes::Case>& out, const std::string& name, T filled) {
  for (auto [suffix, v] : {std::pair{"/filled", filled}, std::pair{"/default", T{}}})
    out.push_back({name + suffix, [v] { return kelvra::dump(db::gh::to_json(v)); }, {}});
}

TEST(Records, GitHubRepliesStayAsStored) {
  std::vector<record_bytes::Case> cases;
  written(cases, "Invitation", db::gh::Invitation{7, "acme", "books-data", "bo", "2024-05-01T10:00:00Z", true});
  written(cases, "FoundBackup",
          db::gh::FoundBackup{"acme", "books-data", "main", "2024-05-01T10:00:00Z", "Books", "Acme", 4, true});
  record_bytes::check("github", cases);
}

}  // namespace
