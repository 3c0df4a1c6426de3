// What the review commands share: the place's client, a review's branches, and whether a change is risky.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "places/place_config.hpp"
#include "versions/hooks.hpp"

namespace kelvra {
class AppState;
}

namespace db {

class DbInner;

// A review's number; 0 when missing or not an unsigned integer.
uint64_t review_number(const sync::Review& r);
// The "ref" inside the review's head or base; "" when missing.
std::string review_ref(const sync::Review& r, const char* side);

struct Risk {
  bool risky = false;
  std::vector<std::string> reasons;
};
// The comparison of the shared side with the review side. A review side
// without data is risky when the shared side has some (merging it would empty
// the shared branch); with no shared data there is nothing to compare.
Risk review_risk(DbInner& db, sync::SyncBackend& client, const std::string& base, const std::string& head);

// "A, B".
std::string joined(const std::vector<std::string>& texts);

}  // namespace db
