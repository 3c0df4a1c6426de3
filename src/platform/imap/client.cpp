// The IMAP client: non-blocking socket with poll, OpenSSL on top, responses parsed as they stream in.
#include "platform/imap/client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "util/unicode.hpp"

namespace imap {

namespace {

using Clock = std::chrono::steady_clock;
using K = Error::Kind;

// Talks to a mail server over IMAP, in clear text, with TLS from the start or after STARTTLS.
// Session::open connects, secures the link and reads the greeting; the other methods build a
// command and pass it to Impl::run. There, line and literal take bytes from one buffer, response
// joins them into a Raw, and a Cursor splits that into Items for the method's callback. Commands
// must run one after another, because the buffer, tag counter and deadline belong to the whole
// session. Failures surface as Error, whose kind separates refused commands, broken connections,
// failed openings and unsafe input.
std::mutex g_mu;
Timeouts g_timeouts;

// Returns a copy taken under the lock. A session copies it once when created, so a later change
// does not affect sessions already open.
Timeouts timeouts() {
  std::lock_guard<std::mutex> g(g_mu);
  return g_timeouts;
}

// Drains the thread's OpenSSL error queue into one text, which also keeps old errors from being
// blamed on the next call.
std::string ssl_errors() {
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out.empty() ? "the secure connection failed" : out;
}

// Takes bare addresses only: "::1" counts, "[::1]" does not and would be treated as a name.
bool is_ip_literal(const std::string& h) {
  in6_addr a6{};
  in_addr a4{};
  return inet_pton(AF_INET, h.c_str(), &a4) == 1 || inet_pton(AF_INET6, h.c_str(), &a6) == 1;
}

// Changes ASCII letters only, whatever the locale, which suits IMAP keywords.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Ten digits at most, so the 64-bit sum cannot overflow: 4294967295 is accepted and 4294967296
// refused. On failure `out` is left untouched.
bool parse_u32(const std::string& s, uint32_t& out) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 0xffffffffull) return false;
  out = uint32_t(v);
  return true;
}

}  // namespace

void set_timeouts_for_testing(const Timeouts& t) {
  std::lock_guard<std::mutex> g(g_mu);
  g_timeouts = t;
}

std::string extra_ca_file() {
  const char* f = std::getenv("KELVRA_MAIL_CA");
  return f && *f ? std::string(f) : std::string();
}

// Returns false when the file can't be opened or holds no certificate; in both cases the context
// keeps what it already trusted.
bool trust_pem_file(void* ssl_ctx, const std::string& file) {
  BIO* bio = BIO_new_file(file.c_str(), "r");
  if (!bio) {
    ERR_clear_error();
    return false;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // a duplicate is harmless
    X509_free(cert);
    ++added;
  }
  BIO_free(bio);
  ERR_clear_error();  // the loop ends on a "no start line" error
  return added > 0;
}

// Turns a value into a command argument: quoted when it is plain ASCII, a literal when it has
// 8-bit bytes, which a quoted string may not carry. CR, LF and NUL are refused because a line
// break would end the command and start another.
Arg astring(const std::string& value, const std::string& refusal) {
  bool eight_bit = false;
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == 0) throw Error(K::Unsafe, refusal);
    if (c >= 0x80) eight_bit = true;
  }
  if (eight_bit) return {value, true};
  std::string q = "\"";
  for (char c : value) {
    // Backslash and quote are the two characters that need escaping: a"b becomes "a\"b".
    if (c == '\\' || c == '"') q += '\\';
    q += c;
  }
  q += '"';
  return {q, false};
}

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

int b64_value(char c) {
  const char* p = std::strchr(kB64, c);
  // strchr also finds the terminating NUL, so a zero character has to be ruled out separately.
  return c && p ? int(p - kB64) : -1;
}

// Whether printable ASCII reads as modified UTF-7: every "&" opens "-" or a base64 run of whole UTF-16 units.
bool reads_as_mutf7(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') continue;
    size_t j = i + 1;
    while (j < s.size() && b64_value(s[j]) >= 0) ++j;
    if (j >= s.size() || s[j] != '-') return false;
    // Each character carries 6 bits and the run must hold whole 16-bit units with fewer than 6
    // bits of padding. "&AOk-" has 18 bits, one unit and 2 over, and passes; two characters give
    // 12 bits and four leave 8 over, so both fail. "&-" is the escaped ampersand and skips the
    // test.
    const size_t bits = (j - i - 1) * 6;
    if (j > i + 1 && (bits < 16 || bits % 16 >= 6)) return false;
    i = j;
  }
  return true;
}

}  // namespace

// Encodes a folder name in IMAP's modified UTF-7. "A&B" becomes "A&-B", but a name that already
// reads as encoded is returned unchanged, so names from Session::list can be passed back as they
// are.
std::string mailbox_name(const std::string& name) {
  const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
  if (ascii && reads_as_mutf7(name)) return name;  // plain, or already as the server lists it
  std::string out;
  std::u16string run;
  auto flush = [&] {
    if (run.empty()) return;
    out += '&';
    uint32_t acc = 0;
    int bits = 0;
    for (char16_t u : run) {
      // Fewer than 6 unsent bits remain when a new unit comes in, so at most 21 bits matter and
      // older ones may fall off the top.
      acc = (acc << 16) | u;
      bits += 16;
      while (bits >= 6) {
        bits -= 6;
        out += kB64[(acc >> bits) & 0x3f];
      }
    }
    // Pads the last group with zero bits. "ü" is 0x00FC: the groups are 0, 15 and, after two zeros
    // are added, 48, which gives "&APw-".
    if (bits > 0) out += kB64[(acc << (6 - bits)) & 0x3f];
    out += '-';
    run.clear();
  };
  for (char32_t c : kelvra::code_points(name)) {
    if (c >= 0x20 && c <= 0x7e) {
      // A printable character ends the run, so what was collected has to be written out before it.
      flush();
      out += c == '&' ? std::string("&-") : std::string(1, char(c));
    } else if (c >= 0x10000) {
      // Characters beyond 16 bits are split into a surrogate pair: U+1F600 leaves 0xF600, giving
      // 0xD83D and 0xDE00.
      run += char16_t(0xD800 + ((c - 0x10000) >> 10));
      run += char16_t(0xDC00 + ((c - 0x10000) & 0x3ff));
    } else {
      run += char16_t(c);
    }
  }
  // Writes out a run that reaches the end of the name.
  flush();
  return out;
}

// ---- the connection ---------------------------------------------------------

struct Session::Impl {
  int fd = -1;
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  std::string host;
  Timeouts t = timeouts();
  Clock::time_point deadline = Clock::time_point::max();  // of the running command
  std::string buf;                                        // bytes read and not yet taken
  // Where the untaken bytes begin in buf. It never passes buf.size(), and fill() may move it.
  size_t pos = 0;
  unsigned tag = 0;

  // Freeing the SSL object does not close a descriptor set with SSL_set_fd, so the socket is
  // closed here, once, after the TLS state is gone.
  ~Impl() {
    if (ssl) SSL_free(ssl);
    if (ctx) SSL_CTX_free(ctx);
    if (fd >= 0) ::close(fd);
  }

  // The shorter of the idle wait and the time left to the deadline: with 30000 ms idle and 5000 ms
  // left, 5000. 0 means the deadline has passed.
  int wait_ms() const {
    auto now = Clock::now();
    if (deadline == Clock::time_point::max()) return t.idle_ms;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    if (left <= 0) return 0;
    return int(std::min<long long>(left, t.idle_ms));
  }

  // `what` names the wait: "answering", "taking the data", "starting the secure connection".
  void wait_for(short events, const char* what) {
    for (;;) {
      int ms = wait_ms();
      if (ms <= 0) throw Error(K::Broken, std::string("the server took too long ") + what);
      pollfd p{fd, events, 0};
      int r = ::poll(&p, 1, ms);
      // Also returns when the peer has hung up or the socket has an error; the read or write that
      // follows reports it.
      if (r > 0) return;
      if (r == 0) {
        // Silent for a whole idle wait is a server that stopped; cut short by the deadline, one that drips.
        if (ms < t.idle_ms) throw Error(K::Broken, std::string("the server took too long ") + what);
        throw Error(K::Broken, std::string("the server stopped ") + what);
      }
      // After an interrupting signal the loop computes the wait anew, so signals cannot stretch
      // the deadline.
      if (errno != EINTR) throw Error(K::Broken, std::strerror(errno));
    }
  }

  // Some bytes into `out`; 0 when the peer closed.
  size_t read_some(char* out, size_t n) {
    for (;;) {
      if (ssl) {
        // OpenSSL takes an int length, hence the cap. A read may ask to wait for writing, because
        // TLS can have messages of its own to send first.
        int r = SSL_read(ssl, out, int(std::min<size_t>(n, 1 << 20)));
        if (r > 0) return size_t(r);
        int e = SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ) wait_for(POLLIN, "answering");
        else if (e == SSL_ERROR_WANT_WRITE) wait_for(POLLOUT, "answering");
        else if (e == SSL_ERROR_ZERO_RETURN) return 0;
        else if (e == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return 0;
        else throw Error(K::Broken, ssl_errors());
      } else {
        ssize_t r = ::recv(fd, out, n, 0);
        if (r > 0) return size_t(r);
        if (r == 0) return 0;
        if (errno == EAGAIN || errno == EWOULDBLOCK) wait_for(POLLIN, "answering");
        else if (errno != EINTR) throw Error(K::Broken, std::strerror(errno));
      }
    }
  }

  void write_all(const std::string& data) {
    size_t off = 0;
    while (off < data.size()) {
      // After a "want" result OpenSSL expects the same write again. `off` has not moved, so the
      // next round offers the same bytes and length.
      size_t n = std::min<size_t>(data.size() - off, 1 << 20);
      if (ssl) {
        int r = SSL_write(ssl, data.data() + off, int(n));
        if (r > 0) {
          off += size_t(r);
          continue;
        }
        int e = SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ) wait_for(POLLIN, "taking the data");
        else if (e == SSL_ERROR_WANT_WRITE) wait_for(POLLOUT, "taking the data");
        else throw Error(K::Broken, ssl_errors());
      } else {
        // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the
        // whole process.
        ssize_t r = ::send(fd, data.data() + off, n, MSG_NOSIGNAL);
        if (r > 0) off += size_t(r);
        else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) wait_for(POLLOUT, "taking the data");
        else if (r < 0 && errno != EINTR) throw Error(K::Broken, std::strerror(errno));
      }
    }
  }

  // Reads more bytes into buf, or returns false when the peer closed. Taken bytes are removed only
  // when all are used or more than 1 MiB has piled up, which avoids shifting the buffer for every
  // line. As pos can change here, callers must not keep absolute positions across a call.
  bool fill() {
    if (pos > 0 && pos == buf.size()) {
      buf.clear();
      pos = 0;
    } else if (pos > (1 << 20)) {
      buf.erase(0, pos);
      pos = 0;
    }
    char chunk[65536];
    size_t n = read_some(chunk, sizeof chunk);
    if (n == 0) return false;
    buf.append(chunk, n);
    return true;
  }

  [[noreturn]] void closed() { throw Error(K::Broken, "the server closed the connection"); }

  // One line without its CR LF; a line past kMaxLine ends the session.
  std::string line(size_t already = 0) {
    size_t scanned = 0;  // bytes after pos already searched; fill() may move pos
    for (;;) {
      size_t nl = buf.find('\n', pos + scanned);
      if (nl != std::string::npos) {
        std::string l = buf.substr(pos, nl - pos);
        pos = nl + 1;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        // `already` is the text collected earlier in the same response, so the limit covers all
        // its lines together, not its literals.
        if (already + l.size() > kMaxLine) throw Error(K::Broken, "the server sent a line longer than 16 MiB");
        return l;
      }
      scanned = buf.size() - pos;
      // Checked before the line end is seen, otherwise a line that never ends would fill memory.
      if (already + (buf.size() - pos) > kMaxLine) throw Error(K::Broken, "the server sent a line longer than 16 MiB");
      if (!fill()) closed();
    }
  }

  // A literal's bytes as they arrive: kept up to kMaxMessage, the rest read and dropped.
  Item literal(uint64_t n) {
    Item it;
    it.type = Item::Type::String;
    while (n > 0) {
      // Reads only when the buffer is used up, since the start of a literal often arrives with the
      // line that announced it.
      if (pos == buf.size() && !fill()) closed();
      size_t take = size_t(std::min<uint64_t>(n, buf.size() - pos));
      if (!it.dropped && it.text.size() + take <= kMaxMessage) {
        it.text.append(buf, pos, take);
      } else if (!it.dropped) {
        it.dropped = true;
        // Swapping gives the memory back at once, which clear() need not do. The remaining bytes
        // are still consumed below, or the next line would be read from the middle of the message.
        std::string().swap(it.text);
      }
      pos += take;
      n -= take;
    }
    return it;
  }

  // ---- parsing one response ----------------------------------------------

  // The text of a response with its literals: segment i's text is followed by literal i when there is one.
  struct Raw {
    // There is always one more text than literals, so text[0] exists and a literal is followed by
    // another segment.
    std::vector<std::string> text;
    std::vector<Item> lits;
  };

  // Recognises a line that ends by announcing a literal: "* 1 FETCH (RFC822 {310}" gives n = 310
  // and the position of the brace. The form "{310+}" is read the same way.
  static bool literal_marker(const std::string& l, uint64_t& n, size_t& at) {
    if (l.empty() || l.back() != '}') return false;
    size_t open = l.rfind('{');
    if (open == std::string::npos) return false;
    std::string digits = l.substr(open + 1, l.size() - open - 2);
    if (!digits.empty() && digits.back() == '+') digits.pop_back();
    // Nineteen digits always fit in 64 bits, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 19) return false;
    uint64_t v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + uint64_t(c - '0');
    }
    n = v;
    at = open;
    return true;
  }

  // Reads one whole response. "* 1 FETCH (RFC822 {5}", the bytes "hello" and then ")" become the
  // texts "* 1 FETCH (RFC822 " and ")" with the literal "hello" between them.
  Raw response() {
    Raw r;
    size_t total = 0;
    for (;;) {
      std::string l = line(total);
      total += l.size();
      uint64_t n = 0;
      size_t at = 0;
      if (literal_marker(l, n, at)) {
        l.resize(at);
        r.text.push_back(std::move(l));
        r.lits.push_back(literal(n));
        continue;
      }
      r.text.push_back(std::move(l));
      return r;
    }
  }

  // Items of a response, from `seg`/`off` on.
  struct Cursor {
    // Literals are moved out as they are passed, so a response with literals can be walked only
    // once.
    Raw& raw;
    size_t seg = 0, off = 0;
    // Next item, or nullopt at ")" (consumed) or at the end.
    std::optional<Item> next(int depth = 0) {
      const std::string& t = raw.text[seg];
      while (off < t.size() && t[off] == ' ') ++off;
      // At the end of a segment the literal that follows is the next item; without one, the
      // response is finished.
      if (off >= t.size()) {
        if (seg < raw.lits.size()) {
          Item it = std::move(raw.lits[seg]);
          ++seg;
          off = 0;
          return it;
        }
        return std::nullopt;
      }
      char c = t[off];
      if (c == ')') {
        ++off;
        return std::nullopt;
      }
      Item it;
      if (c == '(') {
        ++off;
        it.type = Item::Type::List;
        // Lists are read by recursion, so the depth limit keeps a hostile or broken answer from
        // using up the stack.
        if (depth > 64) throw Error(K::Broken, "the server nested its answer too deeply");
        while (auto sub = next(depth + 1)) it.list.push_back(std::move(*sub));
        return it;
      }
      if (c == '"') {
        ++off;
        it.type = Item::Type::String;
        while (off < t.size() && t[off] != '"') {
          if (t[off] == '\\' && off + 1 < t.size()) ++off;
          it.text += t[off++];
        }
        // Steps over the closing quote. If it is missing, off ends past the text, which the next
        // call takes as the end of the segment.
        ++off;
        return it;
      }
      size_t start = off;
      // Spaces and parentheses inside square brackets belong to the atom, so "[UIDVALIDITY 42]"
      // comes out as one item; select() relies on that.
      int bracket = 0;
      while (off < t.size()) {
        char d = t[off];
        if (d == '[') ++bracket;
        if (d == ']' && bracket > 0) --bracket;
        if (bracket == 0 && (d == ' ' || d == '(' || d == ')')) break;
        ++off;
      }
      it.text = t.substr(start, off - start);
      // Only the bare word becomes Nil; a quoted "NIL" was already returned as a string.
      it.type = upper(it.text) == "NIL" ? Item::Type::Nil : Item::Type::Atom;
      return it;
    }
  };

  // ---- commands -----------------------------------------------------------

  using Untagged = std::function<void(Raw&)>;

  // Sends the parts (a literal waits for the server's "+"), reads to the tagged answer; NO/BAD throw Refused.
  std::string run(const std::vector<Arg>& parts, const Untagged& on_untagged = {}) {
    char tagbuf[16];
    std::snprintf(tagbuf, sizeof tagbuf, "A%03u", ++tag);
    const std::string tg = tagbuf;
    // One deadline covers the whole command, literals and answers included, while wait_for also
    // limits each silence.
    deadline = Clock::now() + std::chrono::milliseconds(t.command_ms);
    struct Reset {
      Impl* i;
      // Runs on every way out, exceptions included, so an old deadline cannot fail the next
      // command.
      ~Reset() { i->deadline = Clock::time_point::max(); }
    } reset{this};
    std::string out = tg;
    for (size_t i = 0; i < parts.size(); ++i) {
      out += ' ';
      // Such parts go out exactly as given; values from outside have to pass through astring
      // first.
      if (!parts[i].literal) {
        out += parts[i].text;
        continue;
      }
      // Announces the length in bytes and stops. The literal's bytes may follow only after the
      // server's "+".
      out += "{" + std::to_string(parts[i].text.size()) + "}\r\n";
      write_all(out);
      out.clear();
      for (;;) {  // the server's go-ahead, or its refusal
        Raw r = response();
        const std::string& first = r.text[0];
        if (first.rfind("+", 0) == 0) break;
        // A server may refuse at this point, for example because of the size; tagged() then throws
        // and the literal is never sent.
        if (first.rfind(tg + " ", 0) == 0) return tagged(first, tg);
        if (on_untagged) on_untagged(r);
      }
      out = parts[i].text;
    }
    out += "\r\n";
    write_all(out);
    for (;;) {
      Raw r = response();
      const std::string& first = r.text[0];
      if (first.rfind(tg + " ", 0) == 0) return tagged(first, tg);
      // Reading goes on because the BYE that answers LOGOUT comes before the tagged OK. If the
      // server hangs up instead, response() throws.
      if (first.rfind("* BYE", 0) == 0 || first.rfind("* bye", 0) == 0) {
        bye = first.size() > 6 ? first.substr(6) : "";
        continue;
      }
      if (first.rfind("+", 0) == 0) continue;
      if (on_untagged) on_untagged(r);
    }
  }
  std::string bye;

  // Splits the tagged answer. "A001 NO Bad login." throws with "the server said: Bad login", and
  // "A001 OK done." returns "done". Any word other than OK counts as a refusal.
  static std::string tagged(const std::string& l, const std::string& tg) {
    std::string rest = l.substr(tg.size() + 1);
    std::string word = upper(rest.substr(0, rest.find(' ')));
    std::string text = rest.find(' ') == std::string::npos ? "" : rest.substr(rest.find(' ') + 1);
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    if (word == "OK") return text;
    throw Error(K::Refused, text.empty() ? "the server refused (" + word + ")" : "the server said: " + text);
  }

  // ---- opening -------------------------------------------------------------

  void connect_tcp(const Options& o) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_family = AF_UNSPEC;
    addrinfo* res = nullptr;
    const std::string port = std::to_string(o.port);
    int g = ::getaddrinfo(o.host.c_str(), port.c_str(), &hints, &res);
    if (g != 0) throw Error(K::Connect, std::string("the server name couldn't be looked up (") + gai_strerror(g) + ")");
    std::string last = "no address to connect to";
    for (addrinfo* a = res; a; a = a->ai_next) {
      // Non-blocking from the start, so that connecting can be timed and later reads and writes
      // can wait through poll.
      int s = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (s < 0) {
        last = std::strerror(errno);
        continue;
      }
      int r = ::connect(s, a->ai_addr, a->ai_addrlen);
      if (r < 0 && errno == EINPROGRESS) {
        pollfd p{s, POLLOUT, 0};
        int pr;
        // The limit applies to each address in turn, so a name with several dead addresses can
        // take several times connect_ms.
        do pr = ::poll(&p, 1, t.connect_ms);
        while (pr < 0 && errno == EINTR);
        if (pr == 0) {
          last = "the connection timed out";
          ::close(s);
          continue;
        }
        // Writable only means the attempt is over; the socket's error option tells whether it
        // worked. errno is set from it for the message below.
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len);
        r = err == 0 ? 0 : -1;
        errno = err;
      }
      if (r != 0) {
        last = std::strerror(errno);
        ::close(s);
        continue;
      }
      char ip[INET6_ADDRSTRLEN] = "";
      if (a->ai_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, ip, sizeof ip);
      else inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, ip, sizeof ip);
      // The check sees the address actually connected to, not the name. A refusal ends the attempt
      // for good, without trying the remaining addresses.
      if (o.check_peer) {
        if (auto why = o.check_peer(ip)) {
          ::close(s);
          ::freeaddrinfo(res);
          throw Error(K::Unsafe, *why);
        }
      }
      // From here the destructor owns the socket; the failure paths above close it themselves.
      fd = s;
      ::freeaddrinfo(res);
      return;
    }
    ::freeaddrinfo(res);
    throw Error(K::Connect, last);
  }

  void handshake() {
    ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) throw Error(K::Connect, ssl_errors());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // With peer verification on and no callback, a certificate that does not verify ends the
    // handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(ctx);
    // A file that can't be read adds nothing, and the system's certificates stay in force.
    if (std::string ca = extra_ca_file(); !ca.empty()) trust_pem_file(ctx, ca);
    ssl = SSL_new(ctx);
    if (!ssl) throw Error(K::Connect, ssl_errors());
    // An address is matched against the certificate's IP entries. A name is also sent to the
    // server in the handshake, which TLS does not allow for addresses.
    if (is_ip_literal(host)) {
      X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
    } else {
      SSL_set_tlsext_host_name(ssl, host.c_str());
      SSL_set1_host(ssl, host.c_str());
    }
    SSL_set_fd(ssl, fd);
    // Here the idle wait is the limit for the whole handshake, not for one silence.
    deadline = Clock::now() + std::chrono::milliseconds(t.idle_ms);
    for (;;) {
      int r = SSL_connect(ssl);
      if (r == 1) break;
      int e = SSL_get_error(ssl, r);
      try {
        if (e == SSL_ERROR_WANT_READ) wait_for(POLLIN, "starting the secure connection");
        else if (e == SSL_ERROR_WANT_WRITE) wait_for(POLLOUT, "starting the secure connection");
        else {
          // The verification result says why a certificate was refused, which the general OpenSSL
          // error does not spell out.
          long v = SSL_get_verify_result(ssl);
          std::string why = v != X509_V_OK ? std::string("the server's certificate isn't trusted (") +
                                                 X509_verify_cert_error_string(v) + ")"
                                           : "the secure connection failed (" + ssl_errors() + ")";
          ERR_clear_error();
          throw Error(K::Connect, why);
        }
      } catch (const Error& err) {
        deadline = Clock::time_point::max();
        // Time-outs from wait_for arrive as Broken; during the opening they are reported as a
        // failure to connect.
        throw Error(K::Connect, err.what());
      }
    }
    deadline = Clock::time_point::max();
  }

  // A greeting that drips a byte at a time would reset the idle wait for ever: the whole line gets twice that wait.
  void greeting() {
    // Widened to 64 bits before the multiplication, so a large idle wait cannot overflow an int.
    deadline = Clock::now() + std::chrono::milliseconds(2 * int64_t(t.idle_ms));
    struct Reset {
      Impl* i;
      ~Reset() { i->deadline = Clock::time_point::max(); }
    } reset{this};
    Raw r = response();
    const std::string g = upper(r.text[0].substr(0, 6));
    if (g.rfind("* OK", 0) == 0 || g.rfind("* PREAU", 0) == 0) return;
    if (g.rfind("* BYE", 0) == 0)
      throw Error(K::Connect, "the server turned the connection away: " + r.text[0].substr(5));
    throw Error(K::Connect, "the server's greeting isn't IMAP");
  }
};

Session::Session(std::unique_ptr<Impl> i) : impl_(std::move(i)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
Session::~Session() = default;

std::unique_ptr<Session> Session::open(const Options& o) {
  auto i = std::make_unique<Impl>();
  i->host = o.host;
  i->connect_tcp(o);
  try {
    // With direct TLS the handshake comes before the greeting. With STARTTLS the greeting and two
    // commands go first in clear text, and no second greeting follows the handshake.
    if (o.security == Security::Tls) i->handshake();
    i->greeting();
    if (o.security == Security::StartTls) {
      bool offered = false;
      i->run({{"CAPABILITY", false}}, [&](Impl::Raw& r) {
        Impl::Cursor c{r};
        c.next();  // "*"
        auto word = c.next();
        if (!word || upper(word->text) != "CAPABILITY") return;
        while (auto cap = c.next())
          if (upper(cap->text) == "STARTTLS") offered = true;
      });
      // Stops rather than carrying on unencrypted, so that no login can follow in clear text.
      if (!offered) throw Error(K::Connect, "the server doesn't offer STARTTLS, so nothing was sent");
      i->run({{"STARTTLS", false}});
      // Whatever came before the handshake could have been put there by anyone on the way.
      i->buf.clear();
      i->pos = 0;
      i->handshake();
    }
  } catch (const Error& e) {
    // Unsafe, as thrown by the peer check, keeps its kind for the caller; other errors during
    // opening become Connect. The Impl is destroyed on the way out, which closes the socket.
    if (e.kind == K::Unsafe) throw;
    throw Error(K::Connect, e.what());
  }
  return std::unique_ptr<Session>(new Session(std::move(i)));
}

void Session::login(const std::string& user, const std::string& password) {
  const char* no = "The user name or password holds a line break, which a mail server can't take.";
  // The arguments are built before run() starts, so a refused name or password means that no part
  // of the command was sent.
  impl_->run({{"LOGIN", false}, astring(user, no), astring(password, no)});
}

namespace {

// Control characters are refused before the name is encoded, where they would otherwise pass unseen.
Arg mailbox_arg(const std::string& mailbox) {
  const std::string no = "“" + mailbox + "” can't be a folder name: it holds a line break or a control character.";
  astring(mailbox, no);
  for (unsigned char c : mailbox)
    if (c < 0x20 || c == 0x7f) throw Error(K::Unsafe, no);
  // The control character check has to come first: mailbox_name would encode such characters as
  // harmless base64 text, and astring could no longer notice them.
  return astring(mailbox_name(mailbox), no);
}

}  // namespace

// Collects two facts from the untagged answers: "* 172 EXISTS" sets exists to 172, and "* OK
// [UIDVALIDITY 42] ..." sets uidvalidity to 42. What the server leaves out, or sends as an
// unusable number, keeps its initial value.
Session::Selected Session::select(const std::string& mailbox) {
  Selected s;
  auto name = mailbox_arg(mailbox);
  impl_->run({{"SELECT", false}, name}, [&](Impl::Raw& r) {
    Impl::Cursor c{r};
    c.next();  // "*"
    auto a = c.next();
    auto b = c.next();
    if (!a || !b) return;
    uint32_t n = 0;
    if (upper(b->text) == "EXISTS" && parse_u32(a->text, n)) s.exists = n;
    const std::string code = upper(b->text);
    if (upper(a->text) == "OK" && code.rfind("[UIDVALIDITY ", 0) == 0 && code.back() == ']') {
      // The prefix is 13 characters and the closing bracket one more, so size - 14 leaves exactly
      // the digits.
      if (parse_u32(code.substr(13, code.size() - 14), n)) s.uidvalidity = n;
    }
  });
  return s;
}

// Returns folder names as the server writes them, still encoded, which is the form mailbox_name
// lets through unchanged.
std::vector<std::string> Session::list() {
  std::vector<std::string> names;
  impl_->run({{"LIST \"\" \"*\"", false}}, [&](Impl::Raw& r) {
    Impl::Cursor c{r};
    c.next();
    auto w = c.next();
    if (!w || upper(w->text) != "LIST") return;
    c.next();  // attributes
    c.next();  // delimiter
    if (auto name = c.next(); name && name->type != Item::Type::List) names.push_back(name->text);
  });
  return names;
}

// The flags are sent as written, so the caller supplies the parentheses. The message travels as a
// literal and may hold any bytes.
void Session::append(const std::string& mailbox, const std::string& flags, const std::string& message) {
  auto name = mailbox_arg(mailbox);
  impl_->run({{"APPEND", false}, name, {flags, false}, {message, true}});
}

// Sends the caller's complete command and hands over each FETCH answer as it arrives, so messages
// need not be held together in memory. `each` runs in the middle of the command and must not start
// another one on this session, which would swallow the answers still to come.
void Session::fetch(const std::string& command, const std::function<void(Fetched&&)>& each) {
  impl_->run({{command, false}}, [&](Impl::Raw& r) {
    Impl::Cursor c{r};
    c.next();
    auto seq = c.next();
    auto w = c.next();
    if (!seq || !w || upper(w->text) != "FETCH") return;
    auto attrs = c.next();
    if (!attrs || attrs->type != Item::Type::List) return;
    Fetched f;
    parse_u32(seq->text, f.seq);
    std::optional<Item> text;
    // The list alternates names and values; a name left over at the end without a value is
    // ignored.
    for (size_t i = 0; i + 1 < attrs->list.size(); i += 2) {
      const std::string key = upper(attrs->list[i].text);
      Item& v = attrs->list[i + 1];
      uint32_t n = 0;
      if (key == "UID" && parse_u32(v.text, n)) f.uid = n;
      else if (key == "RFC822" && v.type == Item::Type::String) f.rfc822 = std::move(v);
      else if (key == "RFC822.TEXT" && v.type == Item::Type::String) text = std::move(v);
    }
    // The text part stands in only when no full message came. If neither did, rfc822 stays unset
    // and the answer is still passed on, so the caller has to check.
    if (!f.rfc822 && text) f.rfc822 = std::move(text);
    each(std::move(f));
  });
}

// The criteria go out unescaped and must be valid IMAP. Numbers from several SEARCH lines are
// gathered in order, and no match gives an empty list.
std::vector<uint32_t> Session::uid_search(const std::string& criteria) {
  std::vector<uint32_t> uids;
  impl_->run({{"UID SEARCH " + criteria, false}}, [&](Impl::Raw& r) {
    Impl::Cursor c{r};
    c.next();
    auto w = c.next();
    if (!w || upper(w->text) != "SEARCH") return;
    while (auto n = c.next()) {
      uint32_t v = 0;
      if (parse_u32(n->text, v)) uids.push_back(v);
    }
  });
  return uids;
}

// A server may hang up before answering, so errors are ignored here; the socket itself is closed
// when the session is destroyed.
void Session::logout() {
  try {
    impl_->run({{"LOGOUT", false}});
  } catch (const Error&) {
  }
}

}  // namespace imap
