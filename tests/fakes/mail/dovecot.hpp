// A real dovecot IMAP server on 127.0.0.1 for tests: its own configuration, passwd-file user, sdbox mail,
// TLS and plain listeners (or one with TLS switched off), started in the foreground and stopped with the test.
#pragma once
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "fakes/mail/child.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_cert.hpp"

namespace fake_mail {

// Writes a throwaway dovecot set-up into a temporary directory, runs the server as a child process
// and stops it from the destructor. start() works in order: certificate, password file, mail home,
// two free ports, configuration, then fork and exec, after which it polls the plain port until a
// connection succeeds. The pid ties start() to the destructor: it is -1 when there is no child to
// stop.
inline int free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // The zeroed address asked bind for port 0, so the kernel chose the port and getsockname tells
  // which.
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

inline bool port_open(int port) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(s);
  return ok;
}

struct Dovecot {
  testing_support::TempDir dir{"kelvra-dovecot"};
  int tls_port = 0, plain_port = 0;
  pid_t pid = -1;
  // The spaces at both ends are part of the password and go into the passwd file as they stand.
  std::string user = "ann@example.test", password = " pass word ";
  std::string ca_file;

  // False (and nothing running) when dovecot is missing or we are not root.
  bool start(bool ssl = true) {
    // Mail runs as uid 65534, and switching to it takes root.
    if (::geteuid() != 0 || ::access("/usr/sbin/dovecot", X_OK) != 0) return false;
    // Uid 65534 has to pass through this directory to reach home, so others need search
    // permission.
    std::filesystem::permissions(dir.path, std::filesystem::perms(0755));
    auto cert = testing_support::make_self_signed();
    std::ofstream(dir / "cert.pem") << cert.cert_pem;
    std::ofstream(dir / "key.pem") << cert.key_pem;
    ca_file = (dir / "cert.pem").string();
    {
      // The block closes the file, so its lines are on disk before dovecot reads them.
      std::ofstream pw(dir / "passwd");
      pw << user << ":{PLAIN}" << password << "\n";
      // Spare accounts, so a test can have an INBOX of its own.
      for (int i = 1; i <= 40; ++i) pw << "box" << i << "@example.test:{PLAIN}" << password << "\n";
    }
    std::filesystem::create_directories(dir / "home");
    std::filesystem::permissions(dir / "home", std::filesystem::perms::all);
    tls_port = free_port();
    plain_port = free_port();
    const std::string d = dir.path.string();
    std::ofstream c(dir / "dovecot.conf");
    c << "base_dir = " << d << "/run\n"
      << "state_dir = " << d << "/state\n"
      << "log_path = " << d << "/dovecot.log\n"
      << "protocols = imap\nlisten = 127.0.0.1\n"
      << "ssl = " << (ssl ? "yes" : "no") << "\n";
    // The "<" makes dovecot read the value from the named file.
    if (ssl) c << "ssl_cert = <" << d << "/cert.pem\nssl_key = <" << d << "/key.pem\n";
    c << "disable_plaintext_auth = no\nauth_mechanisms = plain login\n"
      << "passdb {\n  driver = passwd-file\n  args = " << d << "/passwd\n}\n"
      << "userdb {\n  driver = static\n  args = uid=65534 gid=65534 home=" << d << "/home/%u\n}\n"
      << "mail_location = sdbox:~/mail\n"
      << "namespace inbox {\n  inbox = yes\n  separator = /\n"
      << "  mailbox Sent {\n    auto = create\n    special_use = \\Sent\n  }\n"
      << "  mailbox Drafts {\n    auto = create\n  }\n}\n"
      << "service imap-login {\n"
      << "  inet_listener imap {\n    address = 127.0.0.1\n    port = " << plain_port << "\n  }\n"
      << "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " << (ssl ? tls_port : 0) << "\n"
      << (ssl ? "    ssl = yes\n" : "") << "  }\n}\n";
    c.close();
    pid = ::fork();
    // execl returns only on failure; _exit then leaves without running the destructors copied from
    // the parent.
    if (pid == 0) {
      ::execl("/usr/sbin/dovecot", "dovecot", "-F", "-c", (dir / "dovecot.conf").c_str(), nullptr);
      ::_exit(127);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      // The plain port is polled because it is configured with TLS on or off.
      if (port_open(plain_port)) return true;
      int st = 0;
      // The child has exited and been reaped, so pid is reset; otherwise the destructor would
      // signal a process id that is no longer ours.
      if (::waitpid(pid, &st, WNOHANG) == pid) {
        pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On a timeout the child may still run; pid is kept so the destructor stops it.
    return false;
  }

  // A spare account no test used yet.
  std::string fresh_user() { return "box" + std::to_string(++used_) + "@example.test"; }
  // Counts up from box1; start() writes accounts up to box40.
  int used_ = 0;

  std::string log() const {
    std::ifstream in(dir / "dovecot.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Returns the status of std::system, 0 for success. args goes through the shell, so special
  // characters need quoting.
  int doveadm(const std::string& args) const {
    std::string cmd = "/usr/bin/doveadm -c " + (dir / "dovecot.conf").string() + " " + args + " >/dev/null 2>&1";
    return std::system(cmd.c_str());
  }

  ~Dovecot() { stop_child(pid, SIGTERM); }
};

}  // namespace fake_mail
