// A stand-in for the account service, for tests only: accounts, sessions, the
// browser sign-in claim and the feedback conversation, over HTTPS on 127.0.0.1
// with a certificate made for the run. Every request is checked against the
// exact body keys the client must send; a mismatch is answered 400 and counted.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/tls_server.hpp"
#include "util/json.hpp"

namespace fakes {

class AccountService {
 public:
  struct Seen {
    std::string path;
    kelvra::Json body;
  };
  struct Canned {
    int status;
    std::string body;  // sent as it is, so tests can answer empty or non-JSON text
  };

  AccountService();
  ~AccountService();

  void start();  // again after stop(): the same port
  void stop();
  std::string base() const { return server_.base(); }
  const std::string& cert_pem() const { return server_.cert_pem(); }

  // Accounts and their state.
  void add_account(const std::string& email, const std::string& password, bool active = true,
      std::optional<kelvra::Json> lan_secret = std::nullopt);
  void set_active(const std::string& email, kelvra::Json active);  // any JSON, to test lenient reading
  void revoke_sessions(const std::string& email);                  // later /validate answers 401
  // What /validate answers as `email` for this account (default: the account's
  // address; nullopt: the key is left out).
  void set_reported_email(const std::string& email, std::optional<kelvra::Json> reported);
  // The browser sign-in finished for this state value: the next claim gets a session.
  void complete_oauth(const std::string& state, const std::string& email);
  void complete_oauth_with_empty_token(const std::string& state);
  // A maker's reply in an account's conversation (counts as unread).
  void reply(const std::string& email, const std::string& text);
  void add_raw_message(const std::string& email, kelvra::Json message);

  // The next `times` requests to path get this answer instead.
  void canned(const std::string& path, Canned answer, int times = 1);

  // Observations.
  std::vector<Seen> seen();
  size_t count(const std::string& path);
  int protocol_errors();
  int verify_mails(const std::string& email);
  bool exists(const std::string& email);

 private:
  struct Account {
    std::string password;
    kelvra::Json active = true;
    std::optional<kelvra::Json> lan_secret;
    bool email_override = false;
    std::optional<kelvra::Json> reported;
    int verify_mails = 0;
    int read = 0;
    std::vector<kelvra::Json> messages;
  };
  void install();
  std::string issue_token(const std::string& email);  // caller holds m_
  Account* by_token(const kelvra::Json& body);        // caller holds m_

  testing_support::TlsServer server_;
  std::mutex m_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, std::string> sessions_;             // token -> e-mail
  std::map<std::string, std::vector<std::string>> claims_;  // state value -> e-mails in turn ("" : empty token)
  std::map<std::string, std::vector<Canned>> canned_;
  std::vector<Seen> seen_;
  int protocol_errors_ = 0;
  uint64_t next_ = 0;
  int64_t clock_ = 1700000000;
};

}  // namespace fakes
