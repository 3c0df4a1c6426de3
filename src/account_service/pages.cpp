// The HTML of the terms, privacy, password-reset, sign-up and notice pages, and their content policy.
#include "account_service/pages.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <initializer_list>
#include <string_view>

namespace account_service::pages {

namespace {

// Browsers compare the hash in the policy with the exact text between the style tags. page()
// inserts this string with nothing around it and style_hash() hashes the same bytes, so an edit
// here carries through by itself, while a style attribute or a second style element in a page
// would be blocked.
constexpr std::string_view kStyle =
    "body{font:16px/1.5 system-ui,sans-serif;max-width:34em;margin:3em auto;padding:0 1em;color:#1d2330}"
    "h1{font-size:1.4em}label{display:block;margin:.8em 0 .2em}"
    "input{font:inherit;width:100%;box-sizing:border-box;padding:.4em}"
    "button{font:inherit;margin-top:1.2em;padding:.5em 1.4em}"
    ".err{color:#a4262c}code{background:#eef0f4;padding:0 .2em}";

constexpr std::string_view kWhat =
    "<p>This account service is run by a person or a team of their own, on their own computer: "
    "it is not run by the makers of Kelvra. It keeps the accounts that the Kelvra programs pointed at it "
    "sign in with, and the feedback their users write.</p>";

// The views may point into temporaries such as the result of escape(): those live until the end of
// the full expression, and by then the text is copied into out.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out.append(p);
  return out;
}

// The policy wants the base64 of the raw digest, not of its hex form. 32 bytes become 44
// characters, and EVP_EncodeBlock adds a zero byte, so 45 of the 64 are used.
std::string style_hash() {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(kStyle.data()), kStyle.size(), d);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, d, sizeof d);
  return reinterpret_cast<char*>(b64);
}

// Title and body go in as markup, unescaped: a caller passes text from a request through escape()
// first.
std::string page(std::string_view title, const std::string& body) {
  return cat(
      {"<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>",
          title, " — Kelvra account service</title><style>", kStyle, "</style></head><body>", body,
          "</body></html>\n"});
}

}  // namespace

// Built at the first call and then shared; the language makes that first call safe among several
// worker threads. Everything is forbidden except the one style sheet and forms that post back to
// this service, so a page that gains a script or an image needs a change here.
const std::string& policy() {
  static const std::string p = cat({"default-src 'none'; style-src 'sha256-", style_hash(),
      "'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'"});
  return p;
}

// Fit for element text and for quoted attribute values. It is a single pass over the input, so the
// ampersands it writes are not escaped again, and the bytes of UTF-8 characters beyond ASCII pass
// through unchanged.
std::string escape(const std::string& t) {
  std::string out;
  out.reserve(t.size());
  for (char c : t) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string terms() {
  return page("Terms", cat({"<h1>Terms</h1>", kWhat,
                           "<p>There are no terms beyond what the person running it tells you. "
                           "Your workspaces stay on your own computer: the service never sees them.</p>"}));
}

// Fixed text, not drawn from the state: when an account starts to store something else, this page
// has to be changed by hand.
std::string privacy() {
  return page("Privacy", cat({"<h1>Privacy</h1>", kWhat,
                             "<p>For each account it keeps the e-mail address, a one-way hash of the password "
                             "(Argon2id), one-way hashes of the sessions signed in, a random secret that lets the "
                             "same account's computers pair on a local network, and the feedback conversation "
                             "with the version of Kelvra each message was sent from.</p>"
                             "<p>It sends no mail and passes nothing on to anyone.</p>"}));
}

// The command shown is the passwd command in main.cpp and has to keep its spelling.
std::string forgot() {
  return page("Forgotten password",
      cat({"<h1>Forgotten password</h1>", kWhat,
          "<p>This service sends no mail, so it cannot send a reset link. Ask the person who runs it "
          "to set a new password; on the computer where it runs they type</p>"
          "<p><code>kelvra-account-service passwd you@example.com</code></p>"
          "<p>with your address, and type the new password twice. If the service runs on your own "
          "computer, that person is you.</p>"}));
}

// Serves both the first visit, with two empty strings, and a refused post, which shows the reason
// and puts the typed address back. The passwords are not put back. The field names are those
// Server::signup_form reads, and the length limits in the markup bind only the browser, so sign_up
// checks the password again.
std::string signup_form(const std::string& error, const std::string& email) {
  std::string err = error.empty() ? "" : cat({"<p class=\"err\" role=\"alert\">", escape(error), "</p>"});
  return page("Create your account",
      cat({"<h1>Create your account</h1>", err,
          "<form method=\"post\" action=\"/signup\">"
          "<label for=\"email\">E-mail</label>"
          "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"email\" maxlength=\"254\" "
          "required value=\"",
          escape(email),
          "\"><label for=\"password\">Password (at least 8 characters)</label>"
          "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"new-password\" "
          "minlength=\"8\" maxlength=\"1024\" required>"
          "<label for=\"password2\">The same password again</label>"
          "<input id=\"password2\" name=\"password2\" type=\"password\" autocomplete=\"new-password\" "
          "minlength=\"8\" maxlength=\"1024\" required>"
          "<button type=\"submit\">Create account</button></form>"}));
}

std::string signup_made() { return page("Account made", "<h1>Account made — go back to Kelvra and sign in.</h1>"); }

std::string no_browser_sign_in() {
  return page("Sign in", cat({"<h1>No browser sign-in here</h1>", kWhat,
                             "<p>It does not sign in through other companies' accounts. Go back to Kelvra and "
                             "sign in with your e-mail address and password.</p>"}));
}

// Takes plain text and escapes it here; a caller that escaped it too would show the entities to
// the reader.
std::string refused(const std::string& sentence) {
  return page("Refused", cat({"<h1>Refused</h1><p class=\"err\">", escape(sentence), "</p>"}));
}

std::string not_found() { return page("Not found", "<h1>There is no such page here.</h1>"); }

}  // namespace account_service::pages
