// A failure the user sees: the exact sentence travels to the page unchanged.
#pragma once
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace kelvra {

// Counts, per thread, the live exception objects that stand for an answer (an
// error sentence, an engine error, a reader message) rather than a fault. A
// held Guarded lock is poisoned only by a fault unwinding through it, as a
// returned error would not poison it.
class ExpectedMark {
 public:
  ExpectedMark() : n_(counter()) { ++*n_; }
  ExpectedMark(const ExpectedMark&) : n_(counter()) { ++*n_; }
  ExpectedMark& operator=(const ExpectedMark&) { return *this; }
  ~ExpectedMark() { --*n_; }
  // Live expected-error objects on this thread.
  static int live() { return counter()->load(); }

 private:
  static const std::shared_ptr<std::atomic<int>>& counter() {
    thread_local const std::shared_ptr<std::atomic<int>> c = std::make_shared<std::atomic<int>>(0);
    return c;
  }
  // Kept so an object moved to another thread still decrements its own count.
  std::shared_ptr<std::atomic<int>> n_;
};

// A sentence travels as C text, which ends at a NUL: one quoted from the user's input shows as "␀" instead.
inline std::string whole_sentence(std::string s) {
  for (size_t at = s.find('\0'); at != std::string::npos; at = s.find('\0', at)) s.replace(at, 1, "\u2400");
  return s;
}

struct UserError : std::runtime_error {
  explicit UserError(const std::string& sentence) : std::runtime_error(whole_sentence(sentence)) {}
  ExpectedMark mark_;
};

}  // namespace kelvra
