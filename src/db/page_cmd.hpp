#pragma once
// The frame of the grid's commands: the calling window's workspace, locked for
// the whole command. A sentence or a database error ends the command without
// poisoning the lock; only an unexpected failure does.
#include <optional>
#include <string>

#include "dispatch/command.hpp"
#include "duck/duck.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"

namespace db {

template <class F>
kelvra::Json with_db(dispatch::Call& c, F&& body) {
  kelvra::DbRef ref = c.state.db_here();
  std::optional<std::string> failed;
  kelvra::Json out;
  {
    auto lk = ref->lock();
    try {
      out = body(*lk);
    } catch (const kelvra::UserError& e) {
      failed = e.what();
    } catch (const duck::Error& e) {
      failed = e.what();
    }
  }
  if (failed) throw kelvra::UserError(*failed);
  return out;
}

}  // namespace db
