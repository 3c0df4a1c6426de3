// What the account service needs of the application state: the session-token
// cache, the account's store, and the account switch. Commands reach it
// through the AppState; tests can give a small stand-in.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "store/app_store.hpp"
#include "util/guarded.hpp"

namespace auth {

class Host {
 public:
  virtual ~Host() = default;
  virtual kelvra::Guarded<std::optional<std::string>>& session_token() = 0;
  virtual kelvra::Guarded<kelvra::AppStore>& store() = 0;
  virtual std::filesystem::path store_path() = 0;
  // Throws UserError with the sentence of the failure.
  virtual void switch_account(const std::string& email) = 0;
  virtual void set_db_account(const std::string& email) = 0;
  virtual void write_current_email(const std::string& email) = 0;
};

}  // namespace auth
