// Building the outgoing message: addresses read one mailbox each, one-line headers, plain text in UTF-8 with
// files attached, CR LF line ends.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/mail_account.hpp"
#include "util/json.hpp"

namespace mail {

struct Outgoing {
  std::string to;
  std::string subject;
  std::string body;
  std::optional<std::string> attach;
  std::vector<std::string> attach_ids;
  std::vector<std::string> cc;
};
void read_value(const kelvra::Json& j, Outgoing& o);

struct Mailbox {
  std::string name;
  std::string addr;
};
// One mailbox: no CR, LF or NUL; one address (no group) with text on both sides of "@" and no blank, "<" or ">".
std::optional<Mailbox> read_mailbox(const std::string& text);
// Runs of CR, LF and TAB become one blank.
std::string one_line(const std::string& text);

std::string content_type_for(const std::string& name);
// "<qy.{32 hex}@{domain}>"; a placeholder domain when the address has none.
std::string new_message_id(const std::string& address);

struct Composed {
  std::string bytes;              // the whole message, CR LF line ends
  std::string from;               // envelope sender
  std::vector<std::string> rcpt;  // To, then every Cc
};
// (path, name) pairs to attach after `attach`. Throws UserError with the sentence.
Composed compose_with(const MailAccount& a, const Outgoing& m, const std::string& message_id,
    const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace mail
