// Poisoned locks: a failure inside poisons, an error sentence does not, nor a lock taken while unwinding.
#include <gtest/gtest.h>

#include "util/guarded.hpp"

using namespace kelvra;

TEST(Guarded, AnErrorSentenceIsAnAnswerNotAFault) {
  Guarded<int> g(1);
  for (int i = 0; i < 3; ++i) {
    try {
      auto l = g.lock();
      throw UserError("Unknown dataset");
    } catch (const UserError&) {
    }
  }
  EXPECT_FALSE(g.poisoned());
}

TEST(Guarded, FailureInsideHeldLockPoisonsIt) {
  Guarded<int> g(1);
  {
    auto l = g.lock();
    *l = 2;
  }
  EXPECT_FALSE(g.poisoned());
  try {
    auto l = g.lock();
    throw std::runtime_error("boom");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(g.poisoned());
  try {
    g.lock();
    FAIL();
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(), "poisoned lock: another task failed inside");
  }
}

TEST(Guarded, LockTakenWhileUnwindingElsewhereIsNotPoisoned) {
  Guarded<int> g(0);
  struct Taker {
    Guarded<int>& g;
    ~Taker() {
      auto l = g.lock();  // taken and released during unwinding of another failure
      *l = 5;
    }
  };
  try {
    Taker t{g};
    throw std::runtime_error("elsewhere");
  } catch (...) {
  }
  EXPECT_FALSE(g.poisoned());
}
