// The allocator of the large lists a parsed text needs: big blocks on huge-page boundaries, with huge pages advised.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace histdiff {

// First touching memory one small page at a time costs more than reading the
// text it describes, so blocks of 4 MB and more are taken whole in 2 MB pages
// where the system allows it.
template <class T>
struct BigAlloc {
  using value_type = T;
  static constexpr size_t kPage = size_t{2} << 20;
  static constexpr size_t kBig = size_t{4} << 20;

  BigAlloc() = default;
  template <class U>
  BigAlloc(const BigAlloc<U>&) {}

  T* allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (bytes < kBig) return static_cast<T*>(::operator new(bytes));
    const size_t rounded = (bytes + kPage - 1) & ~(kPage - 1);
    void* p = std::aligned_alloc(kPage, rounded);
    if (!p) throw std::bad_alloc();
    (void)madvise(p, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) {
    if (n * sizeof(T) < kBig) ::operator delete(p);
    else std::free(p);
  }
  template <class U>
  bool operator==(const BigAlloc<U>&) const {
    return true;
  }
};

template <class T>
using BigVector = std::vector<T, BigAlloc<T>>;
using BigString = std::basic_string<char, std::char_traits<char>, BigAlloc<char>>;

}  // namespace histdiff
