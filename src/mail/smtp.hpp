// Sending over SMTP with libcurl: the transport from the saved account, and failures turned into sentences.
#pragma once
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
};
// Throws UserError with the sentence.
Transport transport(const MailAccount& a);

// The SMTP client's description of a failure; nothing on success.
std::optional<std::string> send(const Transport& t, const std::string& from, const std::vector<std::string>& rcpt,
                                const std::string& bytes);
// The description with a hint on what to check, as one sentence.
std::string explain(const std::string& error, const std::string& host);

}  // namespace mail
