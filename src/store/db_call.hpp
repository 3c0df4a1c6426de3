#pragma once
// Runs work on a locked workspace database. A failure inside is caught before
// the lock is released and thrown again after, so an ordinary error sentence
// does not poison the database for every later command.
#include <optional>
#include <string>
#include <type_traits>

#include "store/app_state.hpp"
#include "util/error.hpp"

namespace kelvra {

template <class F>
auto with_db(const DbRef& ref, F&& f) -> decltype(f(std::declval<db::DbInner&>())) {
  using R = decltype(f(std::declval<db::DbInner&>()));
  std::optional<std::string> err;
  if constexpr (std::is_void_v<R>) {
    {
      auto l = ref->lock();
      try {
        f(*l);
      } catch (const std::exception& e) {
        err = e.what();
      }
    }
    if (err) throw UserError(*err);
  } else {
    std::optional<R> out;
    {
      auto l = ref->lock();
      try {
        out.emplace(f(*l));
      } catch (const std::exception& e) {
        err = e.what();
      }
    }
    if (err) throw UserError(*err);
    return std::move(*out);
  }
}

}  // namespace kelvra
