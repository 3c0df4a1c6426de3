// kelvra-account-service: serving the account service, and its administration commands.
//
//   kelvra-account-service [serve] [--listen ADDR:PORT] [--data DIR]
//   kelvra-account-service add EMAIL | passwd EMAIL | revoke EMAIL | list | reply EMAIL TEXT  [--data DIR]
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <thread>

#include "account_service/certificate.hpp"
#include "account_service/crypto.hpp"
#include "account_service/operations.hpp"
#include "account_service/server.hpp"
#include "account_service/state_folder.hpp"

namespace fs = std::filesystem;
using namespace account_service;

namespace {

// A loopback address, so without --listen only programs on this computer can connect. The usage
// text below names it too and has to change with it.
constexpr const char* kDefaultListen = "127.0.0.1:8790";

const std::string kUsage =
    "usage: kelvra-account-service [serve] [--listen ADDR:PORT] [--data DIR]\n"
    "       kelvra-account-service add EMAIL       [--data DIR]   make an account (password from the terminal or stdin)\n"
    "       kelvra-account-service passwd EMAIL    [--data DIR]   set an account's password\n"
    "       kelvra-account-service revoke EMAIL    [--data DIR]   end every session of an account\n"
    "       kelvra-account-service list            [--data DIR]   the accounts, one a line\n"
    "       kelvra-account-service reply EMAIL TEXT [--data DIR]  answer an account's feedback\n"
    "Serves HTTPS on 127.0.0.1:8790 by default; state, key and certificate live in DIR\n"
    "(default $XDG_DATA_HOME/kelvra-account-service). The first line of standard output is the address.\n";

// An empty variable counts as unset. With HOME=/home/u and no XDG_DATA_HOME the folder is
// /home/u/.local/share/kelvra-account-service; without both it lies under the working directory.
fs::path default_data() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg) return fs::path(xdg) / "kelvra-account-service";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".local" / "share" / "kelvra-account-service";
}

std::string quoted(const std::string& s) { return "\u201c" + s + "\u201d"; }

// A line from the terminal without echo, or from standard input as it comes.
bool read_secret_line(const std::string& prompt, std::string& out) {
  // Piped input gets no prompt, and no terminal settings are touched for it.
  bool tty = ::isatty(STDIN_FILENO);
  termios old{};
  if (tty) {
    std::cerr << prompt << std::flush;
    ::tcgetattr(STDIN_FILENO, &old);
    // Only the echo bit differs from the saved settings, so putting those back restores the
    // terminal exactly. TCSAFLUSH also drops what was typed before the echo went off.
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  // False only when nothing could be read at all: an empty line counts as read, and so does a last
  // line without a line end.
  bool got = static_cast<bool>(std::getline(std::cin, out));
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    // The Enter key was not echoed either, so the line is ended here.
    std::cerr << "\n";
  }
  // A line piped in with CR LF ends keeps its carriage return after getline, and it would become
  // part of the password.
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return got;
}

// The new password, checked; typed twice on a terminal.
int read_new_password(const std::string& email, std::string& pw) {
  // The result is an exit status that callers hand on: 0 with the password in pw, or 1 once the
  // reason is on standard error.
  if (!read_secret_line("New password for " + email + ": ", pw)) {
    std::cerr << "No password was given.\n";
    return 1;
  }
  // Checked before the second typing, so a password that is refused anyway is typed only once.
  if (std::string why = password_problem(pw); !why.empty()) {
    std::cerr << why << "\n";
    return 1;
  }
  if (::isatty(STDIN_FILENO)) {
    std::string again;
    if (!read_secret_line("The same password again: ", again) || again != pw) {
      std::cerr << "The two passwords differ.\n";
      return 1;
    }
  }
  return 0;
}

// Returns 2 for a malformed address and 0 after a stop; a Refusal thrown on the way goes up to
// main, which prints it and exits with 1.
int serve(StateFolder& folder, const std::string& listen) {
  std::string host;
  int port = 0;
  if (!split_listen(listen, host, port)) {
    std::cerr << "--listen wants ADDR:PORT, e.g. 127.0.0.1:8790 or [::1]:8790, not " << quoted(listen) << ".\n";
    return 2;
  }
  State s = folder.read();  // a damaged state stops the start here
  std::vector<std::string> hosts;
  // The wildcards stand for every interface and name no host, so they are not handed on as names
  // for the certificate.
  if (host != "0.0.0.0" && host != "::") hosts.push_back(host);
  Certificate cert = ensure_certificate(folder.dir(), hosts);

  // Signals are taken by one thread, which stops the server; the others never see them.
  sigset_t sigs;
  // Threads inherit the signal mask of the thread that starts them, and sigwait needs its signals
  // blocked, so this comes before any thread starts.
  sigemptyset(&sigs);
  sigaddset(&sigs, SIGINT);
  sigaddset(&sigs, SIGTERM);
  sigaddset(&sigs, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
  // Writing to a connection the other side has closed would otherwise end the whole process.
  signal(SIGPIPE, SIG_IGN);

  Server server(folder, cert);
  // Binding comes before the waiter starts: if it throws there is no running thread to leave
  // unjoined, which would terminate the program. It also comes before base(), since with port 0
  // the port is known only now.
  server.bind(host, port);
  std::atomic<bool> signalled{false};
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&sigs, &sig);
    // Set before stop(), so when stop() makes run() return, the main thread already sees it and
    // sends no signal of its own.
    signalled = true;
    server.stop();
  });
  std::cout << server.base() << std::endl;
  std::cerr << "[kelvra-account-service] serving " << server.base() << " · state in " << folder.dir().string()
            << " · certificate " << cert.cert_file.string() << " · " << s.accounts.size() << " account(s)" << std::endl;
  server.run();
  // run() also returns when listening fails; the waiter is then released by a signal of our own.
  if (!signalled) pthread_kill(waiter.native_handle(), SIGTERM);
  // The waiter uses sigs, signalled and server by reference, so it has to end before they go out
  // of scope.
  waiter.join();
  std::cerr << "[kelvra-account-service] stopped" << std::endl;
  return 0;
}

// The day in UTC, whatever the computer's time zone: 86400 gives 1970-01-02.
std::string date_of(int64_t t) {
  char buf[32];
  time_t tt = static_cast<time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

int run(int argc, char** argv) {
  std::vector<std::string> args;
  fs::path data = default_data();
  std::string listen = kDefaultListen;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Options may stand before, between or after the command's words, and the last of a kind wins.
    // One without its value falls through to the unknown options.
    if (a == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (a == "--listen" && i + 1 < argc) {
      listen = argv[++i];
    } else if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    } else if (a.rfind("--", 0) == 0) {
      std::cerr << "Unknown option " << quoted(a) << ".\n" << kUsage;
      return 2;
    } else {
      args.push_back(a);
    }
  }
  std::string cmd = args.empty() ? "serve" : args[0];
  // The count includes the command itself: list is 1, add EMAIL is 2, reply EMAIL TEXT is 3. A
  // bare call has no words at all and wants 0.
  size_t want = cmd == "serve" || cmd == "list" ? 1 : cmd == "reply" ? 3 : 2;
  if (cmd == "serve" && args.empty()) want = 0;
  bool known = cmd == "serve" || cmd == "list" || cmd == "add" || cmd == "passwd" || cmd == "revoke" || cmd == "reply";
  // For reply the count is a minimum, because unquoted text arrives as several arguments.
  if (!known || (cmd == "reply" ? args.size() < want : args.size() != want)) {
    std::cerr << kUsage;
    return 2;
  }
  if (!crypto_init()) {
    std::cerr << "libsodium does not start.\n";
    return 1;
  }
  StateFolder folder(data);
  if (cmd == "serve") return serve(folder, listen);

  if (cmd == "list") {
    for (const auto& a : folder.read().accounts)
      std::cout << a.email << "\t" << a.sessions.size() << " session(s)\t" << a.messages.size() << " message(s)\tsince "
                << date_of(a.created_at) << "\n";
    return 0;
  }
  // Trimmed here because set_password, revoke and add_reply look the address up as given; sign_up
  // trims for itself.
  std::string email = trim(args[1]);
  if (cmd == "add") {
    if (std::string why = email_problem(email); !why.empty()) {
      std::cerr << why << "\n";
      return 1;
    }
    // An early look, so nobody types a password for a taken address. The check that decides is the
    // one sign_up makes inside its locked change.
    if (folder.read().find(email)) {
      std::cerr << kTaken << "\n";
      return 1;
    }
    std::string pw;
    if (int rc = read_new_password(email, pw)) return rc;
    Made m = sign_up(folder, email, pw);
    if (m.status != 200) {
      std::cerr << m.error << "\n";
      return 1;
    }
    std::cout << "Account made for " << email << ".\n";
    return 0;
  }
  // Shared by passwd, revoke and reply. Each looks again inside its own change, since the account
  // can go in between, and that second look sets the result they test below.
  if (!folder.read().find(email)) {
    std::cerr << "No account has the address " << quoted(email) << ".\n";
    return 1;
  }
  if (cmd == "passwd") {
    std::string pw;
    if (int rc = read_new_password(email, pw)) return rc;
    if (!set_password(folder, email, pw)) {
      std::cerr << "No account has the address " << quoted(email) << ".\n";
      return 1;
    }
    std::cout << "Password set for " << email << ". Its sessions have ended.\n";
    return 0;
  }
  if (cmd == "revoke") {
    auto n = revoke(folder, email);
    if (!n) return 1;
    std::cout << "Ended " << *n << " session(s) of " << email << ".\n";
    return 0;
  }
  std::string text;
  // The words are joined by single spaces: the arguments Thank and you become "Thank you".
  for (size_t i = 2; i < args.size(); ++i) text += (i > 2 ? " " : "") + args[i];
  text = trim(text);
  if (text.empty()) {
    std::cerr << "Write a reply first.\n";
    return 1;
  }
  if (!add_reply(folder, email, text)) return 1;
  std::cout << "Reply added to the conversation of " << email << ".\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Refusal& r) {
    std::cerr << "[kelvra-account-service] " << r.what() << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "[kelvra-account-service] failed: " << e.what() << std::endl;
    return 1;
  }
}
