// A small IMAP client over a socket and OpenSSL: TLS verified, STARTTLS without fallback, literals both
// ways, reads bounded in size and time. One session per operation; never shared between threads.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/error.hpp"

namespace imap {

enum class Security { Tls, StartTls, Plain };

struct Timeouts {
  int connect_ms = 10000;   // per address tried
  int idle_ms = 30000;      // without a byte moving either way
  int command_ms = 120000;  // from a command's first byte to its tagged answer
};
// Tests shorten them; a default-built value restores these.
void set_timeouts_for_testing(const Timeouts& t);

inline constexpr size_t kMaxMessage = size_t(64) << 20;  // a literal past this is read through and not kept
inline constexpr size_t kMaxLine = size_t(16) << 20;     // a line past this ends the session

// What went wrong. The message is a description a person can read; it never holds a password.
struct Error : std::runtime_error {
  enum class Kind {
    Connect,  // no connection, TLS refused, no STARTTLS, no greeting
    Refused,  // the server answered NO or BAD
    Broken,   // the server went silent, closed, or broke the protocol
    Unsafe,   // a value that cannot be sent (a line break in a name), or a refused peer
  };
  Error(Kind k, const std::string& m) : std::runtime_error(kelvra::whole_sentence(m)), kind(k) {}
  Kind kind;
  kelvra::ExpectedMark mark_;
};

struct Options {
  std::string host;
  uint16_t port = 993;
  Security security = Security::Tls;
  // Asked with the numeric address once connected, before any byte is read or sent:
  // a sentence refuses the peer (thrown as Kind::Unsafe).
  std::function<std::optional<std::string>(const std::string& address)> check_peer;
};

// One value of a response: an atom, a string (quoted or literal), a parenthesised list or NIL.
struct Item {
  enum class Type { Atom, String, List, Nil };
  Type type = Type::Atom;
  std::string text;
  bool dropped = false;  // a literal over kMaxMessage: read through, its bytes not kept
  std::vector<Item> list;
};

struct Fetched {
  uint32_t seq = 0;
  std::optional<uint32_t> uid;
  std::optional<Item> rfc822;  // RFC822, or RFC822.TEXT when only that came
};

class Session {
 public:
  // Connects, runs TLS or STARTTLS and reads the greeting. Throws Error (Kind::Connect and Unsafe).
  static std::unique_ptr<Session> open(const Options& o);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void login(const std::string& user, const std::string& password);
  struct Selected {
    uint32_t exists = 0;
    uint32_t uidvalidity = 0;  // 0: none reported
  };
  Selected select(const std::string& mailbox);
  // LIST "" "*": every name as the server wrote it, in its order.
  std::vector<std::string> list();
  void append(const std::string& mailbox, const std::string& flags, const std::string& message);
  // `command` is e.g. "FETCH 1:3 (UID RFC822 FLAGS)" or "UID FETCH 5:* (UID RFC822 FLAGS)"; each item as it arrives.
  void fetch(const std::string& command, const std::function<void(Fetched&&)>& each);
  std::vector<uint32_t> uid_search(const std::string& criteria);
  // Errors are swallowed: the work is done.
  void logout();

  struct Impl;

 private:
  explicit Session(std::unique_ptr<Impl> i);
  std::unique_ptr<Impl> impl_;
};

// The text as an IMAP string: quoted with \ and " escaped, or a literal marker for 8-bit text.
// Throws Error(Kind::Unsafe) for CR, LF or NUL, naming `what`.
struct Arg {
  std::string text;
  bool literal = false;
};
Arg astring(const std::string& value, const std::string& refusal);
// A folder name as IMAP carries it: modified UTF-7 ("Envoyés" is "Envoy&AOk-s"); a name that already reads so
// (as LIST gave it) goes unchanged.
std::string mailbox_name(const std::string& name);

// Adds the certificates of a PEM file to an OpenSSL context's store, keeping its own; false when none read.
bool trust_pem_file(void* ssl_ctx, const std::string& file);
// The extra CA file tests name in KELVRA_MAIL_CA; empty when unset.
std::string extra_ca_file();

}  // namespace imap
