// The one way to the incoming server: an open, logged-in session; the folder list with its likely Sent folder;
// filing a copy of sent mail.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/imap/client.hpp"
#include "store/mail_account.hpp"

namespace inbox {

// Throws UserError with the sentence when no session can be had.
std::unique_ptr<imap::Session> open(const mail::MailAccount& a);

struct Folders {
  std::vector<std::string> folders;
  std::string likely_sent;
};
void to_json(kelvra::Json& j, const Folders& f);

// Sent-like names first, then by lower-cased name; the server's order between equals.
std::vector<std::string> sorted_folders(std::vector<std::string> names);
std::optional<std::string> likely_sent(const std::vector<std::string>& names);
Folders folders(const mail::MailAccount& a);

// The copy filed with \Seen; nothing when it was filed or no folder is chosen, else the sentence.
std::optional<std::string> file_in_sent(const mail::MailAccount& a, const std::string& message);

}  // namespace inbox
