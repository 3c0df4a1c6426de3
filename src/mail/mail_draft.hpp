// Handing a drafted e-mail to the user's own mail program through a mailto: link.
#pragma once
#include <string>
#include <string_view>

namespace mail {

// Every byte but ASCII letters, digits and "-._~" as %XX (upper-case hex).
std::string mailto_encode(std::string_view text);
// "mailto:{to}?subject={subject}&body={body}", to and subject trimmed.
std::string mailto_link(const std::string& to, const std::string& subject, const std::string& body);
// Opens the link without waiting; throws kelvra::UserError("Couldn't open your mail program: {}").
void open_mail_draft(const std::string& to, const std::string& subject, const std::string& body);

}  // namespace mail
