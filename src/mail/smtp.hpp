// Sending over SMTP with libcurl: the transport from the saved account, and failures turned into sentences.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/mail_account.hpp"

namespace mail {

struct Transport {
  std::string url;  // smtps://host:port or smtp://host:port
  bool starttls = false;
  std::string user;  // empty: no log-in
  std::string password;
  std::string host;  // as the sentences name it
  uint16_t port = 0;
};
// Tests shorten the 60-second waits (connecting, and a server that stops answering); 0 restores them.
void set_smtp_wait_for_testing(long seconds);
// Throws UserError with the sentence.
Transport transport(const MailAccount& a);

// The SMTP client's description of a failure; nothing on success.
std::optional<std::string> send(
    const Transport& t, const std::string& from, const std::vector<std::string>& rcpt, const std::string& bytes);
// The description with a hint on what to check, as one sentence.
std::string explain(const std::string& error, const std::string& host);

}  // namespace mail
