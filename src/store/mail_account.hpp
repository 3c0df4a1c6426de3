// The mail settings kept whole under "mail" in app.json. Passwords are not
// here: they live in the key ring.
#pragma once
#include <cstdint>
#include <string>

#include "util/json.hpp"

namespace mail {

struct MailAccount {
  std::string from_name;
  std::string from_email;
  std::string smtp_host;
  uint16_t smtp_port = 0;
  std::string smtp_security;
  std::string smtp_user;
  std::string imap_host;
  uint16_t imap_port = 0;
  std::string imap_security;
  std::string imap_user;
  bool imap_same_password = true;
  std::string sent_folder;
  uint16_t check_every = 0;
};

void to_json(kelvra::Json& j, const MailAccount& m);
// Every key optional, none null; a wrong type throws kelvra::JsonError.
void read_value(const kelvra::Json& j, MailAccount& m);

}  // namespace mail
