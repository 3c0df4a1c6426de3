// SMTP through libcurl: TLS verified, STARTTLS required when chosen, the server's last reply kept for the sentence.
#include "mail/smtp.hpp"

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstring>

#include "mail/own_network.hpp"
#include "mail/settings.hpp"
#include "platform/imap/client.hpp"
#include "util/error.hpp"
#include "util/white_space.hpp"

namespace mail {

using kelvra::UserError;

namespace {

// The host is pasted into a URL, so characters that would change its structure, such as a slash,
// an @, a question mark or a space, are refused. The colon is let through for IPv6 literals;
// brackets are not, since transport() adds them itself.
bool host_chars_ok(const std::string& h) {
  if (h.empty()) return false;
  for (unsigned char c : h)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':')) return false;
  return true;
}

// State shared by the two libcurl callbacks during one transfer. `bytes` points to the caller's
// string, which has to outlive curl_easy_perform.
struct Upload {
  const std::string* bytes;
  size_t off = 0;
  std::string last_reply;  // the server's last line
};

// Hands out the next slice, at most what libcurl's buffer holds, and returns 0 once all is read,
// which libcurl takes as the end. With a 16384-byte buffer, 20000 bytes go out as 16384, then
// 3616, then 0.
size_t on_read(char* buf, size_t size, size_t n, void* user) {
  auto* u = static_cast<Upload*>(user);
  size_t take = std::min(size * n, u->bytes->size() - u->off);
  std::memcpy(buf, u->bytes->data() + u->off, take);
  u->off += take;
  return take;
}

// Only what the server said is kept: what we sent (AUTH among it) never is.
int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN) return 0;
  // libcurl's debug data has no terminating zero, so the length must be passed. A line that is
  // blank after trimming leaves the earlier reply in place.
  std::string l(data, size);
  while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
  if (!l.empty()) static_cast<Upload*>(user)->last_reply = l;
  return 0;
}

// Seconds, used for both connecting and a silent server. Atomic because it may be set on one
// thread while a send reads it on another.
std::atomic<long> g_wait_s{60};

// The failures people meet most, in words; the words "resolve", "timed out", "TLS", "certificate" and
// "credentials" are what the hint is chosen by.
std::optional<std::string> in_words(CURLcode rc, CURL* c, const Transport& t) {
  const std::string where = t.host + " on port " + std::to_string(t.port);
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST: return "Couldn't resolve the server name " + t.host;
    case CURLE_COULDNT_CONNECT: return "Couldn't connect to " + where + ": nothing there took the connection";
    case CURLE_OPERATION_TIMEDOUT: {
      // The same code covers two situations. A connect time above 0 means the TCP connection was
      // made and the server went quiet later; 0 means it never came about, so the user should look
      // at the address or port.
      curl_off_t connected_us = 0;
      if (curl_easy_getinfo(c, CURLINFO_CONNECT_TIME_T, &connected_us) == CURLE_OK && connected_us > 0)
        return t.host + " took the connection on port " + std::to_string(t.port) +
               " but stopped answering, so the send timed out";
      return "Couldn't connect to " + where + ": the connection timed out";
    }
    // libcurl gives up here before logging in, because send() demands the upgrade when STARTTLS is
    // chosen.
    case CURLE_USE_SSL_FAILED: return t.host + " doesn't offer STARTTLS, so nothing was sent";
    case CURLE_SSL_CONNECT_ERROR: return "The secure (TLS) connection to " + where + " couldn't be set up";
    case CURLE_PEER_FAILED_VERIFICATION: return t.host + "'s certificate isn't trusted, so nothing was sent";
    case CURLE_LOGIN_DENIED: return t.host + " refused the user name and password (credentials)";
    // Nothing here makes send() use libcurl's own text.
    default: return std::nullopt;
  }
}

}  // namespace

// Negative values restore the 60 seconds as well. Each send reads the value as it sets up, so a
// change affects later sends.
void set_smtp_wait_for_testing(long seconds) { g_wait_s = seconds > 0 ? seconds : 60; }

namespace {

// libcurl calls this while preparing the TLS context, before the handshake. Without an extra file
// the context stays as libcurl built it. A return other than CURLE_OK would end the transfer.
CURLcode add_ca(CURL*, void* ssl_ctx, void*) {
  if (std::string ca = imap::extra_ca_file(); !ca.empty()) imap::trust_pem_file(ssl_ctx, ca);
  return CURLE_OK;
}

}  // namespace

// Checks the settings and gathers what send() needs, without connecting. Each problem is thrown as
// a sentence for the user, the host first because the URL and the later messages depend on it.
Transport transport(const MailAccount& a) {
  const std::string host = kelvra::trimmed(a.smtp_host);
  if (host.empty()) throw UserError("No sending server set up yet — open Mail settings first.");
  if (!host_chars_ok(host)) throw UserError("“" + host + "” isn't a server name.");
  const uint16_t port = a.smtp_port == 0 ? 465 : a.smtp_port;
  Transport t;
  t.host = host;
  t.port = port;
  // A DNS name can't hold a colon, so one marks an IPv6 literal. The brackets set the address's
  // own colons apart from the one before the port.
  const bool ipv6 = host.find(':') != std::string::npos;
  const std::string hp = (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  if (a.smtp_security == "starttls") {
    t.url = "smtp://" + hp;
    t.starttls = true;
  } else if (a.smtp_security == "none") {
    t.url = "smtp://" + hp;
  } else {
    t.url = "smtps://" + hp;
  }
  t.user = kelvra::trimmed(a.smtp_user);
  // Without a user name there is no log-in, so the key ring isn't asked and the plain-text rule
  // doesn't apply. With one, a missing password is reported before the refusal, and the refusal
  // concerns unencrypted connections only.
  if (!t.user.empty()) {
    auto pw = password("smtp");
    if (!pw) throw UserError("No password saved for the sending server.");
    if (a.smtp_security == "none")
      if (auto no = plain_login_refusal(host)) throw UserError(*no);
    t.password = *pw;
  }
  return t;
}

std::optional<std::string> send(
    const Transport& t, const std::string& from, const std::vector<std::string>& rcpt, const std::string& bytes) {
  CURL* c = curl_easy_init();
  if (!c) return std::string("the mail client couldn't start");
  // libcurl keeps bare pointers to u and err, so both must live until the transfer is over.
  Upload u{&bytes, 0, {}};
  char err[CURL_ERROR_SIZE] = "";
  curl_slist* to = nullptr;
  // curl_slist_append copies each string, so the temporary is fine. The list itself isn't copied
  // by the option and may be freed only after the transfer.
  for (const auto& r : rcpt) to = curl_slist_append(to, ("<" + r + ">").c_str());
  const std::string mail_from = "<" + from + ">";
  curl_easy_setopt(c, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_USE_SSL, t.starttls ? long(CURLUSESSL_ALL) : long(CURLUSESSL_NONE));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to name this host, on top of the chain check above.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &add_ca);
  if (!t.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, t.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, t.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail_from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, to);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  // The cast matters: curl_easy_setopt is variadic and reads this option as a curl_off_t.
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(bytes.size()));
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &on_read);
  curl_easy_setopt(c, CURLOPT_READDATA, &u);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, &on_debug);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &u);
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);  // feeds on_debug; nothing is printed
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, g_wait_s.load());
  // Less than 1 byte per second for the waiting time ends the send with the timeout code. There is
  // no limit on the total time, so a big message on a slow line may take longer than 60 seconds.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, g_wait_s.load());
  // Keeps libcurl from using signals for its timeouts, which doesn't go well with several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(to);
  // Has to come before the cleanup, because in_words asks the handle for its connect time.
  const std::optional<std::string> words = rc == CURLE_OK ? std::nullopt : in_words(rc, c, t);
  curl_easy_cleanup(c);
  if (rc == CURLE_OK) return std::nullopt;
  // The best text available: our own words, then libcurl's detailed message if it wrote one, then
  // the general text for the code.
  std::string text = words ? *words : *err ? err : curl_easy_strerror(rc);
  const std::string& last = u.last_reply;
  // Only a 4xx or 5xx reply explains a failure; a last line such as "250 OK" would mislead. It is
  // left out when its three digits are already in the text, so a message that mentions 550 doesn't
  // get the 550 reply again.
  if (!last.empty() && (last[0] == '4' || last[0] == '5') && text.find(last.substr(0, 3)) == std::string::npos)
    text += " (the server said: " + last + ")";
  return text;
}

// Trailing dots and spaces go first, so that exactly one full stop separates the description from
// the hint. `host` only chooses between the log-in hints.
std::string explain(const std::string& said, const std::string& host) {
  std::string error = said;
  while (!error.empty() && (error.back() == '.' || error.back() == ' ')) error.pop_back();
  std::string low;
  for (char c : error) low += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  auto has = [&](const char* w) { return low.find(w) != std::string::npos; };
  // The server's 535 reply, not those digits inside a port number such as 53571.
  auto code = [&](const std::string& n) {
    auto digit = [&](size_t i) { return low[i] >= '0' && low[i] <= '9'; };
    for (size_t at = low.find(n); at != std::string::npos; at = low.find(n, at + 1))
      if ((at == 0 || !digit(at - 1)) && (at + n.size() >= low.size() || !digit(at + n.size()))) return true;
    return false;
  };
  std::string hint;
  // The first match wins, so the order counts: log-in trouble, then name lookup, then timeouts,
  // then TLS. A timeout text that also mentions TLS gets the port hint.
  if (has("auth") || code("535") || has("credential")) {
    if (host.find("gmail") != std::string::npos)
      hint =
          " Gmail needs an App Password rather than your normal one, and that needs 2-step verification switched on first.";
    else if (host.find("office365") != std::string::npos || host.find("outlook") != std::string::npos)
      hint =
          " Microsoft turns off password sign-in for mail by default; an administrator may have to allow it for this account.";
    else hint = " Check the username — most hosts want the full email address, not just the part before the @.";
  } else if (has("dns") || has("resolve") || has("lookup")) {
    hint = " That server name couldn't be found. Check it for a typo.";
  } else if (has("timed out") || has("timeout")) {
    hint =
        " Nothing answered on that port. Check the port and the security setting go together — 465 is SSL/TLS, 587 is STARTTLS.";
  } else if (has("tls") || has("certificate")) {
    // "starttls" contains "tls", so the sentence about a server without STARTTLS ends up here too.
    hint = " The secure connection was refused. Try the other security setting.";
  }
  // Each hint starts with its own space, so without one the result simply ends at the full stop.
  return error + "." + hint;
}

}  // namespace mail
