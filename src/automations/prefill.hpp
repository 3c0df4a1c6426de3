// What "added" rules set in the rows an append inserted, worked out before
// the insert (prefill_added in hooks.hpp) so each row goes in once, complete.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "automations/hooks.hpp"

namespace db {

// What each prefilled rule's "set" actions found and wrote, per new row in
// insertion order. The run uses these in place of its own read, which would
// already see the written values.
struct Prefill {
  struct Action {
    std::vector<std::string> was, now;  // per row: before the rule, and what it sets
  };
  std::string today;
  // rule id → one per action of the rule (set actions only filled)
  std::map<std::string, std::vector<std::optional<Action>>> rules;
  size_t rows = 0;
};

}  // namespace db
