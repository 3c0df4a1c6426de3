// The mailto: link of a drafted e-mail, and the command that opens it.
#include "mail/mail_draft.hpp"

#include "dispatch/command.hpp"
#include "platform/opener/opener.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"

namespace mail {

// Builds a mailto: link from a drafted message and hands it to the platform's opener, leaving the
// sending to the user's mail program. Text is encoded byte by byte, so a blank becomes %20 and a
// UTF-8 "é" becomes %C3%A9. "&", "=" and "?" are encoded too, which keeps the text of one field
// from running into the next.
std::string mailto_encode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string mailto_link(const std::string& to, const std::string& subject, const std::string& body) {
  // The body isn't trimmed: its leading blanks and line breaks are kept, with "\n" as %0A.
  return "mailto:" + mailto_encode(kelvra::trim_white(to)) + "?subject=" + mailto_encode(kelvra::trim_white(subject)) +
         "&body=" + mailto_encode(body);
}

void open_mail_draft(const std::string& to, const std::string& subject, const std::string& body) {
  // A returned value is the reason for a failure; an empty optional means the link was handed
  // over.
  if (auto why = platform::open_uri_why(mailto_link(to, subject, body)))
    throw kelvra::UserError("Couldn't open your mail program: " + *why);
}

namespace {

const dispatch::Register r_open_mail_draft{{.name = "open_mail_draft",
    .kind = dispatch::Kind::Sync,
    .params = {dispatch::arg<std::string>("to"), dispatch::arg<std::string>("subject"),
        dispatch::arg<std::string>("body")},
    .inject = dispatch::kApp,
    .label = false,
    .body = [](dispatch::Call& c) -> kelvra::Json {
      open_mail_draft(
          c.args.get<std::string>("to"), c.args.get<std::string>("subject"), c.args.get<std::string>("body"));
      return nullptr;
    }}};

}  // namespace

}  // namespace mail
