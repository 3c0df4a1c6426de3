// The application state as the account service's host.
#pragma once
#include "account/host.hpp"

namespace kelvra {
// Presents the application state through the Host interface, so the account code needs only a
// Host.
class AppState;
}

namespace auth {

class StateHost : public Host {
 public:
  explicit StateHost(kelvra::AppState& s) : s_(s) {}
  kelvra::Guarded<std::optional<std::string>>& session_token() override;
  kelvra::Guarded<kelvra::AppStore>& store() override;
  std::filesystem::path store_path() override;
  void switch_account(const std::string& email) override;
  void set_db_account(const std::string& email) override;
  void write_current_email(const std::string& email) override;

 private:
  // Not owned: the state must outlive this host, which is cheap enough to build for a single
  // command.
  kelvra::AppState& s_;
};

}  // namespace auth
