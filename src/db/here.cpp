// The calling window's label, kept per thread.
#include "db/here.hpp"

namespace db {

namespace {
thread_local Label HERE;
}

Label set_here(Label label) {
  Label prev = std::move(HERE);
  HERE = std::move(label);
  return prev;
}

void restore_here(Label previous) { HERE = std::move(previous); }

const Label& here() { return HERE; }

}  // namespace db
