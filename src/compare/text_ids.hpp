// Distinct things numbered from 0 in the order first seen, by an open-addressed hash table over their hashes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "compare/big_alloc.hpp"

namespace histdiff {

// The caller says what a thing's hash is and whether it is the same as the
// thing already numbered n; the table keeps only numbers and hashes, so the
// things themselves stay where they are (spans of a text, rows of a table).
class Ids {
 public:
  explicit Ids(size_t expected = 0) { grow(expected); }

  size_t size() const { return hashes_.size(); }

  // The number of the thing with hash h, a new one when none is the same.
  template <class Same>
  uint32_t id(uint64_t h, Same&& same) {
    if ((hashes_.size() + 1) * 2 > slots_.size()) grow(slots_.size());
    size_t s = h & mask_;
    for (;;) {
      const uint32_t v = slots_[s];
      if (v == 0) break;
      if (hashes_[v - 1] == h && same(v - 1)) return v - 1;
      s = (s + 1) & mask_;
    }
    const uint32_t n = static_cast<uint32_t>(hashes_.size());
    slots_[s] = n + 1;
    hashes_.push_back(h);
    return n;
  }

  // The number of the thing with hash h, or npos when none is the same.
  static constexpr uint32_t npos = UINT32_MAX;
  template <class Same>
  uint32_t find(uint64_t h, Same&& same) const {
    for (size_t s = h & mask_;; s = (s + 1) & mask_) {
      const uint32_t v = slots_[s];
      if (v == 0) return npos;
      if (hashes_[v - 1] == h && same(v - 1)) return v - 1;
    }
  }

 private:
  void grow(size_t at_least) {
    size_t cap = 16;
    while (cap < at_least * 2) cap *= 2;
    if (cap <= slots_.size()) cap = slots_.size() * 2;
    slots_.assign(cap, 0);
    mask_ = cap - 1;
    hashes_.reserve(at_least);
    for (uint32_t n = 0; n < hashes_.size(); ++n) {
      size_t s = hashes_[n] & mask_;
      while (slots_[s]) s = (s + 1) & mask_;
      slots_[s] = n + 1;
    }
  }

  BigVector<uint32_t> slots_;  // 0 empty, else number + 1
  BigVector<uint64_t> hashes_;
  size_t mask_ = 0;
};

// Texts numbered by Ids; the texts must outlive it.
class TextIds {
 public:
  explicit TextIds(size_t expected = 0) : ids_(expected) { texts_.reserve(expected); }
  uint32_t id(std::string_view s) {
    const uint32_t n = ids_.id(hash(s), [&](uint32_t k) { return texts_[k] == s; });
    if (n == texts_.size()) texts_.push_back(s);
    return n;
  }
  uint32_t find(std::string_view s) const {
    return ids_.find(hash(s), [&](uint32_t k) { return texts_[k] == s; });
  }
  size_t size() const { return texts_.size(); }
  std::string_view text(uint32_t n) const { return texts_[n]; }
  static uint64_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

 private:
  Ids ids_;
  BigVector<std::string_view> texts_;
};

}  // namespace histdiff
