// A mutex that remembers when a holder failed: C++ mutexes do not poison by
// themselves, so the guard marks the lock when an exception unwinds through it.
#pragma once
#include <exception>
#include <mutex>
#include <utility>

#include "util/error.hpp"

namespace kelvra {

inline constexpr const char* kPoisoned = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  template <class... A>
  explicit Guarded(A&&... a) : value_(std::forward<A>(a)...) {}

  class Lock {
   public:
    Lock(Lock&& o) noexcept : g_(std::exchange(o.g_, nullptr)), lk_(std::move(o.lk_)), unwinding_(o.unwinding_) {}
    ~Lock() {
      // Only a fault poisons; an error sentence or engine error is an answer.
      if (g_ && std::uncaught_exceptions() > unwinding_ && ExpectedMark::live() == 0) g_->poisoned_ = true;
    }
    T* operator->() { return &g_->value_; }
    T& operator*() { return g_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* g) : g_(g), lk_(g->m_), unwinding_(std::uncaught_exceptions()) {}
    Guarded* g_;
    std::unique_lock<std::mutex> lk_;
    int unwinding_;
  };

  // Throws UserError(kPoisoned) once a holder has failed inside.
  Lock lock() {
    Lock l(this);
    if (poisoned_) throw UserError(kPoisoned);
    return l;
  }
  bool poisoned() {
    std::lock_guard<std::mutex> g(m_);
    return poisoned_;
  }
  // For tests and for the rare owner that repairs the state.
  void clear_poison() {
    std::lock_guard<std::mutex> g(m_);
    poisoned_ = false;
  }

 private:
  std::mutex m_;
  bool poisoned_ = false;
  T value_;
};

}  // namespace kelvra
