#pragma once
// Runs a command's work on the calling window's workspace, holding its lock.
// A refusal (kelvra::UserError) or a database error is carried out of the
// locked section before it is thrown: a plain refusal must not poison the
// workspace the way a failure in the middle of a change does.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "duck/duck.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"

namespace db {

template <class F>
auto with_workspace(kelvra::AppState& state, F&& f) -> std::invoke_result_t<F, DbInner&> {
  using R = std::invoke_result_t<F, DbInner&>;
  auto ref = state.db_here();
  std::optional<std::string> err;
  if constexpr (std::is_void_v<R>) {
    {
      auto db = ref->lock();
      try {
        f(*db);
      } catch (const kelvra::UserError& e) {
        err = e.what();
      } catch (const duck::Error& e) {
        err = e.what();
      }
    }
    if (err) throw kelvra::UserError(*err);
  } else {
    std::optional<R> out;
    {
      auto db = ref->lock();
      try {
        out.emplace(f(*db));
      } catch (const kelvra::UserError& e) {
        err = e.what();
      } catch (const duck::Error& e) {
        err = e.what();
      }
    }
    if (err) throw kelvra::UserError(*err);
    return std::move(*out);
  }
}

// The stored text of a setting that is about to be changed: nothing when the
// key is missing; a refusal when it can't be read, so a change never saves a
// fresh record over settings that are only unreadable.
std::optional<std::string> setting_for_change(DbInner& db, const std::string& key, const std::string& what);
// The refusal for a stored setting whose text does not read.
[[noreturn]] void refuse_unreadable(const std::string& what, const std::string& detail);

}  // namespace db
