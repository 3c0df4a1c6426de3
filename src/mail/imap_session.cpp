// Opening the incoming server's session, listing its folders and filing sent mail.
#include "mail/imap_session.hpp"

#include <algorithm>

#include "dispatch/command.hpp"
#include "mail/own_network.hpp"
#include "mail/sentence.hpp"
#include "mail/settings.hpp"
#include "store/app_state.hpp"
#include "util/error.hpp"
#include "util/json_record.hpp"
#include "util/white_space.hpp"

namespace inbox {

using kelvra::Json;
using kelvra::UserError;

namespace {

// Opens a logged-in session with the incoming mail server from the account settings, lists its
// folders and files copies of sent mail. folders and file_in_sent both get their session from
// open, run one command on it and log out. open turns connection and log-in errors into UserError
// sentences; file_in_sent catches these and returns the text, so its caller can report a failed
// copy without handling an exception.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

}  // namespace

std::unique_ptr<imap::Session> open(const mail::MailAccount& a) {
  const std::string host = kelvra::trimmed(a.imap_host);
  if (host.empty()) throw UserError("No incoming server set up yet — fill in the IMAP part of Mail settings.");
  // Port 0 stands for "not set" and becomes 993, the standard port for IMAP over TLS.
  const uint16_t port = a.imap_port == 0 ? 993 : a.imap_port;
  std::string user = kelvra::trimmed(a.imap_user);
  if (user.empty()) user = kelvra::trimmed(a.from_email);
  auto pw = mail::password(a.imap_same_password ? "smtp" : "imap");
  if (!pw) throw UserError("No password saved for reading mail. Open Mail settings and enter it.");
  const std::string mode = kelvra::trimmed(a.imap_security);
  imap::Options o;
  o.host = host;
  o.port = port;
  // Anything but "none" or "starttls", an empty setting included, selects TLS, so an unknown value
  // ends up on the encrypted side.
  o.security = mode == "none"       ? imap::Security::Plain
               : mode == "starttls" ? imap::Security::StartTls
                                    : imap::Security::Tls;
  // The host is judged by its name before a connection is tried, and check_peer judges the IP
  // address as well. A name such as "mail.lan" passes the first test even if it leads to a public
  // address, which the second refuses. There plain_login_refusal(host) returns nothing, since the
  // name is acceptable, so value_or supplies the sentence.
  if (o.security == imap::Security::Plain) {
    if (auto no = mail::plain_login_refusal(host)) throw UserError(*no);
    o.check_peer = [host](const std::string& ip) -> std::optional<std::string> {
      if (mail::own_network_address(ip)) return std::nullopt;
      return mail::plain_login_refusal(host).value_or(
          "“" + host +
          "” would get your password unencrypted. Choose SSL/TLS or STARTTLS for a server outside your own network.");
    };
  }
  std::unique_ptr<imap::Session> s;
  try {
    s = imap::Session::open(o);
  } catch (const imap::Error& e) {
    // An Unsafe error carries its own full sentence, so it goes out without the "Couldn't reach"
    // lead, which would give the wrong reason.
    if (e.kind == imap::Error::Kind::Unsafe) throw UserError(e.what());
    throw UserError(
        "Couldn't reach " + host + ":" + std::to_string(port) + ". " + mail::as_sentence_part(e.what()) + ".");
  }
  try {
    s->login(user, *pw);
  } catch (const imap::Error& e) {
    if (e.kind == imap::Error::Kind::Unsafe) throw UserError(e.what());
    throw UserError(mail::as_sentence_part(e.what()) +
                    ". Most hosts want the full email address as the username; Gmail and Microsoft need an App "
                    "Password rather than your normal one.");
  }
  return s;
}

void to_json(Json& j, const Folders& f) {
  j = Json::object();
  j["folders"] = f.folders;
  j["likely_sent"] = f.likely_sent;
}

std::vector<std::string> sorted_folders(std::vector<std::string> names) {
  std::stable_sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
    const std::string lx = lower(x), ly = lower(y);
    const bool nx = lx.find("sent") == std::string::npos, ny = ly.find("sent") == std::string::npos;
    // nx and ny are true for names without "sent". When they differ, the name that has it goes
    // first: INBOX, Work, Sent becomes Sent, INBOX, Work.
    if (nx != ny) return !nx;
    return lx < ly;
  });
  return names;
}

// The lowest rank wins, then the shorter name, then the earlier one. "INBOX.Sent" has the leaf
// "sent" and rank 1, so it beats "Sent Items" with rank 2. A leaf such as "trash" rules a folder
// out even when its path contains "sent".
std::optional<std::string> likely_sent(const std::vector<std::string>& names) {
  std::optional<size_t> best;
  int best_rank = 99;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string low = lower(names[i]);
    const size_t cut = low.find_last_of("/.");
    const std::string leaf = cut == std::string::npos ? low : low.substr(cut + 1);
    int rank;
    if (leaf == "junk" || leaf == "spam" || leaf == "trash" || leaf == "drafts") continue;
    if (low == "sent") rank = 0;
    else if (leaf == "sent") rank = 1;
    else if (leaf == "sent mail" || leaf == "sent messages" || leaf == "sent items") rank = 2;
    else if (leaf.rfind("sent", 0) == 0) rank = 3;
    else if (low.find("sent") != std::string::npos) rank = 4;
    else continue;
    if (!best || rank < best_rank || (rank == best_rank && names[i].size() < names[*best].size())) {
      best = i;
      best_rank = rank;
    }
  }
  if (!best) return std::nullopt;
  return names[*best];
}

Folders folders(const mail::MailAccount& a) {
  auto s = open(a);
  std::vector<std::string> names;
  try {
    names = s->list();
  } catch (const imap::Error& e) {
    if (e.kind == imap::Error::Kind::Unsafe) throw UserError(e.what());
    throw UserError(std::string("Couldn't read the folder list: ") + e.what());
  }
  s->logout();
  Folders f;
  f.folders = sorted_folders(std::move(names));
  // The guess is made on the sorted list, so a tie in rank and length goes to the name sorted
  // first. An empty string means no guess.
  f.likely_sent = likely_sent(f.folders).value_or("");
  return f;
}

std::optional<std::string> file_in_sent(const mail::MailAccount& a, const std::string& message) {
  const std::string folder = kelvra::trimmed(a.sent_folder);
  if (folder.empty()) return std::nullopt;
  try {
    auto s = open(a);
    s->append(folder, "(\\Seen)", message);
    s->logout();
  } catch (const UserError& e) {
    return std::string(e.what());
  } catch (const imap::Error& e) {
    return mail::as_sentence_part(e.what()) + ".";
  }
  return std::nullopt;
}

namespace {

const dispatch::Register r_folders{{.name = "mail_folders",
    .kind = dispatch::Kind::Sync,
    .params = {},
    .inject = dispatch::kState,
    .label = false,
    .body = [](dispatch::Call& c) -> Json { return folders(mail::account_copy(c.state.store)); }}};

}  // namespace

}  // namespace inbox
