// The SMTP sink (smtp_sink.py under Debian's Python) started for a test: its three ports, and each message it took.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "fakes/mail/child.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"
#include "support/tls_cert.hpp"
#include "util/json.hpp"

namespace fake_mail {

// Runs the Python sink as a child joined to the test by two pipes, with one JSON object per line
// on its output. start() writes the certificate and password, forks, and waits for the first line,
// which names the three ports; message() then takes later lines in the order they arrive. Both
// read through line(), which keeps bytes past a newline in pending for the next call.
struct SmtpSink {
  testing_support::TempDir dir{"kelvra-smtp"};
  int starttls = 0, tls = 0, plain = 0;
  pid_t pid = -1;
  int in_fd = -1, out_fd = -1;
  std::string pending;
  std::string user = "ann@example.test", password = " pass word ";
  std::string ca_file;

  bool start(const std::string& script) {
    if (::access("/usr/bin/python3", X_OK) != 0) return false;
    auto cert = testing_support::make_self_signed();
    std::ofstream(dir / "cert.pem") << cert.cert_pem;
    std::ofstream(dir / "key.pem") << cert.key_pem;
    std::ofstream(dir / "pw") << password;
    ca_file = (dir / "cert.pem").string();
    // In each pair, index 0 is the read end and 1 the write end; in feeds the child and out comes
    // back from it.
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return false;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      ::execl("/usr/bin/python3", "python3", script.c_str(), "--cert", (dir / "cert.pem").c_str(), "--key",
          (dir / "key.pem").c_str(), "--user", user.c_str(), "--password-file", (dir / "pw").c_str(), nullptr);
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // The parent has closed the child's ends: with its own copy of out[1] open, a read would not
    // see end of file when the child exits.
    in_fd = in[1];
    out_fd = out[0];
    auto ready = line(60000);
    if (!ready) return false;
    auto j = kelvra::Json::parse(*ready, nullptr, false);
    // A failed start leaves pid and the descriptors set, so the destructor still cleans up.
    if (!j.is_object() || !j.contains("ready")) return false;
    starttls = j["ready"]["starttls"];
    tls = j["ready"]["tls"];
    plain = j["ready"]["plain"];
    return true;
  }

  // The buffer is searched before the clock is checked, so even a wait of 0 ms returns a line that
  // has already arrived.
  std::optional<std::string> line(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      size_t nl = pending.find('\n');
      if (nl != std::string::npos) {
        std::string l = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        return l;
      }
      // The time left is worked out on each round, so partial lines don't extend the total wait.
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{out_fd, POLLIN, 0};
      if (::poll(&p, 1, int(left)) <= 0) continue;
      char b[65536];
      ssize_t n = ::read(out_fd, b, sizeof b);
      if (n <= 0) return std::nullopt;
      pending.append(b, size_t(n));
    }
  }

  // The next message the sink took: port, from, rcpt, auth and the decoded bytes under "data".
  std::optional<kelvra::Json> message(int ms = 30000) {
    auto l = line(ms);
    if (!l) return std::nullopt;
    kelvra::Json j = kelvra::Json::parse(*l);
    j["data"] = decode64(j["bytes"].get<std::string>());
    return j;
  }

  // Gathers six bits per character and emits a byte once eight are there. "TWFu" gives 19, 22, 5,
  // 46 and so "Man"; in "TQ==" the padding is skipped and the four spare bits are dropped.
  static std::string decode64(const std::string& s) {
    static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned v = 0;
    int bits = 0;
    for (char c : s) {
      size_t i = abc.find(c);
      if (i == std::string::npos) continue;
      v = (v << 6) | unsigned(i);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out += char((v >> bits) & 0xff);
      }
    }
    return out;
  }

  ~SmtpSink() {
    // Closing comes before the wait, since signal 0 makes stop_child send nothing at first; the
    // other order would wait 20 seconds and then kill.
    if (in_fd >= 0) ::close(in_fd);  // the sink stops when its input closes
    stop_child(pid, 0);
    if (out_fd >= 0) ::close(out_fd);
  }
};

}  // namespace fake_mail
