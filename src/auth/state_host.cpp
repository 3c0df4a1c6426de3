#include "auth/state_host.hpp"

#include <optional>
#include <type_traits>

#include "auth/session.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"

namespace auth {

namespace {

// The account switch belongs to the workspace store. Until AppState offers it,
// a sign-in refuses rather than write one account's sign-in into another's data.
template <class S>
void switch_on(S& s, const std::string& email) {
  if constexpr (requires { s.switch_account(email); }) {
    using R = decltype(s.switch_account(email));
    if constexpr (std::is_void_v<R>) {
      s.switch_account(email);
    } else if (auto err = s.switch_account(email)) {
      throw kelvra::UserError(*err);
    }
  } else {
    throw kelvra::UserError("Signing in is not available in this build.");
  }
}

template <class S>
void set_db_account_on(S& s, const std::string& email) {
  if constexpr (requires { s.set_db_account(email); }) {
    s.set_db_account(email);
  } else {
    try {
      s.main_db()->lock()->account_email = trim(email);
    } catch (const kelvra::UserError&) {
      // poisoned: nothing changes
    }
  }
}

}  // namespace

kelvra::Guarded<std::optional<std::string>>& StateHost::session_token() { return s_.session_token; }
kelvra::Guarded<kelvra::AppStore>& StateHost::store() { return s_.store; }
std::filesystem::path StateHost::store_path() { return s_.store_path(); }
void StateHost::switch_account(const std::string& email) { switch_on(s_, email); }
void StateHost::set_db_account(const std::string& email) { set_db_account_on(s_, email); }
void StateHost::write_current_email(const std::string& email) {
  kelvra::AppState::write_current_email(s_.root, email);
}

}  // namespace auth
