// A change sent for review, as a member looks at it before deciding: who, why it may be risky, and its rows per table.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compare/histdiff.hpp"
#include "store/app_state.hpp"
#include "util/json.hpp"

namespace db::team {

struct ReviewTable {
  std::string name;
  std::vector<std::string> guarded;
  histdiff::TableDiff diff;
};

struct ReviewDetail {
  uint64_t number = 0;
  std::string title, who, when, note;
  bool mine = false;
  bool risky = false;
  std::vector<std::string> reasons;
  std::vector<ReviewTable> tables;
  std::string head;
};

void to_json(kelvra::Json& j, const ReviewTable& t);
void to_json(kelvra::Json& j, const ReviewDetail& d);

// Details computed once per change version for the whole process; a change
// brought in is dropped from it.
struct ReviewsSeen {
  std::mutex m;
  std::unique_ptr<std::map<std::string, ReviewDetail>> seen;  // absent until the first store
};
extern ReviewsSeen REVIEWS_SEEN;
void forget_review_seen(const std::string& version);

// Throws UserError with the step's sentence, or duck::Error from the comparison.
ReviewDetail review(kelvra::AppState& state, uint64_t number);

}  // namespace db::team
