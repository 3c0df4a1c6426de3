// One trie over every group's keys, walked from each place of the text.
#include "relations/group_scan.hpp"

#include <algorithm>

namespace db {

GroupScan::GroupScan(const std::vector<std::vector<std::string>>& groups) {
  root_.fill(kNone);
  end_of_.push_back(kNone);  // node 0 is the root
  free_.assign(groups.size(), 0);
  stamp_.assign(groups.size(), 0);
  size_t bytes = 0;
  for (const auto& g : groups)
    for (const auto& k : g) bytes += k.size();
  edges_.reserve(bytes);
  for (size_t g = 0; g < groups.size(); ++g)
    for (const auto& k : groups[g]) {
      if (k.empty()) continue;
      auto id = static_cast<uint32_t>(keys_.size());
      keys_.push_back(k);
      group_of_.push_back(static_cast<uint32_t>(g));
      uint32_t node = 0;
      for (size_t i = 0; i < k.size(); ++i) {
        auto b = static_cast<unsigned char>(k[i]);
        uint32_t next = i == 0 ? root_[b] : child(node, b);
        if (next == kNone) {
          next = static_cast<uint32_t>(end_of_.size());
          end_of_.push_back(kNone);
          if (i == 0) root_[b] = next;
          else edges_.emplace((uint64_t{node} << 8) | b, next);
        }
        node = next;
      }
      // Keys are distinct; should one repeat, the first keeps the place.
      if (end_of_[node] == kNone) end_of_[node] = id;
    }
}

uint32_t GroupScan::child(uint32_t node, unsigned char b) const {
  auto it = edges_.find((uint64_t{node} << 8) | b);
  return it == edges_.end() ? kNone : it->second;
}

void GroupScan::scan(std::string_view text, std::vector<uint32_t>& out) {
  out.clear();
  ++row_;
  const size_t n = text.size();
  for (size_t p = 0; p < n; ++p) {
    uint32_t node = root_[static_cast<unsigned char>(text[p])];
    if (node == kNone) continue;
    takes_.clear();
    for (size_t q = p + 1;; ++q) {
      uint32_t id = end_of_[node];
      if (id != kNone) {
        uint32_t g = group_of_[id];
        if (stamp_[g] != row_ || p >= free_[g]) {
          // Ids grow along a group, so the first found for a group here is
          // not always its earliest key: keep the smaller.
          auto t = std::find_if(takes_.begin(), takes_.end(), [&](const Take& x) { return x.group == g; });
          if (t == takes_.end()) takes_.push_back({g, id});
          else if (id < t->id) t->id = id;
        }
      }
      if (q == n) break;
      node = child(node, static_cast<unsigned char>(text[q]));
      if (node == kNone) break;
    }
    for (const auto& t : takes_) {
      stamp_[t.group] = row_;
      free_[t.group] = p + keys_[t.id].size();
      out.push_back(t.id);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

}  // namespace db
