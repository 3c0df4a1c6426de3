// The account host's calls passed on to the application state.
#include "account/state_host.hpp"

#include "store/app_state.hpp"

namespace auth {

// Passes the account code's requests on to one AppState and keeps nothing of its own. The two
// guarded members go out by reference and still unlocked, so the caller takes each lock and
// decides how long to hold it.
kelvra::Guarded<std::optional<std::string>>& StateHost::session_token() { return s_.session_token; }
kelvra::Guarded<kelvra::AppStore>& StateHost::store() { return s_.store; }
std::filesystem::path StateHost::store_path() { return s_.store_path(); }
void StateHost::switch_account(const std::string& email) { s_.switch_account(email); }
void StateHost::set_db_account(const std::string& email) { s_.set_db_account(email); }
void StateHost::write_current_email(const std::string& email) { kelvra::AppState::write_current_email(s_.root, email); }

}  // namespace auth
