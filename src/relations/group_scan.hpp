// Finding groups of keys in a row's text in one pass, each group taking its
// matches as an alternation of its keys would: left to right, not overlapping,
// the earlier key of the group winning where two start at the same place.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace db {

class GroupScan {
 public:
  // Keys are numbered across the groups in order; none may be empty.
  explicit GroupScan(const std::vector<std::vector<std::string>>& groups);
  // The numbers of the keys the groups take in the text, each once, in no order.
  void scan(std::string_view text, std::vector<uint32_t>& out);
  const std::string& key(uint32_t id) const { return keys_[id]; }
  size_t size() const { return keys_.size(); }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  uint32_t child(uint32_t node, unsigned char b) const;

  std::vector<std::string> keys_;
  std::vector<uint32_t> group_of_;
  std::vector<uint32_t> end_of_;  // per trie node: the key ending there, or kNone
  std::array<uint32_t, 256> root_{};
  std::unordered_map<uint64_t, uint32_t> edges_;  // (node << 8 | byte) → node
  // Per group: where its next match may start, valid while stamp_ equals row_.
  std::vector<size_t> free_;
  std::vector<uint64_t> stamp_;
  uint64_t row_ = 0;
  struct Take {
    uint32_t group, id;
  };
  std::vector<Take> takes_;
};

}  // namespace db
