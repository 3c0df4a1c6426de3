// What the service does to its accounts, shared by the web requests and the administration commands.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "account_service/state_folder.hpp"

namespace account_service {

int64_t now_seconds();

struct Made {
  int status = 200;   // 200, 400 (address or password refused) or 409 (address taken)
  std::string error;  // the sentence for anything but 200
};
// A new account for the trimmed address, with a fresh LAN secret.
Made sign_up(StateFolder& f, const std::string& email, const std::string& password);

// False when no account has the address. Ends every session of the account.
bool set_password(StateFolder& f, const std::string& email, const std::string& password);
// The number of sessions ended; nothing when no account has the address.
std::optional<size_t> revoke(StateFolder& f, const std::string& email);
// A message from the person running the service into the account's conversation.
bool add_reply(StateFolder& f, const std::string& email, const std::string& text);

}  // namespace account_service
